/*
 * Checks how a parameter name is resolved: the document for $this and $self, then context
 * bindings, then the defined parameters with their permissions. Env stands in for the query
 * context and its evaluator, whose check_perms flag turns permission checks on. Tests that pass
 * true to let, or go through prepare_statement_options, bind data that must come back unevaluated.
 */
#include <gtest/gtest.h>

#include "engine/eval/eval_test_util.h"

namespace engine::eval {
namespace {

using testing::Env;
using testing::val;

TEST(Param, ThisAndSelfAreTheDocumentOnly) {
  Env env;
  // This binding is there to be ignored: $this without a document must give NONE, not 'bound'.
  env.let("this", "'bound'");
  const Doc doc{val("{ name: 'Ann', n: 1 + 1 }"), std::nullopt};
  EXPECT_EQ(env.show("$this"), "NONE") << "the context is not consulted for $this";
  EXPECT_EQ(env.show("$self"), "NONE");
  // The document is computed on the way out, so n is 2, and the keys print in sorted order
  // whatever order they were written in.
  EXPECT_EQ(env.show("$this", &doc), "{ n: 2, name: 'Ann' }");
  EXPECT_EQ(env.show("$self.name", &doc), "'Ann'");
}

TEST(Param, ContextBindingsAndTheCatalogue) {
  struct Case {
    const char* what;
    std::function<void(Env&)> setup;
    const char* in;
    const char* want;
  };
  using P = sql::Permission;
  // Shared by two cases below: it holds when $secret is 1 and fails when it is 2.
  const P where{P::Specific{val("$secret = 1")}};
  // The missing namespace or database is reported only for a name with no binding, as the
  // selection is checked after the context and before the catalogue.
  const Case cases[] = {
      {"a LET value is evaluated again for the reader", [](Env& e) { e.let("x", "1 + 2"); }, "$x", "3"},
      {"the nearest binding wins", [](Env& e) { e.let("x", "1"); e.let("x", "2"); }, "$x", "2"},
      {"a LET shadows a defined parameter",
       [](Env& e) { e.define("x", "'defined'"); e.let("x", "'let'"); }, "$x", "'let'"},
      {"a bound variable is data: an expression in it stays as it is",
       [](Env& e) { e.let("x", "1 + fn::fail()", true); }, "$x", "1 + fn::fail()"},
      {"a bound path or future stays as it is",
       [](Env& e) { e.let("x", "[a.b, <future> { fn::fail() }]", true); }, "$x", "[a.b, <future> { fn::fail() }]"},
      {"unknown with a database selected", [](Env&) {}, "$nowhere", "NONE"},
      {"no namespace", [](Env& e) { e.opt.ns.reset(); }, "$nowhere", "error: Specify a namespace to use"},
      {"no database", [](Env& e) { e.opt.db.reset(); }, "$nowhere", "error: Specify a database to use"},
      {"a defined value is evaluated", [](Env& e) { e.define("x", "1 + 1"); }, "$x", "2"},
      {"PERMISSIONS NONE when checked",
       [](Env& e) { e.define("x", "1", P{P::None{}}); e.evaluator->check_perms = true; }, "$x",
       "error: You don't have permission to view the $x parameter"},
      {"PERMISSIONS NONE when not checked", [](Env& e) { e.define("x", "1", P{P::None{}}); }, "$x", "1"},
      {"a condition may read what the user could not",
       [&](Env& e) {
         // $secret is closed to the user, yet the condition on x reads it, because conditions are
         // evaluated with permissions off. It finds 1 = 1, so x is shown.
         e.define("secret", "1", P{P::None{}});
         e.define("x", "'open'", where);
         e.evaluator->check_perms = true;
       },
       "$x", "'open'"},
      {"a condition that is not truthy",
       [&](Env& e) {
         // Here the condition is 2 = 1, so the reader gets the permission error for x, not one for
         // $secret.
         e.define("secret", "2", P{P::None{}});
         e.define("x", "'open'", where);
         e.evaluator->check_perms = true;
       },
       "$x", "error: You don't have permission to view the $x parameter"},
      {"a condition that fails",
       [](Env& e) {
         // A condition that raises an error passes on that error instead of the permission
         // message.
         e.define("x", "1", P{P::Specific{val("fn::fail()")}});
         e.evaluator->check_perms = true;
       },
       "$x", "error: An error occurred: called"},
  };
  for (const Case& c : cases) {
    Env env;
    c.setup(env);
    EXPECT_EQ(env.show(c.in), c.want) << c.what;
  }
}

// The isolated fork hides the caller's x, so the lookup goes on to the defined parameter; session
// is still found through the fork.
TEST(Param, AFunctionContextSeesOnlyTheSessionNamesOfItsCaller) {
  Env env;
  env.let("x", "'caller'");
  env.let("session", "'s'");
  env.define("x", "'defined'");
  env.ctx = ctx::Context::freeze(ctx::Context::fork_isolated(env.ctx));
  EXPECT_EQ(env.show("$x"), "'defined'");
  EXPECT_EQ(env.show("$session"), "'s'");
}

TEST(Param, QueryVariablesAreData) {
  Env env;
  ctx::Context c = ctx::Context::child(env.ctx);
  ctx::Variables vars;
  vars.emplace("x", val("1 + fn::fail()"));
  // Binds the client's variables as data; an assertion, since the checks below mean nothing if it
  // fails.
  ASSERT_TRUE(ctx::prepare_statement_options(c, &vars));
  env.ctx = ctx::Context::freeze(std::move(c));
  EXPECT_EQ(env.show("$x"), "1 + fn::fail()");
  // Matching text alone would not show that fn::fail stayed uncalled, so the evaluator's call
  // count is checked too.
  EXPECT_EQ(env.evaluator->calls, 0) << "nothing a client sends runs";
}

}  // namespace
}  // namespace engine::eval
