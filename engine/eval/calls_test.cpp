/*
 * Evaluates subqueries, futures and calls from their text and compares the printed outcome. The
 * table-driven cases build a new Env per row, so bindings, options and the evaluator's call
 * counter do not leak between rows. Where it matters whether a RETURN was caught or is still
 * travelling as an error, the tests call compute directly and look at the result itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/eval/eval_test_util.h"

namespace engine::eval {
namespace {

using testing::Env;
using testing::val;

TEST(Subquery, ParentIsTheDocumentWhereTheSubqueryStands) {
  struct Case {
    const char* what;
    bool with_doc;
    bool outer_parent;
    const char* want;
  };
  const Case cases[] = {
      {"a document binds $parent", true, false, "{ parent: { age: 30 } }"},
      {"the nearest document wins", true, true, "{ parent: { age: 30 } }"},
      {"without a document $parent is looked up further out", false, true, "{ parent: 'outer' }"},
      {"without a document nothing is bound", false, false, "{ parent: NONE }"},
  };
  for (const Case& c : cases) {
    Env env;
    if (c.outer_parent) env.let("parent", "'outer'");
    const Doc doc{val("{ age: 30 }"), std::nullopt};
    // A null document pointer means there is no current document. In the second row both sources
    // exist and the document's 30 hides 'outer'; in the third only 'outer' is left to find.
    EXPECT_EQ(env.show("(SELECT * FROM person WHERE age > $parent.age)", c.with_doc ? &doc : nullptr), c.want)
        << c.what;
    EXPECT_EQ(env.ctx->value("parent") ? env.ctx->value("parent")->to_string() : "unbound",
              c.outer_parent ? "'outer'" : "unbound")
        << "the caller's bindings are as they were";
  }
}

TEST(Subquery, ReturnIsTheSubquerysValue) {
  Env env;
  EXPECT_EQ(env.show("(RETURN 1)"), "1");
  auto r = compute(val("(RETURN 1)"), env.ctx, env.opt, nullptr);
  ASSERT_TRUE(r) << "the subquery catches its own RETURN";
  EXPECT_EQ(r->to_string(), "1");
  EXPECT_EQ(env.show("({ RETURN 2 })"), "2");
}

TEST(Future, RunsOnlyWhenFuturesAreOn) {
  struct Case {
    ctx::Futures mode;
    const char* want;
    int calls;
  };
  const Case cases[] = {
      {ctx::Futures::Disabled, "<future> { fn::fail() }", 0},
      {ctx::Futures::Never, "<future> { fn::fail() }", 0},
      {ctx::Futures::Enabled, "error: An error occurred: called", 2},
  };
  for (const Case& c : cases) {
    Env env;
    env.opt.futures = c.mode;
    EXPECT_EQ(env.show("<future> { fn::fail() }"), c.want) << int(c.mode);
    EXPECT_EQ(env.evaluator->calls, c.calls) << "the block runs only when futures are on";
  }
  Env env;
  env.opt.futures = ctx::Futures::Enabled;
  // The signal arrives as an error, so the 3 has to be taken out of it with returned_value.
  auto r = compute(val("<future> { RETURN 3 }"), env.ctx, env.opt, nullptr);
  ASSERT_FALSE(r) << "a RETURN leaves a future for the boundary";
  EXPECT_EQ(returned_value(r.error()).to_string(), "3");
}

TEST(Calls, WithoutAnEvaluator) {
  Env env;
  // This replaces the context with a bare one in which no evaluator was set.
  env.ctx = ctx::Context::freeze(ctx::Context::background());
  for (const char* in : {"{ 1 }", "fn::x()", "(SELECT * FROM t)"})
    EXPECT_THAT(env.show(in), ::testing::HasSubstr("No evaluator in the context")) << in;
  EXPECT_EQ(env.show("(1 + 1)"), "2") << "a value subquery needs none";
}

}  // namespace
}  // namespace engine::eval
