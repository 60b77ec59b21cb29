/*
 * Runs parsed expressions through Datastore::compute and Datastore::evaluate on a new engine for
 * each test, and compares what comes back as text. Successes and failures share one string form,
 * failures starting with "error: ", so one comparison covers both. Where writes matter, a query
 * through the engine then reads table t to show what was really committed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/ds/ds_test_env.h"
#include "engine/sql/statement/auth.h"
#include "engine/syn/expr.h"

namespace engine::ds {
namespace {

using fixture::Engine;
using fixture::Lines;

// Text that does not parse fails the test but still yields a default value, so the caller goes on.
sql::Value parsed(const std::string& text) {
  auto v = syn::value(text);
  EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error().message());
  return v ? std::move(*v) : sql::Value();
}

std::string text(const Result<sql::Value>& r) {
  return r ? fixture::value_text(*r) : "error: " + r.error().message();
}

TEST(Compute, WritesPersistOnlyWhenTheComputationSucceeds) {
  Engine e;
  // The cases share one engine and run in order, so `stored` builds up. t:2 never shows because
  // the THROW after its CREATE cancels the transaction, while t:3 stays although its block returns
  // 5. The last case reads both surviving records.
  struct Case {
    std::string value;
    std::string result;
    Lines stored;  // SELECT VALUE id FROM t afterwards
  } cases[] = {
      {"1 + 2", "3", {"[]"}},
      {"(CREATE t:1)", "[{ id: t:1 }]", {"[t:1]"}},
      {"{ CREATE t:2; THROW 'no' }", "error: An error occurred: no", {"[t:1]"}},
      {"{ CREATE t:3; RETURN 5; }", "5", {"[t:1, t:3]"}},
      {"(SELECT VALUE id FROM t)", "[t:1, t:3]", {"[t:1, t:3]"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(e.ds->compute(parsed(c.value), e.session, nullptr)), c.result) << c.value;
    EXPECT_EQ(e.run("SELECT VALUE id FROM t"), c.stored) << c.value;
  }
}

TEST(Compute, ProtectedVariableNamesAreComparedExactly) {
  Engine e;
  ctx::Variables upper{{"Auth", sql::Value(7)}};
  EXPECT_EQ(text(e.ds->compute(parsed("$Auth + 1"), e.session, &upper)), "8");
  // The expression uses no variable, so the error comes from passing the name at all, not from
  // reading it.
  for (const char* name : {"auth", "access", "token", "session"}) {
    ctx::Variables vars{{name, sql::Value(7)}};
    EXPECT_EQ(text(e.ds->compute(parsed("1"), e.session, &vars)),
              std::string("error: '") + name + "' is a protected variable and cannot be set");
    EXPECT_EQ(text(e.ds->evaluate(parsed("1"), e.session, &vars)),
              std::string("error: '") + name + "' is a protected variable and cannot be set");
  }
}

TEST(Compute, OnlyEvaluateServesAnonymousCallersWhenGuestsAreRefused) {
  Engine e;
  // The engine's session carries no auth and so counts as anonymous. compute checks for that once
  // auth is enabled; evaluate checks the expiry only.
  e.ds->set_auth_enabled(true);
  const sql::Value v = parsed("1 + 1");
  EXPECT_EQ(text(e.ds->compute(v, e.session, nullptr)),
            "error: IAM error: Not enough permissions to perform this action");
  EXPECT_EQ(text(e.ds->evaluate(v, e.session, nullptr)), "2");

  // The same expression passes once the session has an actor at root level.
  ctx::Session root = e.session;
  root.auth = std::make_shared<const sql::Auth>(
      sql::Auth{sql::Actor{sql::Resource{"root", {}, sql::Level{sql::Level::Root{}}}, {sql::Role::Owner}}});
  EXPECT_EQ(text(e.ds->compute(v, root, nullptr)), "2");
}

TEST(Compute, AnExpiredSessionIsRefusedFirst) {
  Engine e;
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  ctx::Session s = e.session;
  s.exp = now - 1;
  // A protected name that would fail by itself: getting the expiry error instead shows that the
  // session is checked before the variables.
  ctx::Variables bad{{"auth", sql::Value(1)}};
  EXPECT_EQ(text(e.ds->compute(parsed("(CREATE t:9)"), s, &bad)), "error: The session has expired");
  EXPECT_EQ(text(e.ds->evaluate(parsed("(CREATE t:9)"), s, &bad)), "error: The session has expired");
  s.exp = now + 60;
  EXPECT_EQ(text(e.ds->compute(parsed("1"), s, nullptr)), "1");
  // Neither refused CREATE left t:9 behind.
  EXPECT_EQ(e.run("SELECT VALUE id FROM t"), (Lines{"[]"}));
}

}  // namespace
}  // namespace engine::ds
