#pragma once
// Iteration by the datastore's worker pool. The statement's targets are
// collected and sent in batches on a bounded channel: the candidates, and a
// scan's stored pairs as their bytes, unread. Jobs of the pool read each
// batch into records and run them through the document pipeline on the same
// thread (a record's memory is freed where it was allocated), sending the
// outcomes on a second bounded channel. Only the statement's own thread, in
// its result loop, touches the iterator.
//
// Two orders: a PARALLEL statement's targets are collected by jobs of the
// pool and its outcomes handed on as they come. A SELECT whose record work
// has no effects is collected on its own thread and its outcomes handed on
// in scan order, so that it answers exactly as a sequential run would.
//
// A job never waits on a job queued after it: a full channel makes its
// sender take over one item of the next stage instead, so a pool of any
// size, shared by any number of statements, always drains.
#include <algorithm>
#include <functional>
#include <memory>

#include "base/channel.h"
#include "engine/dbs/iter/processor.h"
#include "engine/doc/process.h"

namespace engine::ctx {
class Workers;
}

namespace engine::dbs::iter {

class SharedDistinct;

namespace parallel {

using Outcome = doc::Outcome;

using Candidates = std::vector<Candidate>;

// One hand-over: candidates, or the stored pairs of a scan.
struct Batch {
  Candidates cs;
  kvs::PairBuffer pairs;
  // Its place among the batches of its collector, from 0.
  std::uint64_t seq = 0;
  std::size_t size() const { return cs.size() + pairs.size(); }
};

enum class Order : std::uint8_t { Any, Scan };

// Sends the candidates on the candidate channel, `batch` at a time (the
// rest at flush), and a scan's pairs as they come, `batch` at a time. With
// `help`, a full channel makes it run one batch of the next stage (help
// returns false when there was none) before it tries again.
class ChannelCollector final : public CandidateCollector {
 public:
  // `fresh` gives the buffer of each next batch, with room for its size.
  // Each batch sent doubles the size of the next, up to `largest` (none
  // below `batch`).
  explicit ChannelCollector(base::channel::Sender<Batch> tx, std::function<bool()> help = {},
                            std::size_t batch = 1, std::function<Batch(std::size_t)> fresh = {},
                            std::size_t largest = 0)
      : tx_(std::move(tx)),
        help_(std::move(help)),
        fresh_(std::move(fresh)),
        batch_(batch == 0 ? 1 : batch),
        largest_(std::max(largest, batch_)) {
    buf_.cs.reserve(batch_);
  }
  // `Channel` "sending into a closed channel" once every receiver is gone.
  Result<void> collect(Candidate c) override;
  std::uint32_t pair_batch() const override { return static_cast<std::uint32_t>(std::min<std::size_t>(batch_, UINT32_MAX)); }
  // Sends the candidates held back, then the pairs, as one batch each.
  Result<void> collect_pairs(kvs::PairBuffer& pairs) override;
  // Sends what is held back.
  Result<void> flush();

 private:
  Result<void> send(Batch b);
  // With room for `n` candidates.
  Batch fresh(std::size_t n);

  base::channel::Sender<Batch> tx_;
  std::function<bool()> help_;
  std::function<Batch(std::size_t)> fresh_;
  std::size_t batch_;
  std::size_t largest_;
  Batch buf_;
  // A wait for room found nobody taking batches.
  bool unattended_ = false;
  std::uint64_t next_seq_ = 0;
};

// Whether a PARALLEL statement met here must run sequentially: on a worker
// (it would wait for jobs queued behind its own), inside a record's
// save-point span (the workers would wait for the span), or with a pool of
// one thread (the stages would only take turns on it).
bool must_run_sequentially(const ctx::Context& ctx);

// Whether a SELECT without PARALLEL may be run in scan order: over table
// and range scans only, through the pipeline's own flow, with no permission
// to check, a pool to hand records to and the fast path ScanOrder on.
// Whether its expressions are free of effects is asked only once a scan
// goes past the records its own thread runs first.
Result<bool> may_run_in_scan_order(const ctx::Context& ctx, const ctx::Options& opt, const StatementRef& stm,
                                   const std::vector<Iterable>& entries, RecordFlow flow);

// Calls `f` once for each of 0 … n-1, on this thread and on as many of the
// pool's as are free, `step` indexes at a time; returns once every call
// has returned. Sequential where must_run_sequentially says so. `f` must
// be safe to run on several threads at once.
void for_each_index(const ctx::Context& ctx, std::size_t n, std::size_t step, const std::function<void(std::size_t)>& f);

// Jobs queued on the pool from one thread, each run once: on a worker, or
// at once on this thread where the pool has no room for it. `wait` returns
// once every job queued has run; so does the destructor.
class Jobs {
 public:
  explicit Jobs(const ctx::Context& ctx);
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;
  ~Jobs();
  void run(std::function<void()> job);
  void wait();
  std::size_t threads() const;

 private:
  struct State;
  std::shared_ptr<ctx::Workers> workers_;
  std::shared_ptr<State> state_;
};

// The context and options a job of the pool evaluates with: these, behind
// handles of its own, so that the jobs' copies of them do not contend.
struct JobEnv {
  ctx::ContextPtr ctx;
  ctx::Options opt;
};
JobEnv job_env(const ctx::ContextPtr& ctx, const ctx::Options& opt, const std::shared_ptr<kvs::Transaction>& tx);

// Runs `entries` through the stages and returns once every outcome reached
// it.result. The first error of a collection, a conversion or a channel is
// returned after the run has been cancelled and drained.
//
// Order::Scan: the targets are collected on this thread, whose first
// records run here as a sequential iteration runs them; past those, when
// the statement is free of effects, batches go to the pool and their
// outcomes reach it.result in scan order. After an error or a stop, what
// follows is dropped: the first error in scan order ends the statement. A
// record whose evaluation meets code with effects (a stored future) is run
// again here, and every record after it, so that each runs once, in order.
Result<void> run(Iterator& it, const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                 std::vector<Iterable> entries, RecordFlow flow, const std::shared_ptr<std::atomic<bool>>& cancel,
                 std::shared_ptr<SharedDistinct> distinct, std::shared_ptr<const Prefilter> pre = nullptr,
                 Order order = Order::Any);

}  // namespace parallel
}  // namespace engine::dbs::iter
