/*
 * Collects the nearest records for brute-force conditions, freezes them into per-table results,
 * decides which executor answers an index-backed operator, and hands out a statement's stages.
 * Candidates enter a list through accepts and add; build_table_results later cuts each list to k
 * and files it under its condition. next_stage triggers that build through build_nearest_results,
 * so collection has to be finished when the build stage is requested. The virtual methods here are
 * neutral defaults for executors and planners that don't override them.
 */
#include "engine/ctx/planner.h"

#include <iterator>

#include "engine/sql/operator.h"
#include "engine/sql/payload.h"

namespace engine::ctx {

bool KnnPriorityList::accepts(const sql::Number& d) const {
  // With k = 0 the size test is false even on an empty list, so the empty test is what keeps
  // rbegin from being dereferenced there.
  if (held.size() < k || by_distance.empty()) return true;
  return d < by_distance.rbegin()->first;
}

void KnnPriorityList::add(const sql::Number& d, SharedThing rid) {
  // Filing the id in the set first stops a repeated record from landing in a second bucket, which
  // would make the size arithmetic below wrong.
  if (!held.insert(rid).second) return;
  by_distance[d].push_back(std::move(rid));
  if (held.size() <= k) return;
  auto last = std::prev(by_distance.end());
  // With k = 2 and two records at 1.0, adding 0.5 gives 3 - 2 = 1, below k, so the pair stays;
  // adding 0.7 then gives 4 - 2 = 2 and the pair goes.
  if (held.size() - last->second.size() < k) return;
  for (const SharedThing& t : last->second) held.erase(t);
  by_distance.erase(last);
}

KnnResultMap KnnPriorityList::take_nearest() const {
  KnnResultMap out;
  std::size_t remaining = k;
  for (const auto& [distance, ids] : by_distance) {
    if (remaining == 0) break;
    const std::size_t n = ids.size() < remaining ? ids.size() : remaining;
    // The map is keyed by record, so distance order is lost here and the cut to k has to happen
    // during this walk.
    for (std::size_t i = 0; i < n; ++i) out.insert_or_assign(ids[i], distance);
    remaining -= n;
  }
  return out;
}

TableKnnResults TableKnnResults::with_capacity(std::size_t n) {
  TableKnnResults r;
  r.results_.reserve(n);
  r.conditions_.reserve(n);
  return r;
}

void TableKnnResults::insert_condition(SharedExpression cond, KnnResultMap map) {
  const std::size_t at = results_.size();
  // A replaced condition's old map is kept, so positions keep following the order of insertion.
  results_.push_back(std::move(map));
  for (auto& [c, pos] : conditions_) {
    if (c == cond || *c == *cond) {
      pos = at;
      return;
    }
  }
  conditions_.emplace_back(std::move(cond), at);
}

const KnnResultMap* TableKnnResults::get(const sql::Expression& cond) const {
  // The returned pointer refers into the vector, so a later insertion that reallocates it would
  // invalidate it.
  for (const auto& [c, pos] : conditions_)
    if (c.get() == &cond || *c == cond) return &results_[pos];
  return nullptr;
}

TableKnnResults build_table_results(const std::vector<KnnCondition>& conditions) {
  TableKnnResults r = TableKnnResults::with_capacity(conditions.size());
  for (const KnnCondition& c : conditions) {
    KnnResultMap nearest;
    {
      // The lock covers only the copy out of the list; filing the result needs none, as r is
      // local.
      std::lock_guard lock(c.list->mu);
      nearest = c.list->list.take_nearest();
    }
    r.insert_condition(c.cond, std::move(nearest));
  }
  return r;
}

Error unanswered_nearest(const sql::Expression& e) {
  return err::FeatureNotYetImplemented("answering the nearest-neighbour condition '" + sql::excerpt(sql::Value(e)) +
                                       "' outside the WHERE clause of a statement over its table");
}

QueryExecutor::~QueryExecutor() = default;

OperatorTarget QueryExecutor::operator_target(const ContextPtr& ctx, const sql::path_ops::Doc* doc,
                                              const sql::Expression& e) {
  using K = OperatorTarget::Kind;
  if (doc == nullptr || !doc->id || !ctx) return {};
  QueryExecutor* exe = of_table(ctx, doc->id->tb);
  if (!exe) return {};
  // Tested before the executor's own evaluation, so a record that this condition's iterator
  // produced isn't tested again.
  if (doc->origin && exe->is_iterator_of(doc->origin->iterator, e)) return {K::PreMatched, nullptr, nullptr};
  // The record is passed as a pointer into the document, so the target must not outlive it.
  return {K::Evaluate, exe, &*doc->id};
}

QueryExecutor* QueryExecutor::of_table(const ContextPtr& ctx, std::string_view tb) {
  if (!ctx) return nullptr;
  if (QueryExecutor* own = ctx->query_executor().get(); own && own->table() == tb) return own;
  return ctx->query_planner() ? ctx->query_planner()->find_executor(tb) : nullptr;
}

bool QueryExecutor::is_iterator_of(std::uint16_t, const sql::Expression&) const { return false; }

bool QueryExecutor::matches_by_index(const sql::Expression&) const { return false; }

Result<std::optional<bool>> QueryExecutor::match_by_index(const ContextPtr& ctx, const Options& opt,
                                                          const sql::Thing& rid, const sql::Expression& e) const {
  // An empty optional means "not answered from the index", which callers must keep apart from an
  // answer of false.
  if (!matches_by_index(e)) return std::optional<bool>();
  return TRY(matches(ctx, opt, rid, e, sql::Value(), sql::Value()));
}

Result<bool> QueryExecutor::matches(const ContextPtr&, const Options&, const sql::Thing&, const sql::Expression& e,
                                    const sql::Value&, const sql::Value&) const {
  return fail(err::NoIndexFoundForMatch(sql::Value(e)));
}

Result<bool> QueryExecutor::knn(const ContextPtr&, const Options&, const sql::Thing&, const sql::path_ops::Doc&,
                                const sql::Expression&) const {
  return false;
}

Result<void> QueryExecutor::collect_nearest(const ContextPtr&, const Options&, const sql::Thing&,
                                            const sql::path_ops::Doc&) const {
  return {};
}

Result<sql::Value> QueryExecutor::score(const ContextPtr&, const sql::Value&, const sql::Thing&,
                                        const sql::path_ops::RecordOrigin*) const {
  return sql::Value();
}

Result<sql::Value> QueryExecutor::highlight(const ContextPtr&, const sql::Thing&, const HighlightParams&,
                                            const sql::Value&) const {
  return sql::Value();
}

Result<sql::Value> QueryExecutor::offsets(const ContextPtr&, const sql::Thing&, const sql::Value&, bool,
                                          FastPaths) const {
  return sql::Value();
}

QueryPlanner::~QueryPlanner() = default;

std::shared_ptr<QueryExecutor> QueryPlanner::executor(std::string_view) const { return nullptr; }

// The temporary handle dies on return, so the pointer stays valid only if the planner holds
// another; an executor() that creates one per call needs its own override of this.
QueryExecutor* QueryPlanner::find_executor(std::string_view tb) const { return executor(tb).get(); }

bool QueryPlanner::is_ordered(std::string_view, std::uint16_t) const { return false; }

KnnBruteForceResults QueryPlanner::build_nearest_results() { return {}; }

std::optional<PlannerStage> QueryPlanner::next_stage() {
  // Reserved by compare-and-swap so that the counter never wraps back to a
  // stage handed out before.
  std::uint8_t at = position_.load(std::memory_order_relaxed);
  // A failed exchange reloads the position, so the bound is tested again before each attempt.
  do {
    if (at >= stages_.size()) return std::nullopt;
  } while (!position_.compare_exchange_weak(at, static_cast<std::uint8_t>(at + 1), std::memory_order_relaxed));
  const PlannerStage& s = stages_[at];
  // The position is already reserved, so a single caller performs the build for this entry.
  if (std::holds_alternative<PlannerStage::BuildNearest>(s.v))
    return PlannerStage{PlannerStage::FinalPass{
        std::make_shared<const KnnBruteForceResults>(build_nearest_results())}};
  return s;
}

}  // namespace engine::ctx
