#include "engine/ctx/planner.h"

namespace engine::ctx {

KnnResultMap KnnPriorityList::take_nearest() const {
  KnnResultMap out;
  std::size_t remaining = k;
  for (const auto& [distance, ids] : by_distance) {
    if (remaining == 0) break;
    const std::size_t n = ids.size() < remaining ? ids.size() : remaining;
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

void TableKnnResults::insert_condition(std::shared_ptr<const sql::Value> cond, KnnResultMap map) {
  const std::size_t at = results_.size();
  results_.push_back(std::move(map));
  for (auto& [c, pos] : conditions_) {
    if (*c == *cond) {
      pos = at;
      return;
    }
  }
  conditions_.emplace_back(std::move(cond), at);
}

const KnnResultMap* TableKnnResults::get(const sql::Value& cond) const {
  for (const auto& [c, pos] : conditions_)
    if (*c == cond) return &results_[pos];
  return nullptr;
}

TableKnnResults build_table_results(const std::vector<KnnCondition>& conditions) {
  TableKnnResults r = TableKnnResults::with_capacity(conditions.size());
  for (const KnnCondition& c : conditions) {
    KnnResultMap nearest;
    {
      std::lock_guard lock(c.list->mu);
      nearest = c.list->list.take_nearest();
    }
    r.insert_condition(c.cond, std::move(nearest));
  }
  return r;
}

QueryExecutor::~QueryExecutor() = default;

QueryPlanner::~QueryPlanner() = default;

std::shared_ptr<QueryExecutor> QueryPlanner::executor(std::string_view) const { return nullptr; }

bool QueryPlanner::is_ordered(std::string_view, std::uint16_t) const { return false; }

KnnBruteForceResults QueryPlanner::build_nearest_results() { return {}; }

std::optional<PlannerStage> QueryPlanner::next_stage() {
  // Reserved by compare-and-swap so that the counter never wraps back to a
  // stage handed out before.
  std::uint8_t at = position_.load(std::memory_order_relaxed);
  do {
    if (at >= stages_.size()) return std::nullopt;
  } while (!position_.compare_exchange_weak(at, static_cast<std::uint8_t>(at + 1), std::memory_order_relaxed));
  const PlannerStage& s = stages_[at];
  if (std::holds_alternative<PlannerStage::BuildNearest>(s.v))
    return PlannerStage{PlannerStage::FinalPass{
        std::make_shared<const KnnBruteForceResults>(build_nearest_results())}};
  return s;
}

}  // namespace engine::ctx
