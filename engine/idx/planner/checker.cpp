/*
 * Filters the documents a nearest-neighbour search proposes by the query's condition and turns the
 * final pairs of document and distance into results. The M-tree and HNSW checkers each wrap an
 * optional ConditionChecker. With a condition, documents must be checked during the search,
 * because resolving then reads the cached outcomes and drops any document without one. Without a
 * condition, each document passes and its record id is looked up at the end.
 */
#include "engine/idx/planner/checker.h"

#include "engine/eval/compute.h"
#include "engine/eval/stored.h"
#include "engine/idx/hnsw/docs.h"
#include "engine/idx/hnsw/ids64.h"
#include "engine/idx/mtree/index.h"
#include "engine/key/thing.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/stored.h"
#include "engine/sql/value_ops.h"

namespace engine::idx::planner {

Result<sql::Thing> thing_of_doc_key(std::span<const std::uint8_t> key) {
  return rev::from_stored_value<sql::Thing>(key);
}

// A missing id, a missing record and a null-like value all give an outcome without a record id,
// which take_results later drops. None of them is an error.
Result<CheckOutcome> ConditionChecker::check_truthy(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                                    std::optional<sql::Thing> rid, const sql::Cond& cond) {
  if (!rid) return CheckOutcome{};
  // An error here returns before ns and db are dereferenced below.
  TRY(opt.selection());
  auto shared = std::make_shared<const sql::Thing>(std::move(*rid));
  auto tx = TRY(ctx->tx());
  auto bytes = TRY(tx->get(TRY(key::thing::encode(*opt.ns, *opt.db, shared->tb, shared->id)), std::nullopt));
  if (!bytes) return CheckOutcome{};
  sql::Value value = TRY(eval::value_from_stored(*bytes));
  if (value.is_nullish()) return CheckOutcome{};
  sql::path_ops::Doc doc{std::move(value), *shared, nullptr};
  const sql::Value verdict = TRY(eval::compute_catch_return(cond.v, ctx, opt, &doc));
  const bool truthy = sql::value_ops::is_truthy(verdict);
  // The value is moved out of doc, so this must come after the condition has been computed on it.
  return CheckOutcome{std::move(shared), std::make_shared<const sql::Value>(std::move(doc.value)), truthy};
}

// Expired documents lose their cached outcome, so take_results skips them unless they are checked
// again.
void ConditionChecker::expire_ids(const rev::Ids64& ids) {
  hnsw::ids64::for_each(ids, [&](DocId d) { cache_.erase(d); });
}

std::vector<KnnResult> ConditionChecker::take_results(const KnnDocs& docs) {
  std::vector<KnnResult> out;
  out.reserve(docs.size());
  for (const auto& [doc, distance] : docs) {
    auto it = cache_.find(doc);
    if (it == cache_.end()) continue;
    // Moved out before the erase invalidates the iterator. Each outcome is used up, so a second
    // call for the same documents returns nothing.
    CheckOutcome o = std::move(it->second);
    cache_.erase(it);
    if (o.truthy && o.rid) out.push_back(KnnResult{std::move(o.rid), distance, std::move(o.value)});
  }
  return out;
}

MTreeChecker MTreeChecker::make(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                const std::optional<sql::Cond>& cond) {
  MTreeChecker c;
  // A condition that is the literal true counts as none, which saves reading and evaluating each
  // record; the results then carry a null value.
  if (cond && !(cond->v == sql::Value(true))) c.checker_.emplace(ctx, opt, *cond);
  return c;
}

namespace {

Result<std::optional<sql::Thing>> doc_thing(kvs::Transaction& tx, const mtree::MTreeIndex& index, DocId doc) {
  std::optional<Bytes> key = TRY(index.doc_key(tx, doc));
  if (!key) return std::optional<sql::Thing>();
  return std::optional<sql::Thing>(TRY(thing_of_doc_key(*key)));
}

}  // namespace

Result<bool> MTreeChecker::check_document(kvs::Transaction& tx, const mtree::MTreeIndex& index, DocId doc) {
  if (!checker_) return true;
  // The id lookup is passed as a function, leaving it to check whether to run it.
  return checker_->check(doc, [&] { return doc_thing(tx, index, doc); });
}

Result<std::vector<KnnResult>> MTreeChecker::resolve_results(kvs::Transaction& tx, const mtree::MTreeIndex& index,
                                                             const KnnDocs& docs) {
  if (checker_) return checker_->take_results(docs);
  std::vector<KnnResult> out;
  if (docs.empty()) return out;
  out.reserve(docs.size());
  for (const auto& [doc, distance] : docs) {
    std::optional<sql::Thing> rid = TRY(doc_thing(tx, index, doc));
    // A document without a key in the index is left out, so the result may be shorter than docs.
    if (rid) out.push_back(KnnResult{std::make_shared<const sql::Thing>(std::move(*rid)), distance, nullptr});
  }
  return out;
}

HnswChecker::HnswChecker(const ctx::ContextPtr& ctx, const ctx::Options& opt, const std::optional<sql::Cond>& cond) {
  // Unlike the M-tree's make, a literal true also sets up a checker here.
  if (cond) checker_.emplace(ctx, opt, *cond);
}

Result<bool> HnswChecker::check_docs(kvs::Transaction& tx, const hnsw::HnswDocs& docs, const rev::Ids64& ids) {
  if (!checker_) return true;
  bool any = false;
  for (DocId doc : hnsw::ids64::ids(ids)) {
    // The loop does not stop at the first match: each document needs its own cached outcome for
    // resolve_results. An empty id set gives false.
    if (TRY(checker_->check(doc, [&] { return docs.get_thing(tx, doc); }))) any = true;
  }
  return any;
}

Result<std::vector<KnnResult>> HnswChecker::resolve_results(kvs::Transaction& tx, const hnsw::HnswDocs& docs,
                                                            const KnnDocs& result) {
  // These results carry the record's value from the cache; those built below have a null value.
  if (checker_) return checker_->take_results(result);
  std::vector<KnnResult> out;
  if (result.empty()) return out;
  out.reserve(result.size());
  for (const auto& [doc, distance] : result) {
    std::optional<sql::Thing> rid = TRY(docs.get_thing(tx, doc));
    if (rid) out.push_back(KnnResult{std::make_shared<const sql::Thing>(std::move(*rid)), distance, nullptr});
  }
  return out;
}

}  // namespace engine::idx::planner
