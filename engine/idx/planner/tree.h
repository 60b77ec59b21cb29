#pragma once
// The condition tree of one table of a SELECT: the nodes of its WHERE
// condition, the index options found for its comparisons, the indexes they
// point into, the nearest-neighbour comparisons the planner answers, and
// what plan building needs to know of the condition's shape.
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/idx/given_kinds.h"
#include "engine/idx/planner/statement_context.h"
#include "engine/idx/planner/vocabulary.h"
#include "engine/sql/clause.h"
#include "engine/sql/keyed.h"

namespace engine::sql {
struct DefineIndexStatement;
}

namespace engine::idx::planner {

using IndexDefinition = std::shared_ptr<const sql::DefineIndexStatement>;

struct Tree {
  // Absent without a WHERE clause.
  Node root;
  // In the order the options were made.
  std::vector<std::pair<SharedExpression, IndexOption>> index_options;
  std::vector<IndexDefinition> index_definitions;
  // Beside each definition, its shape where the build has read it: read
  // once a plan, by whichever part asks first (Tree::shape).
  std::vector<std::optional<IndexShape>> index_shapes;
  // The references WITH INDEX allows; absent without the clause.
  std::optional<std::vector<IndexReference>> with_index_refs;
  // Answered by an M-tree or HNSW search, or by brute force.
  sql::SharedKeySet<sql::Expression> knn_expressions;
  sql::SharedKeyMap<sql::Expression, BruteForceKnnParams> knn_brute_force_expressions;
  // The same expressions in the order the condition names them.
  std::vector<SharedExpression> knn_brute_force_order;
  // The condition with those comparisons made `true`, for checking the
  // candidates of a nearest-neighbour search.
  std::optional<sql::Cond> knn_condition;
  // What a record must pass to be offered to the brute-force comparisons;
  // absent when every record is offered (see candidate_filter).
  std::optional<sql::Value> knn_candidates;
  // No OR (nor Neg) anywhere, or in the group.
  bool all_and = true;
  std::map<GroupReference, bool> all_and_groups;
  // At least one leaf, and every leaf covered by an index option.
  bool all_expressions_with_index = false;
  // The index of the first ORDER BY item, when ascending.
  std::optional<IndexOption> order_option;

  // Reads the table's (and linked tables') index and field definitions
  // through the context's transaction. Fails with the catalogue's errors,
  // the computation of array elements and parameter paths, a
  // nearest-neighbour operand that is no vector of numbers, or the depth
  // error where the condition is too deep for any stack left.
  static Result<Tree> build(StatementContext& stx, std::string_view table);

  // The shape of the index of reference `r` (below the definitions'
  // count), read through the context's transaction the first time it is
  // asked. The errors of read_shape. The reference stays good until the
  // next definition is added.
  Result<const IndexShape*> shape(StatementContext& stx, IndexReference r);
};

// Whether the condition names a MATCHES or nearest-neighbour operator of
// its own (not one of a statement it holds). A condition too deep to walk
// names one.
bool names_index_operator(const sql::Value& cond);

}  // namespace engine::idx::planner
