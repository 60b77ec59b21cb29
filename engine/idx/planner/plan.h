#pragma once
// How one table of a SELECT is read: a scan, one index, one range of an
// index, or a union of indexes and ranges, chosen from its condition tree.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/idx/planner/tree.h"

namespace engine::idx::planner {

// One bound of a range; the value NONE leaves it open.
struct RangeValue {
  sql::Value value;
  bool inclusive = false;
};

using RangePart = std::pair<SharedExpression, IndexOption>;

struct RangeBounds {
  RangeValue from;
  RangeValue to;
  // The comparisons the range answers.
  sql::SharedKeySet<sql::Expression> exprs;

  // A range holding every part; nothing for no part.
  static std::optional<RangeBounds> from_parts(const std::vector<RangePart>& parts);
  // Widens the range by a comparison; false, changing nothing, for an
  // operator that bounds no range.
  bool add(const RangePart& part);
  void add_expression(const SharedExpression& e);
};

struct Plan {
  struct TableScan {
    std::optional<std::string> reason;
    bool keys_only = false;
  };
  // No expression for the ORDER BY option.
  struct SingleIndex {
    SharedExpression expression;
    IndexOption option;
  };
  struct MultiIndex {
    std::vector<std::pair<SharedExpression, IndexOption>> options;
    std::vector<std::pair<IndexReference, RangeBounds>> ranges;
  };
  struct SingleRange {
    IndexReference ir = 0;
    RangeBounds range;
  };
  std::variant<TableScan, SingleIndex, MultiIndex, SingleRange> v;
};

class PlanBuilder {
 public:
  // The plan of `table` from its tree. Fails only where a table scan's
  // keys-only decision does, or with the depth error.
  static Result<Plan> build(const Tree& tree, const StatementContext& stx, std::string_view table);

 private:
  using IndexRanges = std::map<IndexReference, std::vector<RangePart>>;

  explicit PlanBuilder(const Tree& tree) : with_index_refs_(tree.with_index_refs) {}

  // The reason of the first unsupported node met, if any. `usable`: the
  // node's value decides the condition (it is the root or an operand of
  // AND or OR), so an index answering it answers the condition.
  Result<std::optional<std::string>> eval_node(const Node& n, bool usable);
  static Result<Plan> table_scan(const StatementContext& stx, std::string_view table,
                                 std::optional<std::string> reason);
  static std::optional<std::pair<IndexReference, RangeBounds>> first_range(const IndexRanges& m);
  static void intersection_ranges(const IndexRanges& m, std::vector<std::pair<IndexReference, RangeBounds>>& out);
  static void union_ranges(const IndexRanges& m, std::vector<std::pair<IndexReference, RangeBounds>>& out);

  const std::optional<std::vector<IndexReference>>& with_index_refs_;
  std::vector<std::pair<SharedExpression, IndexOption>> plain_options_;
  std::map<GroupReference, IndexRanges> range_groups_;
  // An option met inside another comparison or computation: reading its
  // index alone could miss records that satisfy the condition.
  bool unusable_option_ = false;
};

}  // namespace engine::idx::planner
