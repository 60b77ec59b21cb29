/*
 * Checks the evaluator as a whole: the result for the different kinds of value, the path of a
 * RETURN, the depth budget, and that evaluation leaves its input alone. Values are parsed from
 * text and run in a test Env, whose options the depth test changes between runs.
 */
#include "engine/eval/compute.h"

#include <gtest/gtest.h>

#include "engine/eval/eval_test_util.h"

namespace engine::eval {
namespace {

using testing::Env;
using testing::text;
using testing::val;

// The failing function calls in the table act as probes. Inside a closure or a model's arguments
// the call must not run, so no "called" error may appear; in the array it must run and end the
// evaluation.
TEST(Compute, EachKindByTable) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      // Data evaluates to an equal copy.
      {"NONE", "NONE"},
      {"NULL", "NULL"},
      {"true", "true"},
      {"1.5dec", "1.5dec"},
      {"'a'", "'a'"},
      {"1h30m", "1h30m"},
      {"d'2024-01-02T03:04:05Z'", "d'2024-01-02T03:04:05Z'"},
      {"u'0190d0a2-7c8e-7d2b-8000-000000000000'", "u'0190d0a2-7c8e-7d2b-8000-000000000000'"},
      {"/a+b/", "/a+b/"},
      {"|person:1..3|", "|person:1..3|"},
      {"|$x: int| $x + fn::fail()", "|$x: int| $x + fn::fail()"},
      {"(1, 2)", "(1, 2)"},
      // Constants.
      {"math::PI", "3.141592653589793f"},
      {"math::NEG_INF", "-1e999f"},
      {"time::EPOCH", "d'1970-01-01T00:00:00Z'"},
      // Casts end a RETURN and convert what it carried.
      {"<int> '5'", "5"},
      {"<int> { RETURN '5' }", "5"},
      {"<int> 'x'", "error: Expected a int but cannot convert 'x' into a int"},
      // Models never run, whatever their arguments.
      {"ml::sum<1.0.0>(fn::fail())",
       "error: Problem with machine learning computation. Machine learning computation is not enabled."},
      // Composite values evaluate their members in order.
      {"[1, { RETURN 2 }, NONE]", "[1, 2, NONE]"},
      {"{ b: { RETURN 2 }, a: 1 }", "{ a: 1, b: 2 }"},
      {"[1, fn::fail(), { RETURN 2 }]", "error: An error occurred: called"},
      // What computes deep inside data still computes; record ids of plain
      // keys are data.
      {"{ a: [1, ['x', { b: { RETURN 3 } }]], c: t:1 }", "{ a: [1, ['x', { b: 3 }]], c: t:1 }"},
      {"[t:1, t:[1, { a: 2 }], t:⟨a b⟩]", "[t:1, t:[1, { a: 2 }], t:⟨a b⟩]"},
      {"(RETURN 1)", "1"},
      {"fn::ok(1)", "'called fn::ok(1)'"},
  };
  for (const Case& c : cases) {
    Env env;
    EXPECT_EQ(env.show(c.in), c.want) << c.in;
  }
}

// The same block is run through both entry points. compute hands the RETURN out as an error
// carrying 5, and compute_catch_return turns it into the plain value 5. The fn::fail() after the
// RETURN is never reached, or its error would show instead.
TEST(Compute, ReturnLeavesComputeAndStopsAtTheBoundary) {
  Env env;
  const sql::Value block = val("{ 1; RETURN 5; fn::fail() }");
  auto r = compute(block, env.ctx, env.opt, nullptr);
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().is(err::Kind::Return));
  EXPECT_EQ(returned_value(r.error()).to_string(), "5");
  EXPECT_EQ(text(compute_catch_return(block, env.ctx, env.opt, nullptr)), "5");
}

TEST(Compute, DepthBudgetBoundsNestingNotCount) {
  Env env;
  const std::string depth_error = "error: Reached excessive computation depth due to functions, subqueries, or futures";
  // With no budget even a plain number fails, since data takes a unit as well.
  env.opt.dive = 0;
  EXPECT_EQ(env.show("1"), depth_error);

  // n nested arrays around a number take n + 1 units.
  std::string nested = "1";
  for (int i = 0; i < 5; ++i) nested = "[" + nested + "]";
  // Five arrays and the number take six units. With five, the innermost array has one unit left
  // and the number inside it has none.
  env.opt.dive = 6;
  EXPECT_EQ(env.show(nested), "[[[[[1]]]]]");
  env.opt.dive = 5;
  EXPECT_EQ(env.show(nested), depth_error);

  // Siblings give their unit back.
  std::string wide = "[";
  for (int i = 0; i < 1000; ++i) wide += (i ? ", " : "") + std::to_string(i);
  wide += "]";
  // The array takes one unit and each number the other. The budget is lowered in a copy of the
  // options for the level below, so a thousand siblings cost no more than one.
  env.opt.dive = 2;
  EXPECT_TRUE(env.run(wide)) << "an array of numbers needs two units";
}

// The same parsed value is evaluated twice. The key generator must stay a generator in the input;
// were its first result stored there, both evaluations would give the same key.
TEST(Compute, LeavesTheInputAndGivesIndependentResults) {
  Env env;
  const sql::Value v = val("[person:rand(), $x]");
  const std::string before = v.to_string();
  auto a = compute(v, env.ctx, env.opt, nullptr);
  auto b = compute(v, env.ctx, env.opt, nullptr);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(v.to_string(), before);
  EXPECT_NE(a->to_string(), b->to_string()) << "a generated key is new on each evaluation";
}

}  // namespace
}  // namespace engine::eval
