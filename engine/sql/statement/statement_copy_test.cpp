/*
 * Checks that copying a statement copies everything it owns through its boxes, down to a statement
 * nested in a condition. The test changes a copy at two depths and then confirms that the original
 * kept both its text and its values.
 */
#include "engine/sql/statement/statement.h"

#include <gtest/gtest.h>

#include <string>

#include "base/describe_debug.h"
#include "engine/sql/walk.h"

namespace engine::sql {
namespace {

Idiom field_path(std::string name) { return Idiom({Part{Part::Field{std::move(name)}}}); }

// SELECT * FROM t WHERE (SELECT * FROM u LIMIT 1) ORDER BY a: a statement whose
// condition owns a nested statement.
Statement nested_select() {
  SelectStatement inner;
  inner.expr.fields.push_back(Field{Field::All{}});
  inner.what.v.push_back(Value(Table{"u"}));
  inner.limit = Limit{Value(1)};
  SelectStatement outer;
  outer.expr.fields.push_back(Field{Field::All{}});
  outer.what.v.push_back(Value(Table{"t"}));
  outer.cond = Cond{Value(Subquery{Subquery::Select{std::move(inner)}})};
  outer.order = Ordering{OrderList{{Order{field_path("a")}}}};
  return Statement{Statement::Select{std::move(outer)}};
}

TEST(StatementTypes, CopyIsDeepAndIndependent) {
  const Statement original = nested_select();
  // Taken before the copy is touched, so a change leaking into any printed part of the original
  // shows up later.
  const std::string before = base::debug_text(original);
  Statement copy = original;
  EXPECT_TRUE(walk::eq(copy, original));

  auto& outer = *std::get<Statement::Select>(copy.v).v;
  auto& sub = outer.cond->v.get<Subquery>();
  // The deepest change: it passes the outer box, the condition's value and the subquery's box, so
  // a pointer shared at any of these levels would alter the original's limit from 1 to 2 as well.
  std::get<Subquery::Select>(sub.v).v->limit = Limit{Value(2)};
  outer.order.reset();

  EXPECT_FALSE(walk::eq(copy, original));
  EXPECT_EQ(base::debug_text(original), before);
  const auto& kept = *std::get<Statement::Select>(original.v).v;
  EXPECT_TRUE(kept.order.has_value());
  EXPECT_TRUE(walk::eq(std::get<Subquery::Select>(kept.cond->v.get<Subquery>().v).v->limit->v, Value(1)));
}

}  // namespace
}  // namespace engine::sql
