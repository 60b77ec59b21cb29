#pragma once
// The working state of one Tree::build: the walk over the condition
// (tree.cpp) and the matching of its paths and comparisons to the table's
// indexes (matching.cpp).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/idx/planner/tree.h"

namespace engine::sql {
struct DefineFieldStatement;
struct Order;
}

namespace engine::idx::planner {

// A table's definitions as the catalogue lists them, read once per build.
struct TableSchema {
  std::shared_ptr<const std::vector<sql::DefineIndexStatement>> indexes;
  std::shared_ptr<const std::vector<sql::DefineFieldStatement>> fields;
  // The indexes left aside while their background build has not finished.
  std::vector<sql::DefineIndexStatement> building;
};

// What owns the values a walk looks at: shared handles to parts of them
// share its ownership.
using Owner = std::shared_ptr<const void>;

// Hashes of the condition's expressions, each computed once from the
// hashes of its operands: a memo lookup at every level of a deep condition
// then costs a step, not a walk of everything below it. Equal expressions
// get equal hashes, as the memo needs.
class ExpressionHashes {
 public:
  std::uint64_t of(const sql::Expression& e);

 private:
  std::uint64_t of_value(const sql::Value& v);
  base::hash::RandomState state_ = base::hash::RandomState::make();
  std::unordered_map<const sql::Expression*, std::uint64_t> known_;
};

struct MemoHash {
  using is_transparent = void;
  ExpressionHashes* hashes = nullptr;
  std::size_t operator()(const sql::Expression& e) const { return static_cast<std::size_t>(hashes->of(e)); }
  std::size_t operator()(const SharedExpression& e) const { return (*this)(*e); }
};

class TreeBuilder {
 public:
  TreeBuilder(StatementContext& stx, std::string_view table);

  // The finished tree; the builder is spent.
  Result<Tree> build();

  // ---- the walk
  Result<Node> eval_value(GroupReference g, const sql::Value& v, const Owner& owner);
  Result<Node> eval_expression(GroupReference g, const sql::Expression& e, const Owner& owner);
  // `path` holds the idiom.
  Result<Node> eval_idiom(GroupReference g, const sql::Value& path, const Owner& owner);
  Result<Node> eval_array(const sql::Array& a);
  // `v` holds the subquery.
  Result<Node> eval_subquery(const sql::Value& v, const Owner& owner);
  Node compute(const sql::Value& v, Node n);
  void check_boolean_operator(GroupReference g, const sql::Operator& o);
  void count_index_leaves(const std::optional<IndexOption>& o);

  // ---- index matching
  Result<void> load_table_schema(std::string_view tb);
  Result<Node> resolve_idiom(SharedIdiom i);
  IndexRefs resolve_index_refs(std::string_view tb, const sql::Idiom& i, const TableSchema& schema);
  Result<std::optional<RecordOptions>> resolve_record_link(const TableSchema& schema, const sql::Idiom& i);
  Result<std::optional<IndexOption>> lookup_index_options(const sql::Operator& o, const SharedIdiom& i,
                                                           const ConditionNode& n, const SharedExpression& e,
                                                           IdiomPosition p, const IndexRefs& locals,
                                                           const RecordOptions* record);
  Result<std::optional<IndexOption>> lookup_index_option(const IndexRefs& refs, const sql::Operator& o,
                                                          const SharedIdiom& i, const ConditionNode& n,
                                                          const SharedExpression& e, IdiomPosition p);
  // What a plain or unique index answers of a comparison: only where the
  // records its entries find are every record the comparison holds for,
  // which the statement's condition then checks. `elements` tells that the
  // index's first column holds nothing but arrays (or sets), whose
  // elements it keeps one by one, or values no containment holds anything
  // of: a containment is then the equality of an element. `flattened`
  // tells that it keeps a record's array as one entry, which no element's
  // equality finds.
  static std::optional<IndexOperator> eval_index_operator(const sql::Operator& o, const ConditionNode& n,
                                                          IdiomPosition p, bool elements, bool flattened);
  // Whether the first column of index `r` holds only what eval_index_operator's
  // `elements` asks: its path runs through every element of an array, whose
  // value is then an array or NONE, or the index tells it was given nothing
  // else (a defined type does not hold for records stored before it).
  Result<bool> holds_elements(IndexReference r);
  Result<void> eval_bruteforce_knn(const sql::Idiom& i, const ConditionNode& n, const SharedExpression& e);
  std::optional<std::pair<std::uint32_t, sql::Distance>> unbuilt_index_knn(const sql::Idiom& i, const sql::Operator& o);
  // The brute-force nearest-neighbour comparisons under a NOT (through AND,
  // OR and parentheses), registered as eval_expression would: the negation
  // is no part of any plan, but its comparisons are collected all the same.
  Result<void> negated_bruteforce_knn(const sql::Value& v, const Owner& owner);

 private:
  StatementContext& stx_;
  std::string table_;
  const sql::Order* first_order_ = nullptr;
  Tree tree_;

  // The expressions hashed live as long as the builder: no address is
  // reused while it is known.
  ExpressionHashes hashes_;
  std::vector<Owner> owners_;
  sql::SharedKeyMap<sql::Expression, Node, MemoHash> resolved_expressions_;
  sql::SharedKeyMap<sql::Idiom, Node> resolved_idioms_;
  std::uint64_t leaf_nodes_count_ = 0;
  std::uint64_t leaf_nodes_with_index_count_ = 0;
  GroupReference group_sequence_ = 0;
  std::optional<bool> all_and_;

  std::map<std::string, TableSchema, std::less<>> table_schemas_;
  std::map<std::string, sql::SharedKeyMap<sql::Idiom, IndexRefs>, std::less<>> idiom_index_refs_;
};

// Whether computing the value would read the current record or run stored
// code: a path that does not start with a parameter, a stored function, a
// statement, block or future, anywhere inside it. Such a value is never
// computed while planning, where there is no record.
bool reads_record(const sql::Value& v);

}  // namespace engine::idx::planner
