#include "engine/dbs/results/order.h"

#include <gtest/gtest.h>

#include "engine/doc/doc_test_env.h"
#include "engine/sql/clause.h"
#include "engine/sql/statement/data.h"

namespace engine::dbs::results {
namespace {

using doc::fixture::statement;
using doc::fixture::val;

sql::OrderList orders_of(std::string_view clause) {
  sql::Statement st = statement(std::string("SELECT * FROM t ORDER BY ") + std::string(clause));
  const auto* s = std::get_if<sql::Statement::Select>(&st.v);
  if (!s || !s->v->order) {
    ADD_FAILURE() << clause;
    return {};
  }
  return std::get<sql::OrderList>(s->v->order->v);
}

TEST(Order, CompareRows) {
  struct Case {
    const char* order;
    const char* a;
    const char* b;
    int want;  // -1: a first, 0: equivalent, 1: b first
  } cases[] = {
      {"n", "{ n: 1 }", "{ n: 2 }", -1},
      {"n DESC", "{ n: 1 }", "{ n: 2 }", 1},
      {"a, b", "{ a: 1, b: 2 }", "{ a: 1, b: 1 }", 1},
      {"a, b", "{ a: 0, b: 5 }", "{ a: 1, b: 1 }", -1},
      {"a, b DESC", "{ a: 1, b: 1 }", "{ a: 1, b: 2 }", 1},
      {"a, b", "{ a: 1, b: 1 }", "{ a: 1, b: 1 }", 0},
      // A missing value, then NULL, then anything else.
      {"n", "{}", "{ n: NULL }", -1},
      {"n", "{ n: NULL }", "{ n: 0 }", -1},
      {"n", "{}", "{ n: 0 }", -1},
      {"n DESC", "{}", "{ n: NULL }", 1},
      {"n COLLATE", "{ n: 'b' }", "{ n: 'A' }", 1},
      {"n NUMERIC", "{ n: 'x10' }", "{ n: 'x9' }", 1},
      {"n", "{ n: 'x10' }", "{ n: 'x9' }", -1},
      // No item decides: the rows are equivalent.
      {"n", "{ m: 1 }", "{ m: 2 }", 0},
  };
  for (const Case& c : cases) {
    const sql::OrderList o = orders_of(c.order);
    const auto r = compare_rows(val(c.a), val(c.b), o);
    const int got = r < 0 ? -1 : r > 0 ? 1 : 0;
    EXPECT_EQ(got, c.want) << c.order << ": " << c.a << " vs " << c.b;
    const auto back = compare_rows(val(c.b), val(c.a), o);
    EXPECT_EQ(back < 0 ? -1 : back > 0 ? 1 : 0, -c.want) << "reversed " << c.order << ": " << c.a;
  }
}

}  // namespace
}  // namespace engine::dbs::results
