/*
 * Table tests for truthiness, record ids, the computed check, object changes, flattening and
 * nullishness. Most inputs are written as query text that V turns into values, and results are
 * compared as text through T or to_string, so an expected string must match the printed form
 * exactly, down to the two spaces in an empty object. Each loop reports its input on failure, so a
 * broken row can be told from its neighbours.
 */
#include <cmath>

#include "engine/sql/value_ops_test.h"

namespace engine::sql::value_ops {
namespace {

using testing::T;
using testing::V;

// Pins the edges of is_truthy: NaN is true, both zeros are false, and a decimal zero is false
// whatever its scale or sign. The last rows cover kinds that fall to its default branch, such as
// bytes with content.
TEST(ValueOpsTruthy, Table) {
  const std::pair<Value, bool> cases[] = {
      {Value(), false},
      {Value(Null{}), false},
      {Value(true), true},
      {Value(false), false},
      {Value(0), false},
      {Value(-3), true},
      {Value(std::nan("")), true},
      {Value(-0.0), false},
      {Value(0.5), true},
      {V("0.000dec"), false},
      {V("-0dec"), false},
      {V("0.001dec"), true},
      {Value(""), false},
      {Value(" "), true},
      {V("[]"), false},
      {V("{}"), false},
      {V("[NONE]"), true},
      {V("{ a: NONE }"), true},
      {V("0ns"), false},
      {V("1ns"), true},
      {V("1s"), true},
      {V("t:1"), true},
      {V("u'0190a1c8-5b2b-7c3e-8f1a-2b3c4d5e6f70'"), true},
      {V("d'2024-01-01T00:00:00Z'"), true},
      {Value(Bytes{{1, 2}}), false},
      {Value(Table{"person"}), false},
      {V("/a/"), false},
      {V("$p"), false},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(is_truthy(v), want) << T(v);
}

// An empty expected string stands for no record found. The rows show that an id must itself be a
// record, that text looking like one does not count, and that two equal records in an array are
// still refused.
TEST(ValueOpsRid, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"t:1", "t:1"},
      {"{ id: t:1, x: 2 }", "t:1"},
      {"{ id: 'a' }", ""},
      {"{ id: { a: t:1 } }", ""},
      {"[t:1]", "t:1"},
      {"[t:1, t:1]", ""},
      {"[]", ""},
      {"[[{ id: t:2 }]]", "t:2"},
      {"NONE", ""},
      {"'t:1'", ""},
  };
  for (const auto& [in, want] : cases) {
    auto r = rid(V(in));
    EXPECT_EQ(r ? r->to_string() : "", want) << in;
  }
}

// Failing rows hide the unevaluated part at different depths and in a range bound, so each way the
// check descends is exercised.
TEST(ValueOpsCheckComputed, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"NONE", true}, {"NULL", true}, {"[1, 'a', 2d, d'2024-01-01', u'00000000-0000-0000-0000-000000000000']", true},
      {"{ a: { b: [person:1, (1, 2)] } }", true}, {"1..5", true}, {"[[[[[1]]]]]", true},
      {"$x", false}, {"[1, [2, { a: $x }]]", false}, {"{ a: (SELECT * FROM t) }", false},
      {"[string::len('a')]", false}, {"1..$x", false}, {"[1 + 1]", false}, {"{ a: x }", false},
  };
  for (const auto& [in, ok] : cases) {
    auto r = check_computed(V(in));
    EXPECT_EQ(r.has_value(), ok) << in;
    if (!r) {
      EXPECT_EQ(r.error().message(), "Found a non-computed value where they are not allowed");
    }
  }
  // Deeper than any stack would take by recursion.
  Value deep = V("$x");
  // The only non-computed value sits at the very bottom, under 200000 arrays, so the expected
  // failure shows that the walk went all the way down.
  for (int i = 0; i < 200000; ++i) {
    Array a;
    a.push_back(std::move(deep));
    deep = Value(std::move(a));
  }
  EXPECT_FALSE(check_computed(deep));
}

// Covers removed, added and nested keys as well as inputs that are not objects. The row from 1 to
// 1.0 expects no change, since the two numbers are equal by value.
TEST(ValueOpsChanged, Table) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"{ a: 1, b: 2 }", "{ a: 1, c: 3 }", "{ b: NONE, c: 3 }"},
      {"{ a: { x: 1, y: 2 } }", "{ a: { x: 1, y: 3 } }", "{ a: { y: 3 } }"},
      {"{ a: [1, 2] }", "{ a: [1, 3] }", "{ a: [1, 3] }"},
      {"{ a: 1, b: { c: 2 } }", "{ a: 1.0, b: { c: 2 } }", "{  }"},
      {"1", "2", "2"},
      {"{ a: 1 }", "NONE", "NONE"},
      {"{ a: { x: 1 } }", "{ a: 5 }", "{ a: 5 }"},
      {"{ a: { x: 1 } }", "{ a: {} }", "{ a: { x: NONE } }"},
      // Keys are taken literally, not as paths.
      {"{}", "{ 'a.b': 1 }", "{ \"a.b\": 1 }"},
  };
  for (const auto& [old, now, want] : cases) EXPECT_EQ(T(changed(V(old), V(now))), want) << old << " -> " << now;
}

// Both functions run on the same input so their difference shows: with [[[]], NULL] plain
// flattening keeps the NULL, the other drops it first.
TEST(ValueOpsFlatten, Table) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      // value, flatten, flatten_non_nullish
      {"[1, [2, [3]], []]", "[1, 2, [3]]", "[1, 2, [3]]"},
      {"5", "5", "5"},
      {"[]", "[]", "[]"},
      {"[1, NONE, [2, NULL], [NULL], []]", "[1, NONE, 2, NULL, NULL]", "[1, 2, NULL]"},
      {"[[[]], NULL]", "[[], NULL]", "[[]]"},
  };
  for (const auto& [in, flat, non_nullish] : cases) {
    EXPECT_EQ(T(flatten(V(in)).value()), flat) << in;
    EXPECT_EQ(T(flatten_non_nullish(V(in)).value()), non_nullish) << in;
  }
}

// An empty array is nullish but an array holding one is not, since elements are judged by the
// value's own test, which does not look inside arrays.
TEST(ValueOpsNullish, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"NONE", true}, {"NULL", true}, {"[]", true},  {"[NONE, NULL]", true},
      {"[[]]", false}, {"[0]", false}, {"{}", false}, {"0", false},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(is_nullish(V(in)), want) << in;
}

}  // namespace
}  // namespace engine::sql::value_ops
