/*
 * Runs queries through a test engine under different sessions and compares the printed lines. The
 * cases fix the order of errors in a stored function call: database selection, then permission,
 * then argument count and evaluation.
 */
#include "engine/dbs/stored_function.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/ds/ds_test_env.h"
#include "engine/sql/statement/auth.h"
#include "engine/syn/expr.h"

namespace engine::dbs {
namespace {

using ds::fixture::Engine;
using ds::fixture::Lines;

// Copies the base session and replaces only its auth, so namespace and database stay selected.
// Roles default to none.
ctx::Session as(const ctx::Session& base, sql::Level level, std::vector<sql::Role> roles = {}) {
  ctx::Session s = base;
  s.auth = std::make_shared<const sql::Auth>(sql::Auth{sql::Actor{sql::Resource{"", {}, std::move(level)}, roles}});
  return s;
}

// Who may run a function is decided before its arguments are counted or
// evaluated; the condition is evaluated in the caller's context.
TEST(StoredFunction, PermissionsOfTheSession) {
  Engine e;
  ASSERT_TRUE(e.ds);
  e.run(
      "DEFINE FUNCTION fn::closed($a: int) { 'ran' } PERMISSIONS NONE;"
      "DEFINE FUNCTION fn::open() { 'ran' } PERMISSIONS FULL;"
      "DEFINE FUNCTION fn::when() { 'ran' } PERMISSIONS WHERE $ok");
  ctx::Session user = as(e.session, sql::Level{sql::Level::Record{"test", "test", "user:ann"}});
  user.rd = std::make_shared<const sql::Value>(*syn::value("user:ann"));
  const ctx::Session owner = as(e.session, sql::Level{sql::Level::Root{}}, {sql::Role::Owner});
  const std::string refused = "error: You don't have permission to run the fn::closed function";
  // The second and third cases have wrong argument counts, and the third also calls the undefined
  // fn::nope; both must still give the permission error. In the $ok cases LET sets the variable in
  // the caller, and 0 counts as false. The owner runs fn::closed despite PERMISSIONS NONE.
  struct Case {
    const ctx::Session* who;
    const char* query;
    Lines want;
  } cases[] = {
      {&user, "RETURN fn::closed(1)", {refused}},
      {&user, "RETURN fn::closed()", {refused}},
      {&user, "RETURN fn::closed(fn::nope(), 2)", {refused}},
      {&user, "RETURN fn::open()", {"'ran'"}},
      {&user, "LET $ok = true; RETURN fn::when()", {"NONE", "'ran'"}},
      {&user, "LET $ok = 0; RETURN fn::when()", {"NONE", "error: You don't have permission to run the fn::when function"}},
      {&owner, "RETURN fn::closed(1)", {"'ran'"}},
  };
  for (const Case& c : cases) EXPECT_EQ(e.run(c.query, c.who), c.want) << c.query;
}

// fn::f is never defined, so these messages show that the selection is checked before the lookup.
// With both parts missing, the namespace is reported first.
TEST(StoredFunction, NeedsASelectedDatabase) {
  Engine e;
  ASSERT_TRUE(e.ds);
  ctx::Session none = e.session;
  none.ns.reset();
  none.db.reset();
  ctx::Session no_db = e.session;
  no_db.db.reset();
  EXPECT_EQ(e.run("RETURN fn::f()", &none), Lines{"error: Specify a namespace to use"});
  EXPECT_EQ(e.run("RETURN fn::f()", &no_db), Lines{"error: Specify a database to use"});
}

}  // namespace
}  // namespace engine::dbs
