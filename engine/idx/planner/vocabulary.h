#pragma once
// The planner's shared words: references into a table's index list, the
// nodes of a condition tree, the index options found for its comparisons
// and the parameters of a nearest-neighbour comparison answered by brute
// force. Everything here is immutable once built and shared by reference.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/sql/value.h"

namespace engine::idx::planner {

// A group is the whole condition (0) or one parenthesised part of it.
using GroupReference = std::uint16_t;
// A position in the tree's index definitions.
using IndexReference = std::uint16_t;
// A position in a table executor's iterator entries.
using IteratorRef = std::uint16_t;

// Where the field stood in the comparison an option was made from.
enum class IdiomPosition : std::uint8_t { Left = 0, Right = 1, None = 2 };

using SharedExpression = std::shared_ptr<const sql::Expression>;
using SharedIdiom = std::shared_ptr<const sql::Idiom>;
using SharedValue = std::shared_ptr<const sql::Value>;
using SharedVector = std::shared_ptr<const std::vector<sql::Number>>;

// The indexes listing a path: (index, the path's column in it).
using IndexRefs = std::vector<std::pair<IndexReference, std::size_t>>;

// A record-link field: the indexes of the field itself, and per linked
// table the rest of the path with the indexes listing it there.
struct RecordOptions {
  IndexRefs locals;
  std::vector<std::pair<SharedIdiom, IndexRefs>> remotes;
};

struct IndexOperator;

struct IndexOption {
  IndexReference ir = 0;
  SharedIdiom idiom;
  std::size_t column = 0;
  std::shared_ptr<const IndexOperator> op;
  IdiomPosition position = IdiomPosition::None;

  // Column 0, position None: the option of an ORDER BY item.
  static IndexOption make(IndexReference ir, SharedIdiom idiom, IndexOperator op);
};

struct IndexOperator {
  struct Equality {
    SharedValue value;
  };
  struct Exactness {
    SharedValue value;
  };
  // Any element of the array; one record may be found more than once.
  struct Union {
    SharedValue value;
  };
  // One option per linked table, in the link type's order.
  struct Join {
    std::vector<IndexOption> options;
  };
  // One side of a range, read as field, operator, value.
  struct RangePart {
    sql::Operator op;
    SharedValue value;
  };
  struct Matches {
    std::string query;
    std::optional<std::uint8_t> reference;
  };
  struct Knn {
    SharedVector vector;
    std::uint32_t k = 0;
  };
  struct Ann {
    SharedVector vector;
    std::uint32_t k = 0;
    std::uint32_t ef = 0;
  };
  // Only the order of the index's keys is used.
  struct Order {};
  std::variant<Equality, Exactness, Union, Join, RangePart, Matches, Knn, Ann, Order> v;
};

struct ConditionNode;
using Node = std::shared_ptr<const ConditionNode>;

struct ConditionNode {
  // A binary expression of the condition.
  struct Expression {
    GroupReference group = 0;
    Node left;
    Node right;
    SharedExpression expression;
    std::optional<IndexOption> option;
  };
  // A column of at least one index of the table.
  struct IndexedField {
    SharedIdiom idiom;
    IndexRefs refs;
  };
  // A path reaching into linked records through a record-link field.
  struct RecordField {
    SharedIdiom idiom;
    RecordOptions options;
  };
  struct NonIndexedField {
    SharedIdiom idiom;
  };
  // Computable without a record; not computed (yet).
  struct Computable {};
  struct Computed {
    SharedValue value;
  };
  // What the planner cannot use; the reason a table scan then shows.
  struct Unsupported {
    std::string reason;
  };
  std::variant<Expression, IndexedField, RecordField, NonIndexedField, Computable, Computed, Unsupported> v;

  ConditionNode() = default;
  template <class A>
    requires(!std::is_same_v<std::remove_cvref_t<A>, ConditionNode>)
  ConditionNode(A&& a) : v(std::forward<A>(a)) {}
  ConditionNode(const ConditionNode&) = delete;
  ConditionNode& operator=(const ConditionNode&) = delete;
  // Takes deep trees apart without recursing.
  ~ConditionNode();

  // Made mutable, held const: the teardown may take the children of a node
  // it solely owns.
  template <class A>
  static Node make(A&& a) {
    return std::make_shared<ConditionNode>(std::forward<A>(a));
  }
};

struct BruteForceKnnParams {
  std::uint32_t k = 0;
  sql::Idiom idiom;
  SharedVector vector;
  sql::Distance distance;
};

// The numbers of an array of numbers; InvalidVectorValue for anything else.
Result<std::vector<sql::Number>> to_number_vector(const sql::Value& v);

}  // namespace engine::idx::planner
