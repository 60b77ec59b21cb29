/*
 * Runs the three compound assignments against parsed records and compares the printed outcome. The
 * first test is a table: one record and operand go through all three operators, and a failure is
 * folded into text so that results and errors share the same columns. The second applies several
 * operators in turn to one value, so its later expectations contain the earlier writes. The record
 * its path links to comes from the test environment.
 */
#include <gtest/gtest.h>

#include "engine/sql/path_test_env.h"

namespace engine::sql::path_ops {
namespace {

using testing::path;
using testing::TestEnv;
using testing::text;
using testing::val;

using Op = Result<void> (*)(Value&, PathEnv&, Path, Value);

TEST(PathCompoundAssignment, ByKinds) {
  // The three result cells hold the printed field or the whole error text; NONE stands for a field
  // that is absent or holds NONE.
  struct Case {
    const char* record;
    const char* operand;
    const char* inc;
    const char* dec;
    const char* ext;
  };
  // The field f after "+=", "-=" and "+?=" with the operand.
  const Case cases[] = {
      {"{}", "5", "5", "-5", "[5]"},
      {"{}", "[1, 1, 2]", "[1, 1, 2]", "NONE", "[1, 1, 2]"},
      {"{}", "'x'", "['x']", "NONE", "['x']"},
      {"{}", "NONE", "[NONE]", "NONE", "[NONE]"},
      {"{}", "1.5", "1.5f", "-1.5f", "[1.5f]"},
      {"{f: NULL}", "1", "NULL", "NULL", "NULL"},
      {"{f: 'a'}", "1", "'a'", "'a'", "'a'"},
      {"{f: true}", "1", "true", "true", "true"},
      {"{f: {a: 1}}", "1", "{ a: 1 }", "{ a: 1 }", "{ a: 1 }"},
      {"{f: 1}", "2.5", "3.5f", "-1.5f", "1"},
      {"{f: 1}", "'2'", "1", "1", "1"},
      {"{f: 1}", "2dec", "3dec", "-1dec", "1"},
      {"{f: 1.5dec}", "0.25", "1.75dec", "1.25dec", "1.5dec"},
      {"{f: 1}", "[2]", "1", "1", "1"},
      {"{f: [1, 2, 2, 3]}", "2", "[1, 2, 2, 3, 2]", "[1, 2, 3]", "[1, 2, 3]"},
      {"{f: [1, 2, 2, 3]}", "[2, 2, 4]", "[1, 2, 2, 3, 2, 2, 4]", "[1, 3]", "[1, 2, 3, 4]"},
      {"{f: [1, 2, 2]}", "3", "[1, 2, 2, 3]", "[1, 2, 2]", "[1, 2, 3]"},
      {"{f: [1, 2, 2]}", "[3, 1]", "[1, 2, 2, 3, 1]", "[2, 2]", "[1, 2, 3]"},
      {"{f: [1]}", "[2, 3]", "[1, 2, 3]", "[1]", "[1, 2, 3]"},
      {"{f: [1]}", "2", "[1, 2]", "[1]", "[1, 2]"},
      {"{f: [1]}", "1.0", "[1, 1f]", "[]", "[1]"},
      // Integers never wrap; the operator's error instead.
      {"{f: 9223372036854775807}", "1", "error: Cannot perform addition with '9223372036854775807' and '1'",
       "9223372036854775806", "9223372036854775807"},
      {"{f: -9223372036854775807}", "2", "-9223372036854775805",
       "error: Cannot perform subtraction with '-9223372036854775807' and '2'", "-9223372036854775807"},
      {"{}", "-9223372036854775808", "-9223372036854775808",
       "error: Cannot perform subtraction with '0' and '-9223372036854775808'", "[-9223372036854775808]"},
  };
  const std::pair<const char*, Op> ops[] = {{"+=", increment}, {"-=", decrement}, {"+?=", extend}};
  for (const auto& c : cases) {
    // In the order of ops, since the index i pairs them.
    const char* want[] = {c.inc, c.dec, c.ext};
    for (std::size_t i = 0; i < 3; ++i) {
      // A fresh environment and value for each operator, or the second would start from what the
      // first wrote.
      TestEnv env;
      Value v = val(c.record);
      auto r = ops[i].second(v, env, path("f"), val(c.operand));
      const Value f = v.as_object().count("f") ? v.as_object().at("f") : Value();
      EXPECT_EQ(r ? f.to_string() : "error: " + r.error().message(), want[i])
          << c.record << " " << ops[i].first << " " << c.operand;
      if (!r) {
        // Compares the whole record, so an object or field left behind by a failed write would
        // show as well.
        EXPECT_EQ(v.to_string(), val(c.record).to_string()) << "a failure writes nothing";
      }
    }
  }
}

TEST(PathCompoundAssignment, ReadsAndWritesAlongThePath) {
  TestEnv env;
  env.records["t:1"] = val("{n: 5}");
  Value v = val("{a: [{n: 1}, {n: 2}], link: t:1}");
  // a[1].n goes from 2 to 12. b does not exist, so the next line builds it and stores 0 - 1 in c;
  // tags is missing too and takes the operand with both its 'x'.
  ASSERT_TRUE(increment(v, env, path("a[1].n"), Value(10)));
  ASSERT_TRUE(decrement(v, env, path("b.c"), Value(1)));
  ASSERT_TRUE(extend(v, env, path("a[0].tags"), val("['x', 'x']")));
  EXPECT_EQ(v.to_string(), "{ a: [{ n: 1, tags: ['x', 'x'] }, { n: 12 }], b: { c: -1 }, link: t:1 }");
  // The read follows the link; the write puts an object in the link's place.
  EXPECT_EQ(text(increment(v, env, path("link.n"), Value(1)), v),
            "{ a: [{ n: 1, tags: ['x', 'x'] }, { n: 12 }], b: { c: -1 }, link: { n: 6 } }");
  // A failed read writes nothing.
  Value w = val("{a: [1]}");
  // The condition is evaluated during the get in apply, so decide and set are not reached.
  EXPECT_EQ(text(increment(w, env, path("a[WHERE $boom]"), Value(1)), w), "error: An error occurred: boom");
}

}  // namespace
}  // namespace engine::sql::path_ops
