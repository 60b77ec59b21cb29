#pragma once
// The rest of a WHERE condition, applied to the candidates of a
// nearest-neighbour search over a vector index, so that the search returns
// k records that also pass it. A checker lives for one search: the search
// asks it about documents and tells it which it evicted; the finished
// result is then turned into the records the `Knn` iterator hands out.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/idx/docids.h"
#include "engine/idx/hnsw/checker.h"
#include "engine/idx/planner/iterators.h"
#include "engine/rev/index_state.h"
#include "engine/sql/clause.h"

namespace engine::idx::mtree {
class MTreeIndex;
}

namespace engine::idx::planner {

// A search's result: document ids with their distances, nearest first.
using KnnDocs = std::deque<std::pair<DocId, double>>;

// What one document's check found: its record, when it exists, and whether
// the condition held for it.
struct CheckOutcome {
  SharedThing rid;
  SharedValue value;
  bool truthy = false;
};

class ConditionChecker {
 public:
  // `ctx` and `opt` are borrowed for the checker's life.
  ConditionChecker(const ctx::ContextPtr& ctx, const ctx::Options& opt, sql::Cond cond)
      : ctx_(&ctx), opt_(&opt), cond_(std::move(cond)) {}

  // Reads the record (in the query's transaction, at no version) and
  // evaluates the condition with it as the current document; a RETURN's
  // value counts as the condition's. No record id, or a record that is NONE
  // or NULL, gives no record and false. Fails with "Specify a namespace to
  // use" / "Specify a database to use", the read's and the evaluation's
  // errors.
  static Result<CheckOutcome> check_truthy(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                           std::optional<sql::Thing> rid, const sql::Cond& cond);

  // The remembered verdict of `doc`; when there is none, `resolve` gives
  // its record id and the document is checked and remembered.
  template <class Resolve>
  Result<bool> check(DocId doc, Resolve&& resolve) {
    if (auto it = cache_.find(doc); it != cache_.end()) return it->second.truthy;
    std::optional<sql::Thing> rid = TRY(resolve());
    CheckOutcome o = TRY(check_truthy(*ctx_, *opt_, std::move(rid), cond_));
    const bool truthy = o.truthy;
    cache_.insert_or_assign(doc, std::move(o));
    return truthy;
  }

  void expire(DocId doc) { cache_.erase(doc); }
  void expire_ids(const rev::Ids64& ids);
  // The result's documents that passed, in order, each with the record read
  // for its check; the verdicts are consumed.
  std::vector<KnnResult> take_results(const KnnDocs& docs);

  std::size_t cached() const { return cache_.size(); }

 private:
  const ctx::ContextPtr* ctx_;
  const ctx::Options* opt_;
  sql::Cond cond_;
  std::unordered_map<DocId, CheckOutcome> cache_;
};

// The checker of an M-tree search: without a condition (or with the literal
// `true`) every document passes and no record is read.
class MTreeChecker {
 public:
  static MTreeChecker make(const ctx::ContextPtr& ctx, const ctx::Options& opt, const std::optional<sql::Cond>& cond);

  bool conditional() const { return checker_.has_value(); }
  // Whether the document passes; a document the doc ids do not know has no
  // record and fails.
  Result<bool> check_document(kvs::Transaction& tx, const mtree::MTreeIndex& index, DocId doc);
  void expire_ids(const rev::Ids64& ids) {
    if (checker_) checker_->expire_ids(ids);
  }
  // The records of the result: those that passed their check, or, without
  // a condition, every document the doc ids know. No store access for an
  // empty result.
  Result<std::vector<KnnResult>> resolve_results(kvs::Transaction& tx, const mtree::MTreeIndex& index,
                                                 const KnnDocs& docs);
  // The documents whose verdicts are remembered.
  std::size_t cached() const { return checker_ ? checker_->cached() : 0; }

 private:
  std::optional<ConditionChecker> checker_;
};

// The checker of an HNSW search: with a condition (even the literal
// `true`) every candidate's record is read and checked.
class HnswChecker final : public hnsw::DocumentChecker {
 public:
  HnswChecker(const ctx::ContextPtr& ctx, const ctx::Options& opt, const std::optional<sql::Cond>& cond);

  bool conditional() const override { return checker_.has_value(); }
  // Every document of the set is checked (or its verdict reused), in the
  // set's order; true when one passes.
  Result<bool> check_docs(kvs::Transaction& tx, const hnsw::HnswDocs& docs, const rev::Ids64& ids) override;
  void expire_ids(const rev::Ids64& ids) override {
    if (checker_) checker_->expire_ids(ids);
  }
  // As MTreeChecker::resolve_results, through the index's documents.
  Result<std::vector<KnnResult>> resolve_results(kvs::Transaction& tx, const hnsw::HnswDocs& docs,
                                                 const KnnDocs& result);

 private:
  std::optional<ConditionChecker> checker_;
};

// The record id a document key (a record id in the stored form) names.
Result<sql::Thing> thing_of_doc_key(std::span<const std::uint8_t> key);

}  // namespace engine::idx::planner
