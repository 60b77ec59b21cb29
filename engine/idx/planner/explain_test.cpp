// The EXPLAIN object of each kind of index option.
#include <gtest/gtest.h>

#include "engine/idx/planner/query_planner.h"
#include "engine/sql/statement/define.h"
#include "engine/syn/expr.h"

namespace engine::idx::planner {
namespace {

// The expression stays null because the expected texts draw only on the index reference and the
// operator.
IndexOption explained(IndexReference ir, IndexOperator op) { return IndexOption::make(ir, nullptr, std::move(op)); }

// `text` must parse as a value: the result is dereferenced without a look at its error.
SharedValue shared_value(std::string_view text) { return std::make_shared<const sql::Value>(*syn::value(text)); }

TEST(Explain, EveryOperator) {
  // The one definition sits at position 0 and has only a name, so reference 0 prints as 'ix' and
  // reference 4 finds nothing.
  auto def = std::make_shared<sql::DefineIndexStatement>();
  def->name = "ix";
  const std::vector<IndexDefinition> defs{def};
  using O = IndexOperator;
  auto vec = std::make_shared<const std::vector<sql::Number>>(std::vector<sql::Number>{1, 2});
  // Serves as the member of the last join case, whose `joins` list must show it in the same form
  // it has when explained alone.
  const IndexOption inner = explained(0, {O::Equality{shared_value("'a'")}});
  // An equality shows a one-element array as its element, [5] as 5, while [5, 6] stays whole;
  // exactness and union keep their arrays, even [] and ['a']. MATCHES shows its reference between
  // the signs only when it has one.
  const std::vector<std::pair<IndexOption, std::string>> cases = {
      {explained(0, {O::Equality{shared_value("[5]")}}), "{ index: 'ix', operator: '=', value: 5 }"},
      {explained(0, {O::Equality{shared_value("[5, 6]")}}), "{ index: 'ix', operator: '=', value: [5, 6] }"},
      {explained(0, {O::Exactness{shared_value("[]")}}), "{ index: 'ix', operator: '==', value: [] }"},
      {explained(0, {O::Union{shared_value("['a']")}}), "{ index: 'ix', operator: 'union', value: ['a'] }"},
      {explained(0, {O::RangePart{sql::Operator{sql::Operator::MoreThanOrEqual{}}, shared_value("3")}}),
       "{ index: 'ix', operator: '>=', value: 3 }"},
      {explained(0, {O::Matches{"hello", std::nullopt}}), "{ index: 'ix', operator: '@@', value: 'hello' }"},
      {explained(0, {O::Matches{"hello", 1}}), "{ index: 'ix', operator: '@1@', value: 'hello' }"},
      {explained(0, {O::Knn{vec, 3}}), "{ index: 'ix', operator: '<|3|>', value: [1, 2] }"},
      {explained(0, {O::Ann{vec, 3, 40}}), "{ index: 'ix', operator: '<|3,40|>', value: [1, 2] }"},
      {explained(0, {O::Order{}}), "{ index: 'ix', operator: 'Order' }"},
      {explained(0, {O::Join{{}}}), "{ index: 'ix', joins: [], operator: 'join' }"},
      {explained(0, {O::Join{{inner}}}),
       "{ index: 'ix', joins: [{ index: 'ix', operator: '=', value: 'a' }], operator: 'join' }"},
      // A reference past the definitions only leaves the name out.
      {explained(4, {O::Order{}}), "{ operator: 'Order' }"},
  };
  // The comparison is on printed text, so the order of the keys counts too: index, joins,
  // operator, value.
  for (const auto& [o, text] : cases) EXPECT_EQ(explain(o, defs).to_string(), text);
}

}  // namespace
}  // namespace engine::idx::planner
