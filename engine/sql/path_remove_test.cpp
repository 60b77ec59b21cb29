/*
 * Runs del() on small literals and compares the value it leaves behind, as text, with the expected
 * one. run_removes() walks a table of such cases against one shared environment, whose parameters
 * supply computed keys. Separate tests cover what remains after a failure half way, a wide
 * fan-out, and values or paths nested kDeep levels down.
 */
#include <gtest/gtest.h>

#include "engine/sql/path_test_env.h"

namespace engine::sql::path_ops {
namespace {

using testing::path;
using testing::TestEnv;
using testing::text;
using testing::val;
using testing::with;

// The path is a list of parts and not text, so a row can also use parts that with() puts in by
// hand.
struct RemoveCase {
  const char* value;
  std::vector<Part> path;
  const char* want;
};

// Each row parses a new value, but the environment is shared, so its check counter keeps growing
// from row to row.
void run_removes(const std::vector<RemoveCase>& cases, TestEnv& env) {
  for (const auto& c : cases) {
    Value v = val(c.value);
    auto r = del(v, env, c.path);
    EXPECT_EQ(text(r, v), c.want) << c.value;
  }
}

TEST(PathRemove, Structure) {
  TestEnv env;
  // One parameter for each sort of computed key: a string, a valid position, a negative one, a
  // fraction and a record id.
  env.params["a"] = Value("a");
  env.params["zero"] = Value(0);
  env.params["minus"] = Value(-1);
  env.params["half"] = Value(0.5);
  env.params["rid"] = val("t:1");
  const Part first{Part::First{}};
  // Several rows come in pairs that differ in the container. A computed 0 removes the first
  // element of [7, 8] but leaves the object key "0" alone, while the literal `[1]` does remove the
  // key "1". Parts that removal does not follow, such as `?`, a method or a graph step, leave the
  // value unchanged.
  run_removes({
          {"{a: 1}", {}, "{ a: 1 }"},
          {"NONE", path("a"), "NONE"},
          {"'abc'", path("a"), "'abc'"},
          {"t:1", path("a"), "t:1"},
          {"{a: 1, b: 2}", path("a"), "{ b: 2 }"},
          {"{a: 1, b: 2}", path("c"), "{ a: 1, b: 2 }"},
          {"{a: {b: 1, c: 2}}", path("a.b"), "{ a: { c: 2 } }"},
          {"{a: NULL}", path("a.b"), "{ a: NULL }"},
          {"{a: [1, 2, 3]}", path("a[*]"), "{ a: [] }"},
          {"{a: [1, 2, 3]}", with(path("a"), first), "{ a: [2, 3] }"},
          {"{a: [1, 2, 3]}", path("a[$]"), "{ a: [1, 2] }"},
          {"{a: [1, 2, 3]}", path("a[1]"), "{ a: [1, 3] }"},
          {"{a: [1, 2, 3]}", path("a[7]"), "{ a: [1, 2, 3] }"},
          {"{a: []}", path("a[$]"), "{ a: [] }"},
          {"[{x: 1, y: 1}, {x: 2}, 5]", path("x"), "[{ y: 1 }, {  }, 5]"},
          {"[[{x: 1}]]", path("x"), "[[{  }]]"},
          {"[{x: [1, 2]}, {x: [3]}]", path("[*].x[0]"), "[{ x: [2] }, { x: [] }]"},
          {"{a: {x: 1}, b: {x: 2, y: 3}}", path("[*].x"), "{ a: {  }, b: { y: 3 } }"},
          {"{a: 1, b: 2}", path("[*]"), "{  }"},
          {"{'0': 1, '1': 2}", path("[1]"), "{ \"0\": 1 }"},
          {"{a: 1}", path("[$a]"), "{  }"},
          {"{'t:1': 1, b: 2}", path("[$rid]"), "{ b: 2 }"},
          {"{'0': 1}", path("[$zero]"), "{ \"0\": 1 }"},
          {"[7, 8]", path("[$zero]"), "[8]"},
          {"[7, 8]", path("[$minus]"), "[7, 8]"},
          // A fraction names no element.
          {"[7, 8]", path("[$half]"), "[7, 8]"},
          {"{a: 1, b: 2, c: 3}", path(".{ a, b }"), "{ c: 3 }"},
          {"{t: [1, 2]}", path(".{ t.* }"), "{ t: [] }"},
          {"{a: {b: 1, c: 2}}", path(".{ a.{ b } }"), "{ a: { c: 2 } }"},
          {"{a: {b: 1}}", path("a?.b"), "{ a: { b: 1 } }"},
          {"{a: {b: 1}}", path("a.len()"), "{ a: { b: 1 } }"},
          {"{a: {b: 1}}", path("a->x"), "{ a: { b: 1 } }"},
          {"{a: {b: 1}}", path("a.{1..}.b"), "{ a: { b: 1 } }"},
      },
      env);
}

TEST(PathRemove, AliasedDestructureFailsAfterTheEarlierEntries) {
  TestEnv env;
  Value v = val("{a: 1, b: 2}");
  EXPECT_EQ(text(del(v, env, path(".{ a, c: b }")), v), "error: An aliased destructuring method is not supported here");
  // `a` was removed before the alias was reached, and the error does not bring it back.
  EXPECT_EQ(v.to_string(), "{ b: 2 }");
}

TEST(PathRemove, Conditions) {
  TestEnv env;
  env.params["big"] = Value(3);
  // In `[WHERE n >= 2][1]` the matches are 2 and 3, so position 1 is the element 3, the third of
  // the array. `[$]` is tried on each matching object and changes nothing, as does a position when
  // there are no matches.
  run_removes({
          {"[1, 2, 3, 4]", path("[WHERE $this >= 3]"), "[1, 2]"},
          {"[{n: 1}, {n: 2}, {n: 3}]", path("[WHERE n >= 2]"), "[{ n: 1 }]"},
          {"[{n: 1}, {n: 2}, {n: 3}]", path("[WHERE n >= 2][1]"), "[{ n: 1 }, { n: 2 }]"},
          {"[{n: 1}, {n: 2}, {n: 3}]", path("[WHERE n >= 2][0].n"), "[{ n: 1 }, {  }, { n: 3 }]"},
          {"[{n: 1}, {n: 2}, {n: 3}]", path("[WHERE n >= 2][$]"), "[{ n: 1 }, { n: 2 }, { n: 3 }]"},
          {"[{n: 1, m: 1}, {n: 2, m: 2}]", path("[WHERE n >= 2].m"), "[{ m: 1, n: 1 }, { n: 2 }]"},
          {"[{n: 1}, {n: 2}]", path("[WHERE n >= 5][0]"), "[{ n: 1 }, { n: 2 }]"},
      },
      env);
  // A failing condition removes nothing.
  Value v = val("[{n: 1}, {n: 2}, {n: 3}]");
  // Counted from the checks already made. There is at least one check per element, so the third
  // one falls no later than the third condition, before the erasing starts.
  env.cancel_at = env.checks + 3;
  EXPECT_EQ(text(del(v, env, path("[WHERE n >= 1]")), v),
            "error: The query was not executed due to a cancelled transaction");
  EXPECT_EQ(v.to_string(), "[{ n: 1 }, { n: 2 }, { n: 3 }]");
  // Needed because the check keeps failing once the count has passed cancel_at; the next case is
  // to fail through its condition instead.
  env.cancel_at = 0;
  EXPECT_EQ(text(del(v, env, path("[WHERE $boom]")), v), "error: An error occurred: boom");
}

// The path splits at `[*]` into a thousand removals side by side, each going one object deep, in
// contrast to the nesting tested below.
TEST(PathRemove, FanOutOverManyElements) {
  TestEnv env;
  Array many;
  for (int i = 0; i < 1000; ++i) many.push_back(val("{x: 1, n: " + std::to_string(i) + "}"));
  Value v(std::move(many));
  ASSERT_TRUE(del(v, env, path("[*].x")));
  for (const Value& e : v.as_array()) ASSERT_EQ(e.as_object().count("x"), 0u);
}

TEST(PathRemove, DeepValues) {
  TestEnv env;
  // The path is a single field, so all the depth comes from the value: each array hands the same
  // path on to its one element.
  Value arrays = testing::nest_arrays(testing::kDeep, val("{x: 1, y: 2}"));
  auto r = del(arrays, env, path("x"));
  ASSERT_TRUE(r) << r.error().message();
  // bottom() stops at {y: 2} although it has one field, because the key is not "a". The leaf below
  // relies on the same rule with "c".
  auto [depth, leaf] = testing::bottom(arrays);
  EXPECT_EQ(depth, testing::kDeep);
  EXPECT_EQ(leaf->to_string(), "{ y: 2 }");

  Value objects = testing::nest_objects(testing::kDeep, "a", val("{b: 1, c: 2}"));
  // Here the path is as long as the value is deep, with one field used up per level and `b` left
  // for the leaf.
  std::vector<Part> long_path(testing::kDeep, Part{Part::Field{"a"}});
  long_path.push_back(Part{Part::Field{"b"}});
  auto o = del(objects, env, long_path);
  ASSERT_TRUE(o) << o.error().message();
  auto [odepth, oleaf] = testing::bottom(objects);
  EXPECT_EQ(odepth, testing::kDeep);
  EXPECT_EQ(oleaf->to_string(), "{ c: 2 }");
}

}  // namespace
}  // namespace engine::sql::path_ops
