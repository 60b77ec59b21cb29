/*
 * Chooses between a table scan, one index and several indexes for a condition tree.
 * PlanBuilder::build first lets eval_node collect the usable options, ranges apart from the rest
 * and grouped by expression group and index, and then picks a plan from what was found.
 * RangeBounds folds the comparisons of one index into a single pair of bounds, which may be wider
 * than the condition but must not be narrower.
 */
#include "engine/idx/planner/plan.h"

#include <algorithm>

#include "engine/sql/stack.h"
#include "engine/sql/statement/clauses.h"

namespace engine::idx::planner {

namespace {

bool is_connective(const sql::Operator& o) {
  return std::holds_alternative<sql::Operator::And>(o.v) || std::holds_alternative<sql::Operator::Or>(o.v);
}

// Values without an order between them never move a bound.
bool less(const sql::Value& a, const sql::Value& b) { return a.partial_cmp(b) == std::partial_ordering::less; }
// False for unordered values, which `!less(b, a)` would wrongly accept.
bool at_most(const sql::Value& a, const sql::Value& b) {
  const auto c = a.partial_cmp(b);
  return c == std::partial_ordering::less || c == std::partial_ordering::equivalent;
}

}  // namespace

std::optional<RangeBounds> RangeBounds::from_parts(const std::vector<RangePart>& parts) {
  if (parts.empty()) return std::nullopt;
  RangeBounds r;
  for (const RangePart& p : parts) r.add(p);
  return r;
}

// A part that is no range is passed over with true and its expression is not noted; false means a
// comparison operator that sets no bound.
bool RangeBounds::add(const RangePart& part) {
  const auto* rp = std::get_if<IndexOperator::RangePart>(&part.second.op->v);
  if (rp == nullptr) return true;
  const sql::Value& v = *rp->value;
  using O = sql::Operator;
  // Each bound only widens: the loosest comparison of a side sets it.
  if (std::holds_alternative<O::LessThan>(rp->op.v)) {
    // An equal value changes nothing: after <= 10, a < 10 leaves the bound at 10 inclusive.
    if (to.value.is_none() || less(to.value, v)) to = RangeValue{v, false};
  } else if (std::holds_alternative<O::LessThanOrEqual>(rp->op.v)) {
    // Over an exclusive bound an equal value counts as wider, so < 10 followed by <= 10 becomes 10
    // inclusive.
    if (to.value.is_none() || (to.inclusive ? less(to.value, v) : at_most(to.value, v))) to = RangeValue{v, true};
  } else if (std::holds_alternative<O::MoreThan>(rp->op.v)) {
    if (from.value.is_none() || less(v, from.value)) from = RangeValue{v, false};
  } else if (std::holds_alternative<O::MoreThanOrEqual>(rp->op.v)) {
    if (from.value.is_none() || (from.inclusive ? less(v, from.value) : at_most(v, from.value)))
      from = RangeValue{v, true};
  } else {
    return false;
  }
  add_expression(part.first);
  return true;
}

void RangeBounds::add_expression(const SharedExpression& e) { exprs.insert(e); }

Result<Plan> PlanBuilder::build(const Tree& tree, const StatementContext& stx, std::string_view table) {
  if (const sql::With* w = stx.with(); w && std::holds_alternative<sql::With::NoIndex>(w->v))
    return table_scan(stx, table, "WITH NOINDEX");
  PlanBuilder b(tree);
  if (tree.root) {
    // A reason from the walk means some node is unsupported, and the options collected so far are
    // dropped.
    if (auto reason = TRY(b.eval_node(tree.root, true))) return table_scan(stx, table, std::move(reason));
  }
  if (tree.all_and) {
    // When all conditions must hold, one index is enough, as its entries include every match. A
    // range is preferred, then the last plain option found, then an index that merely gives the
    // order.
    if (!b.range_groups_.empty()) {
      if (auto r = first_range(b.range_groups_.begin()->second))
        return Plan{Plan::SingleRange{r->first, std::move(r->second)}};
    }
    if (!b.plain_options_.empty()) {
      auto [e, o] = std::move(b.plain_options_.back());
      return Plan{Plan::SingleIndex{std::move(e), std::move(o)}};
    }
    if (tree.order_option) return Plan{Plan::SingleIndex{nullptr, *tree.order_option}};
    return table_scan(stx, table, std::nullopt);
  }
  // With an OR, each side can bring records of its own, so a single expression without a usable
  // index forces the table scan.
  if (tree.all_expressions_with_index && !b.unusable_option_) {
    std::vector<std::pair<IndexReference, RangeBounds>> ranges;
    for (const auto& [g, m] : b.range_groups_) {
      // Ranges of an all-AND group may be merged per index; in other groups each comparison keeps
      // its own range.
      auto it = tree.all_and_groups.find(g);
      if (it != tree.all_and_groups.end() && it->second) intersection_ranges(m, ranges);
      else union_ranges(m, ranges);
    }
    return Plan{Plan::MultiIndex{std::move(b.plain_options_), std::move(ranges)}};
  }
  return table_scan(stx, table, std::nullopt);
}

// Walks the tree left before right and stops at the first unsupported node, returning its reason.
// `usable` is true while only AND and OR lie above the node.
Result<std::optional<std::string>> PlanBuilder::eval_node(const Node& n, bool usable) {
  return sql::deep([&]() -> Result<std::optional<std::string>> {
    if (const auto* u = std::get_if<ConditionNode::Unsupported>(&n->v)) return u->reason;
    const auto* e = std::get_if<ConditionNode::Expression>(&n->v);
    if (e == nullptr) return std::nullopt;
    const auto& o = e->option;
    if (o && (!with_index_refs_ || std::ranges::find(*with_index_refs_, o->ir) != with_index_refs_->end())) {
      if (!usable) {
        // Below another operator, as in (a = 1) = false, the entries of a = 1 are not the matching
        // records; the flag keeps build from a multi-index plan.
        unusable_option_ = true;
      } else if (std::holds_alternative<IndexOperator::RangePart>(o->op->v)) {
        range_groups_[e->group][o->ir].emplace_back(e->expression, *o);
      } else {
        plain_options_.emplace_back(e->expression, *o);
      }
    }
    const auto& b = std::get<sql::Expression::Binary>(e->expression->v);
    const bool through = usable && is_connective(b.o);
    if (auto reason = TRY(eval_node(e->left, through))) return reason;
    return eval_node(e->right, through);
  });
}

Result<Plan> PlanBuilder::table_scan(const StatementContext& stx, std::string_view table,
                                     std::optional<std::string> reason) {
  const bool keys = TRY(stx.keys_only(table));
  return Plan{Plan::TableScan{std::move(reason), keys}};
}

std::optional<std::pair<IndexReference, RangeBounds>> PlanBuilder::first_range(const IndexRanges& m) {
  if (m.empty()) return std::nullopt;
  const auto& [r, parts] = *m.begin();
  auto range = RangeBounds::from_parts(parts);
  if (!range) return std::nullopt;
  return std::pair{r, std::move(*range)};
}

// Gives one range per index: a > 10 AND a > 5 starts at 5, and the statement's condition drops the
// surplus.
void PlanBuilder::intersection_ranges(const IndexRanges& m, std::vector<std::pair<IndexReference, RangeBounds>>& out) {
  for (const auto& [r, parts] : m)
    if (auto range = RangeBounds::from_parts(parts)) out.emplace_back(r, std::move(*range));
}

// Merging would lose records here: a > 10 OR a < 5 would become the empty range from 10 to 5, so
// each part gets separate bounds.
void PlanBuilder::union_ranges(const IndexRanges& m, std::vector<std::pair<IndexReference, RangeBounds>>& out) {
  for (const auto& [r, parts] : m) {
    for (const RangePart& p : parts) {
      RangeBounds range;
      if (range.add(p)) out.emplace_back(r, std::move(range));
    }
  }
}

}  // namespace engine::idx::planner
