/*
 * Checks the ORDER BY comparison in three ways. A table of row pairs pins the expected answers in
 * both directions, then two tests draw random rows: one looks for answers that break an ordering,
 * the other holds SortKeys and its entries to what compare_rows says. The random rows come from
 * one recursive generator, run with fixed seeds so that a failure can be repeated.
 */
#include "engine/dbs/results/order.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "engine/dbs/results/order_test_env.h"
#include "engine/doc/doc_test_env.h"
#include "engine/sql/clause.h"
#include "engine/sql/statement/data.h"

namespace engine::dbs::results {
namespace {

using doc::fixture::statement;
using doc::fixture::val;

using fixture::orders_of;

// The two string cases with 'x10' and 'x9' differ in the clause alone: NUMERIC reads 10 as above
// 9, while plain text order stops at '1' before '9', so the expected sign flips.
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
    // The ordering type has no integer value to compare with `want`, so it is folded to -1, 0 or
    // 1.
    const auto r = compare_rows(val(c.a), val(c.b), o);
    const int got = r < 0 ? -1 : r > 0 ? 1 : 0;
    EXPECT_EQ(got, c.want) << c.order << ": " << c.a << " vs " << c.b;
    // Swapping the rows must negate the answer, and 0 stays 0, so each table line also covers its
    // mirror image.
    const auto back = compare_rows(val(c.b), val(c.a), o);
    EXPECT_EQ(back < 0 ? -1 : back > 0 ? 1 : 0, -c.want) << "reversed " << c.order << ": " << c.a;
  }
}

// Rows of mixed shapes at and around the ordered paths.
sql::Value random_row(std::mt19937& g, int depth = 0) {
  static const char* leaves[] = {"NULL", "NONE", "0", "1", "-2", "1.5", "1.5dec", "'a'", "'B'", "'a10'", "'a9'",
                                 "true", "false", "d'2024-01-01'", "[]", "{}", "1s", "u'00000000-0000-0000-0000-000000000001'"};
  // Floats beside the integer, decimal and float leaves above: both zeros,
  // the infinities and NaNs of both signs, one equal to an integer leaf.
  static const double floats[] = {0.0, -0.0, 1.0, 2.25, -1.5, 1e300, -1e-300,
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
  // Of the five picks, 0 is a parsed leaf, 1 an array, 2 and 3 an object, and 4 a float. Below two
  // levels of containers the draw shrinks to 0 or 1 and both give leaves, which is what ends the
  // recursion.
  const int pick = std::uniform_int_distribution<int>(0, depth > 1 ? 1 : 4)(g);
  if (pick == 0) return val(leaves[std::uniform_int_distribution<std::size_t>(0, std::size(leaves) - 1)(g)]);
  if (pick == 4 || (pick == 1 && depth > 1))
    return sql::Value(sql::Number(floats[std::uniform_int_distribution<std::size_t>(0, std::size(floats) - 1)(g)]));
  if (pick == 1) {
    sql::Array a;
    for (int i = std::uniform_int_distribution<int>(0, 3)(g); i > 0; --i) a.push_back(random_row(g, depth + 1));
    return sql::Value(std::move(a));
  }
  sql::Object o;
  // Each field is left out one time in three, so rows with missing operands turn up beside rows
  // that have them.
  for (const char* k : {"n", "m"})
    if (std::uniform_int_distribution<int>(0, 2)(g) > 0) o.insert_or_assign(k, random_row(g, depth + 1));
  return sql::Value(std::move(o));
}

// Sorts, heaps and trees rely on this: no cycle, equivalence transitive.
TEST(Order, StaysAPreorderOverRandomRows) {
  for (const char* clause : {"n", "n DESC, m", "n.m", "n[0], m COLLATE", "n NUMERIC", "n[*].m"}) {
    const sql::OrderList o = orders_of(clause);
    std::mt19937 g(7);
    std::vector<sql::Value> rows;
    for (int i = 0; i < 40; ++i) rows.push_back(random_row(g));
    const auto sign = [&](const sql::Value& a, const sql::Value& b) {
      const auto c = compare_rows(a, b, o);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    };
    // Shared by both checks of a clause: the first three faults are reported and the rest are just
    // counted, which keeps a broken comparison from flooding the output.
    int faults = 0;
    for (const auto& a : rows)
      for (const auto& b : rows) {
        // The pairs include a row with itself, where the sign can equal its own negation only when
        // it is 0.
        if (sign(a, b) != -sign(b, a) && faults++ < 3)
          ADD_FAILURE() << clause << ": " << a.to_string() << " vs " << b.to_string() << " not antisymmetric";
        // Using "not after" rather than "before" covers equivalence too: if a and b tie and b and
        // c tie, the triples (a, b, c) and (c, b, a) together force a and c to tie. With 40 rows
        // this is 64000 triples a clause.
        for (const auto& c : rows)
          if (sign(a, b) <= 0 && sign(b, c) <= 0 && sign(a, c) > 0 && faults++ < 3)
            ADD_FAILURE() << clause << ": " << a.to_string() << " <= " << b.to_string() << " <= " << c.to_string()
                          << " but not transitive";
      }
  }
}

// The keys found once per row answer exactly as the row comparison, however
// far each row's field steps got and wherever a row's operand is an integer
// or a float.
TEST(Order, KeysAgreeWithTheRowComparison) {
  for (const char* clause : {"n", "n DESC", "n DESC, m", "n.m", "n.m DESC, m.n", "n[0], m COLLATE", "n NUMERIC",
                             "n[*].m", "n.m.n"}) {
    const sql::OrderList o = orders_of(clause);
    std::mt19937 g(11);
    std::vector<sql::Value> rows;
    // The fast paths have to be on, since without them SortKeys falls back to compare_rows and the
    // test would compare that function with itself.
    SortKeys keys(o, ctx::FastPaths::all());
    for (int i = 0; i < 60; ++i) {
      rows.push_back(random_row(g));
      // Added straight after the push, so a row's index in `rows` is also its index in `keys`.
      // Later pushes may reallocate `rows` and move it, which the keys allow.
      keys.add(rows.back());
    }
    int faults = 0;
    for (std::size_t a = 0; a < rows.size(); ++a)
      for (std::size_t b = 0; b < rows.size(); ++b) {
        const auto want = compare_rows(rows[a], rows[b], o);
        // Goes through the entries, so the shortcut on integer and float first operands is tested
        // as well as the full key comparison.
        const bool entry_less = keys.less(rows, keys.entry(a), keys.entry(b));
        if ((keys.compare(rows[a], a, rows[b], b) != want || entry_less != (want < 0)) && faults++ < 3)
          ADD_FAILURE() << clause << ": " << rows[a].to_string() << " vs " << rows[b].to_string();
      }
  }
}

}  // namespace
}  // namespace engine::dbs::results
