#pragma once
// Collection: one target turned into candidates, handed one at a time to a
// collector that reads each into a processed record for the pipeline.
// Nothing is buffered beyond the current read batch of a scan.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/cnf/settings.h"
#include "engine/dbs/iter/iterator.h"
#include "engine/dbs/iter/prefilter.h"
#include "engine/idx/planner/iterators.h"
#include "engine/doc/document.h"
#include "engine/kvs/kv.h"

namespace engine::kvs {
class Transaction;
}

namespace engine::dbs::iter {

// What the collection found for one record, before it is read. The order
// of the kinds is their number.
struct Candidate {
  struct EdgeKey {
    kvs::Key key;
  };
  struct RangeKey {
    kvs::Key key;
  };
  struct TableKey {
    kvs::Key key;
  };
  using Relatable = Iterable::Relatable;
  using Thing = Iterable::Thing;
  using Yield = Iterable::Yield;
  using Value = Iterable::Value;
  using Defer = Iterable::Defer;
  using Mergeable = Iterable::Mergeable;
  struct RecordPair {
    kvs::Key key;
    kvs::Val val;
  };
  struct IndexHit {
    idx::planner::BatchEntry e;
  };
  std::variant<EdgeKey, RangeKey, TableKey, Relatable, Thing, Yield, Value, Defer, Mergeable, RecordPair, IndexHit> v;
};

class CandidateCollector {
 public:
  virtual ~CandidateCollector() = default;
  // Awaited before the next candidate is produced; an error ends the
  // collection with it.
  virtual Result<void> collect(Candidate c) = 0;
  // Non-zero for a collector that takes the stored pairs of a table or
  // range scan a batch at a time, unread: at most this many next.
  virtual std::uint32_t pair_batch() const { return 0; }
  // Takes what `pairs` holds and leaves it empty. The default collects
  // each pair as a candidate.
  virtual Result<void> collect_pairs(kvs::PairBuffer& pairs);
  // Offered what is left of a table or range scan after each batch handed
  // on: true where the collector has read the rest itself.
  virtual Result<bool> collect_rest(const kvs::Range&) { return false; }
};

// Reads each candidate and runs the pipeline on it through the iterator;
// a stored record the prefilter (when given) rejects is dropped unread. A
// pass that takes the read records its own way derives from it and says
// where they go (`pass`) and what a look at a stored pair tells (`screen`).
class IteratorCollector : public CandidateCollector {
 public:
  IteratorCollector(const ctx::ContextPtr& ctx, const ctx::Options& opt, std::shared_ptr<kvs::Transaction> tx,
                    const StatementRef& stm, Iterator& it, const Prefilter* pre = nullptr)
      : ctx_(ctx), opt_(opt), tx_(std::move(tx)), stm_(stm), it_(it), pre_(pre) {
    if (pre_) scratch_.emplace(*pre_);
  }
  Result<void> collect(Candidate c) final;
  // A table or range scan hands its stored pairs over a batch at a time, in
  // the batches a scanner reads: each is judged and read where it lies, with
  // no copy of its bytes made first.
  std::uint32_t pair_batch() const override;
  Result<void> collect_pairs(kvs::PairBuffer& pairs) final;

 protected:
  // The prefilter's verdict on a stored record (Unknown without one); a
  // record that fails it is counted as dropped.
  Prefilter::Verdict judge(std::span<const std::uint8_t> key, std::span<const std::uint8_t> val);
  // What is known of a stored record before it is read; one that fails is
  // counted as dropped here. The prefilter's verdict.
  virtual Prefilter::Verdict screen(std::span<const std::uint8_t> key, std::span<const std::uint8_t> val) {
    return judge(key, val);
  }
  // A read record into the pipeline, with what the screen found.
  virtual void pass(doc::ProcessedRecord rec, Prefilter::Verdict verdict);

  const ctx::ContextPtr& ctx_;
  const ctx::Options& opt_;
  std::shared_ptr<kvs::Transaction> tx_;
  const StatementRef& stm_;
  Iterator& it_;
  const Prefilter* pre_;
  std::optional<Prefilter::Scratch> scratch_;
};

namespace processor {

// Every candidate of one target to the collector; success when the target
// is exhausted or the context has to stop.
Result<void> gather(CandidateCollector& c, const ctx::ContextPtr& ctx, const ctx::Options& opt, Iterable it);

// The record of one candidate, read from the store where its kind needs it.
// Every read carries the options' version. What the record needs is taken
// out of `c`; a pair's stored bytes are only read and stay in it, so the
// caller decides on which thread they are freed.
Result<doc::ProcessedRecord> process(Candidate& c, const ctx::Options& opt, kvs::Transaction& tx);
inline Result<doc::ProcessedRecord> process(Candidate&& c, const ctx::Options& opt, kvs::Transaction& tx) {
  return process(c, opt, tx);
}
// The record of a stored key and value, as `process` reads a pair.
Result<doc::ProcessedRecord> process_stored(std::span<const std::uint8_t> key, std::span<const std::uint8_t> val);
// The record's current value, NONE when there is none.
Result<sql::Value> read_record(kvs::Transaction& tx, const ctx::Options& opt, const sql::Thing& id);

// The key range of a record-id range of the table, after the table check.
Result<kvs::Range> range_bounds(kvs::Transaction& tx, const ctx::Options& opt, std::string_view tb,
                                const sql::IdRange& r);
// The key range of a keys-only table or range target, after the table
// check; none for any other target.
Result<std::optional<kvs::Range>> keys_only_range(kvs::Transaction& tx, const ctx::Options& opt, const Iterable& it);
// The key ranges of an edges target, in scan order.
Result<std::vector<kvs::Range>> edge_ranges(std::string_view ns, std::string_view db, const sql::Edges& e);

// The records of an index access, batch by batch, after the table check;
// `QueryNotExecutedDetail` when the access carries no query executor or
// the executor no iterator for it.
Result<void> gather_index(CandidateCollector& c, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                          const Iterable::Index& ix);
// The batch loop of gather_index over an iterator already obtained (an
// idx::planner::ThingIterator, or any type batching the same way). A stop
// is seen between batches only: a batch fetched is handed on whole.
template <class It>
Result<void> index_loop(CandidateCollector& c, const ctx::ContextPtr& ctx, kvs::Transaction& tx, It& iter) {
  const std::uint32_t size = cnf::NORMAL_FETCH_SIZE.get();
  for (;;) {
    if (ctx->done() != ctx::Done::None) return {};
    auto batch = TRY(iter.template next_batch<idx::planner::ListBatch>(ctx, tx, size));
    if (batch.is_empty()) return {};
    for (idx::planner::BatchEntry& e : batch.items()) TRY(c.collect(Candidate{Candidate::IndexHit{std::move(e)}}));
  }
}

}  // namespace processor

}  // namespace engine::dbs::iter
