/*
 * Writes a value at a path inside another value with `set` and compares the printed result. Most
 * tests hand a table of literals to run_writes, which builds the target, writes into it and prints
 * either the changed target or the error. The TestEnv supplies the parameters that paths such as
 * `[$one]` read. Other tests call `set` directly, to look at a target after a failed write or to
 * use very wide and very deep values.
 */
#include <gtest/gtest.h>

#include "engine/sql/path_test_env.h"

namespace engine::sql::path_ops {
namespace {

using testing::path;
using testing::TestEnv;
using testing::text;
using testing::val;

// `want` is the text of the whole target after the write, or a text starting with `error: ` where
// the write has to fail.
struct WriteCase {
  const char* target;
  std::vector<Part> path;
  const char* value;
  const char* want;
};

// The target is built anew for each row, so rows can't affect one another, while `env` is shared
// by the table. EXPECT lets the remaining rows run after a mismatch.
void run_writes(const std::vector<WriteCase>& cases, TestEnv& env) {
  for (const auto& c : cases) {
    Value v = val(c.target);
    auto r = set(v, env, c.path, val(c.value));
    EXPECT_EQ(text(r, v), c.want) << c.target << " <- " << c.value;
  }
}

using testing::kFirst;

// NONE and NULL on the way give place to new objects, while a scalar such as 'text' stops the
// write and stays. An array hands a field step on to its elements, and an index it doesn't have, 5
// among three elements, writes nothing.
TEST(PathWrite, Structure) {
  TestEnv env;
  env.params["a"] = Value("a");
  // The target decides how a parameter is read: `[$one]` replaces element 1 of `[7, 8]` but
  // creates the key "1" in `{}`.
  env.params["one"] = Value(1);
  env.params["minus"] = Value(-1);
  env.params["fneg"] = Value(-1.5);
  env.params["fhalf"] = Value(0.5);
  env.params["yes"] = Value(true);
  // The end is excluded: on `[1, 2, 3, 4]` this range covers indexes 1 and 2, giving `[1, 0, 0,
  // 4]`. Where nothing exists yet, its text becomes a key.
  env.params["r12"] = val("1..3");
  env.params["rid"] = val("t:1");
  env.params["none"] = Value();
  run_writes({
          {"{a: 1}", {}, "5", "5"},
          {"{a: 1}", path("a"), "NONE", "{ a: NONE }"},
          {"{a: 1}", path("a"), "2", "{ a: 2 }"},
          {"{a: 1}", path("b"), "2", "{ a: 1, b: 2 }"},
          {"{a: 1}", path("b.d"), "2", "{ a: 1, b: { d: 2 } }"},
          {"NONE", path("a.b"), "1", "{ a: { b: 1 } }"},
          {"NULL", path("a[0]"), "1", "{ a: { \"0\": 1 } }"},
          {"{a: NULL}", path("a.b"), "1", "{ a: { b: 1 } }"},
          {"{a: 'text'}", path("a.b"), "1", "{ a: 'text' }"},
          {"{a: 'text'}", path("a"), "1", "{ a: 1 }"},
          {"{a: [1, 2, 3]}", path("a[1]"), "9", "{ a: [1, 9, 3] }"},
          {"{a: [1, 2, 3]}", path("a[5]"), "9", "{ a: [1, 2, 3] }"},
          {"{a: [1, 2, 3]}", path("a[$]"), "9", "{ a: [1, 2, 9] }"},
          {"{a: [1, 2, 3]}", [] { auto p = path("a"); p.push_back(kFirst); return p; }(), "9", "{ a: [9, 2, 3] }"},
          {"{a: [1, 2, 3]}", path("a[*]"), "9", "{ a: [9, 9, 9] }"},
          {"{a: []}", path("a[$]"), "9", "{ a: [] }"},
          {"[{x: 1}, {y: 2}, NULL, 5]", path("x"), "9", "[{ x: 9 }, { x: 9, y: 2 }, { x: 9 }, 5]"},
          {"[[{x: 1}], [NONE]]", path("x"), "9", "[[{ x: 9 }], [{ x: 9 }]]"},
          {"{a: 1, b: 2}", path("[*]"), "0", "{ a: 0, b: 0 }"},
          {"{a: {x: 1}, b: {}}", path("[*].x"), "0", "{ a: { x: 0 }, b: { x: 0 } }"},
          {"{}", path("[*]"), "0", "{  }"},
          {"{}", path("[$a]"), "7", "{ a: 7 }"},
          {"{}", path("[$one]"), "7", "{ \"1\": 7 }"},
          {"{}", path("[$rid]"), "7", "{ \"t:1\": 7 }"},
          {"{}", path("[$none]"), "7", "{ NONE: 7 }"},
          {"[7, 8]", path("[$one]"), "0", "[7, 0]"},
          {"[7, 8]", path("[$minus]"), "0", "[7, 8]"},
          // A fraction or a negative float names no element.
          {"[7, 8]", path("[$fneg]"), "0", "[7, 8]"},
          {"[7, 8]", path("[$fhalf]"), "0", "[7, 8]"},
          {"[7, 8]", path("[$yes]"), "0", "[7, 8]"},
          {"[1, 2, 3, 4]", path("[$r12]"), "0", "[1, 0, 0, 4]"},
          {"[{a: 1}, {a: 2}, {a: 3}]", path("[$r12].a"), "0", "[{ a: 1 }, { a: 0 }, { a: 0 }]"},
          {"NONE", path("a[$r12]"), "0", "{ a: { \"1..3\": 0 } }"},
          // A write that writes nothing leaves the value as it was.
          {"{x: 1}", path("a[*]"), "2", "{ x: 1 }"},
          {"NONE", path("a[*]"), "2", "NONE"},
          {"{x: 1}", path("a[WHERE true]"), "2", "{ x: 1 }"},
          {"{a: {b: 1}}", path("a?.b"), "2", "{ a: { b: 1 } }"},
          {"{a: {b: 1}}", path("a.len()"), "2", "{ a: { b: 1 } }"},
          {"{a: {b: 1}}", path("a.{ b }"), "2", "{ a: { b: 1 } }"},
          {"[1, 2]", path("[*]?"), "2", "[1, 2]"},
      },
      env);
}

TEST(PathWrite, BelowARecordIdBuildsAnObjectInItsPlace) {
  TestEnv env;
  run_writes({
          {"{a: t:1}", path("a.name"), "'x'", "{ a: { name: 'x' } }"},
          {"[t:1, {}]", path("name"), "'x'", "[{ name: 'x' }, { name: 'x' }]"},
          {"t:1", path("name"), "'x'", "{ name: 'x' }"},
          {"{a: t:1}", path("a"), "'x'", "{ a: 'x' }"},
      },
      env);
}

// The part after the condition matters: `.m` reaches both matches of `n >= 2`, `[1]` picks the
// second of them, n = 3, and `[$]` writes nothing.
TEST(PathWrite, Conditions) {
  TestEnv env;
  run_writes({
          {"[{n: 1}, {n: 2}, {n: 3}]", path("[WHERE n >= 2].m"), "true",
           "[{ n: 1 }, { m: true, n: 2 }, { m: true, n: 3 }]"},
          // After a condition a position counts among the matches only.
          {"[{n: 1}, {n: 2}, {n: 3}]", path("[WHERE n >= 2][1].m"), "true", "[{ n: 1 }, { n: 2 }, { m: true, n: 3 }]"},
          {"[{n: 1}, {n: 2}, {n: 3}]", path("[WHERE n >= 2][5].m"), "true", "[{ n: 1 }, { n: 2 }, { n: 3 }]"},
          {"[{n: 1}, {n: 2}, {n: 3}]", path("[WHERE n >= 2]"), "0", "[{ n: 1 }, 0, 0]"},
          {"[{n: 1}, {n: 2}, {n: 3}]", path("[WHERE n >= 2][$]"), "0", "[{ n: 1 }, { n: 2 }, { n: 3 }]"},
          {"[{n: 1}, {n: 2}]", path("[WHERE $boom]"), "0", "error: An error occurred: boom"},
      },
      env);
  // A failing condition in the position form leaves every element as it was.
  Value v = val("[{n: 1}, {n: 2}]");
  env.cancel_at = 2;
  EXPECT_EQ(text(set(v, env, path("[WHERE n > 0][0].m"), Value(1)), v),
            "error: The query was not executed due to a cancelled transaction");
  // The text above was the error, not the value, so an `m` written before the failure would show
  // up only here.
  EXPECT_EQ(v.to_string(), "[{ n: 1 }, { n: 2 }]");
}

TEST(PathWrite, KeyExpressionsRunFromTheLastPart) {
  // The builder evaluates keys right to left and stops at the first part
  // that names none: the failure on the right wins over the stop.
  TestEnv env;
  // `a[*]` alone succeeds on NONE without writing, as a row in Structure shows, so the error can
  // come only from the key behind it.
  Value v = val("NONE");
  EXPECT_EQ(text(set(v, env, path("a[*][$boom]"), Value(1)), v), "error: An error occurred: boom");
  Value w = val("'scalar'");
  EXPECT_EQ(text(set(w, env, path("[$boom]"), Value(1)), w), "error: An error occurred: boom");
}

TEST(PathWrite, FanOutOverManyElements) {
  TestEnv env;
  Array many;
  for (int i = 0; i < 1000; ++i) many.push_back(val("{n: " + std::to_string(i) + "}"));
  Value v(std::move(many));
  ASSERT_TRUE(set(v, env, path("x"), Value(true)));
  for (const Value& e : v.as_array()) ASSERT_EQ(e.as_object().at("x").to_string(), "true");
}

TEST(PathWrite, DeepValues) {
  TestEnv env;
  // The single step `x` has to pass through kDeep arrays to reach the object. The depth is checked
  // as well, so a flattened result fails.
  Value arrays = testing::nest_arrays(testing::kDeep, val("{x: 1}"));
  auto r = set(arrays, env, path("x"), Value(2));
  ASSERT_TRUE(r) << r.error().message();
  auto [depth, leaf] = testing::bottom(arrays);
  EXPECT_EQ(depth, testing::kDeep);
  EXPECT_EQ(leaf->to_string(), "{ x: 2 }");

  // The walk down a long path is a loop, and the missing part is built in one pass.
  Value objects = testing::nest_objects(testing::kDeep, "a", Value());
  // The path is twice as long as the value is deep: the first kDeep fields follow existing objects
  // down to the NONE, and the other kDeep are created below it.
  std::vector<Part> long_path(testing::kDeep * 2, Part{Part::Field{"a"}});
  ASSERT_TRUE(set(objects, env, long_path, Value(8)));
  auto [odepth, oleaf] = testing::bottom(objects);
  EXPECT_EQ(odepth, testing::kDeep * 2);
  EXPECT_EQ(oleaf->to_string(), "8");
}

}  // namespace
}  // namespace engine::sql::path_ops
