#pragma once
// PARALLEL iteration: the statement's targets are collected, read and run
// through the document pipeline by jobs of the datastore's worker pool, in
// four stages linked by bounded channels (candidates, processed records,
// outcomes). Only the statement's own thread, in its result loop, touches
// the iterator.
//
// A job never waits on a job queued after it: a full channel makes its
// sender take over one item of the next stage instead, so a pool of any
// size, shared by any number of statements, always drains.
#include <functional>

#include "base/channel.h"
#include "engine/dbs/iter/processor.h"

namespace engine::dbs::iter {

class SharedDistinct;

namespace parallel {

using Outcome = Result<sql::Value>;

using Candidates = std::vector<Candidate>;

// Sends the candidates on the candidate channel, `batch` at a time (the
// rest at flush). With `help`, a full channel makes it run one batch of the
// next stage (help returns false when there was none) before it tries again.
class ChannelCollector final : public CandidateCollector {
 public:
  explicit ChannelCollector(base::channel::Sender<Candidates> tx, std::function<bool()> help = {},
                            std::size_t batch = 1)
      : tx_(std::move(tx)), help_(std::move(help)), batch_(batch == 0 ? 1 : batch) {
    buf_.reserve(batch_);
  }
  // `Channel` "sending into a closed channel" once every receiver is gone.
  Result<void> collect(Candidate c) override;
  // Sends what is held back.
  Result<void> flush();

 private:
  base::channel::Sender<Candidates> tx_;
  std::function<bool()> help_;
  std::size_t batch_;
  Candidates buf_;
};

// Whether a PARALLEL statement met here must run sequentially: on a worker
// (it would wait for jobs queued behind its own) or inside a record's
// save-point span (the workers would wait for the span).
bool must_run_sequentially();

// Runs `entries` as the four stages and returns once every outcome reached
// it.result. The first error of a collection, a conversion or a channel is
// returned after the run has been cancelled and drained.
Result<void> run(Iterator& it, const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                 std::vector<Iterable> entries, RecordFlow flow, const std::shared_ptr<std::atomic<bool>>& cancel,
                 std::shared_ptr<SharedDistinct> distinct);

}  // namespace parallel
}  // namespace engine::dbs::iter
