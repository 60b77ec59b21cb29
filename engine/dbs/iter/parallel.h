#pragma once
// PARALLEL iteration: the statement's targets are collected by jobs of the
// datastore's worker pool and sent in batches on a bounded channel: the
// candidates, and a scan's stored pairs as their bytes, unread. Other jobs
// read each batch into records and run them through the document pipeline
// on the same thread (a record's memory is freed where it was allocated),
// sending the outcomes on a second bounded channel. Only the statement's
// own thread, in its result loop, touches the iterator.
//
// A job never waits on a job queued after it: a full channel makes its
// sender take over one item of the next stage instead, so a pool of any
// size, shared by any number of statements, always drains.
#include <algorithm>
#include <functional>

#include "base/channel.h"
#include "engine/dbs/iter/processor.h"
#include "engine/doc/process.h"

namespace engine::dbs::iter {

class SharedDistinct;

namespace parallel {

using Outcome = doc::Outcome;

using Candidates = std::vector<Candidate>;

// One hand-over: candidates, or the stored pairs of a scan.
struct Batch {
  Candidates cs;
  kvs::PairBuffer pairs;
  std::size_t size() const { return cs.size() + pairs.size(); }
};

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
};

// Whether a PARALLEL statement met here must run sequentially: on a worker
// (it would wait for jobs queued behind its own), inside a record's
// save-point span (the workers would wait for the span), or with a pool of
// one thread (the stages would only take turns on it).
bool must_run_sequentially(const ctx::Context& ctx);

// Runs `entries` through the stages and returns once every outcome reached
// it.result. The first error of a collection, a conversion or a channel is
// returned after the run has been cancelled and drained.
Result<void> run(Iterator& it, const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                 std::vector<Iterable> entries, RecordFlow flow, const std::shared_ptr<std::atomic<bool>>& cancel,
                 std::shared_ptr<SharedDistinct> distinct, std::shared_ptr<const Prefilter> pre = nullptr);

}  // namespace parallel
}  // namespace engine::dbs::iter
