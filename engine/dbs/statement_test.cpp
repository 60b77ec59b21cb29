/*
 * Tests the statement dispatcher by parsing one statement from text, evaluating it with no
 * transaction and comparing the result or error as text, and tests `writeable` without evaluating
 * anything. `one` does the parsing for both groups, and `run` builds a fresh context and session
 * on each call, so no name or selection passes from one query to the next.
 */
#include "engine/dbs/statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dbs/executor.h"
#include "engine/syn/query.h"

namespace engine::dbs {
namespace {

// A text that fails to parse or does not hold exactly one statement marks the test as failed, yet
// a NONE value is returned so that the remaining cases still run. `ADD_FAILURE` works here,
// whereas GoogleTest's fatal assertions need a function returning void.
sql::Statement one(std::string_view text) {
  auto q = syn::parse(text);
  if (!q || q->statements.size() != 1) {
    ADD_FAILURE() << text << ": " << (q ? "not one statement" : q.error().message());
    return sql::Statement{sql::Statement::Value{sql::Value()}};
  }
  return std::move(q->statements[0]);
}

// Evaluated without a transaction: none of these reads the store.
std::string run(std::string_view text, const char* ns = "test", const char* db = "test") {
  ctx::Context c = ctx::Context::background();
  c.set_evaluator(evaluator());
  ctx::Session s;
  // A null name leaves that selection unset, which is how the tests reach the missing namespace
  // and database errors.
  if (ns) s.ns = ns;
  if (db) s.db = db;
  auto r = compute(one(text), ctx::Context::freeze(std::move(c)), ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, s), nullptr);
  // Signals come back as errors, so a bare `BREAK` gives the text of its message just as a real
  // failure does.
  return r ? r->to_string() : r.error().message();
}

TEST(Dispatcher, ControlStatements) {
  struct Case {
    const char* query;
    const char* want;
  };
  // `want` is the value's text or the error's message. A `THROW` shows whether a part was
  // evaluated: `LET $access = { THROW 'evaluated' }` is refused for its name, so its value was
  // never reached. The long IF chain runs through an empty string, array and object, a zero
  // duration and NULL, each of them falsy, and ends as NONE for want of an ELSE.
  const Case cases[] = {
      {"IF false THEN 1 END", "NONE"},
      {"IF 0 THEN 1 ELSE 2 END", "2"},
      {"IF '' THEN 1 ELSE IF [] THEN 2 ELSE IF {} THEN 3 ELSE IF 0s THEN 4 ELSE IF NULL THEN 5 END", "NONE"},
      {"IF 'a' THEN 1 ELSE 2 END", "1"},
      {"IF false THEN 1 ELSE IF 1 THEN 2 ELSE 3 END", "2"},
      // Conditions after the first truthy one are never evaluated.
      {"IF true THEN 1 ELSE IF { THROW 'no' } THEN 2 END", "1"},
      {"IF false THEN 1 ELSE IF { THROW 'no' } THEN 2 END", "An error occurred: no"},
      {"IF (RETURN 0) THEN 1 ELSE 2 END", "2"},
      {"IF true { RETURN 5 }", "Return statement has been reached"},
      {"IF true { BREAK }", "Break statement has been reached"},
      {"IF true { LET $a = 1; $a + 1 }", "2"},
      {"IF true { LET $a = 1; LET $a = $a + 2; $a }", "3"},
      {"IF true { 1; LET $a = 1 }", "NONE"},
      {"IF true { LET $a = 1; { LET $a = 7 }; $a }", "1"},
      {"IF true { }", "NONE"},
      {"LET $x = 1", "1"},
      {"LET $x: int = 1", "1"},
      {"LET $x: int = 'a'", "Found 'a' for param $x, but expected a int"},
      {"LET $x: string | int = 1.5", "Found 1.5f for param $x, but expected a string | int"},
      {"LET $x = (RETURN 3)", "3"},
      {"LET $token = 1", "'token' is a protected variable and cannot be set"},
      {"LET $access = { THROW 'evaluated' }", "'access' is a protected variable and cannot be set"},
      {"LET $session = 1", "'session' is a protected variable and cannot be set"},
      {"RETURN 1", "Return statement has been reached"},
      {"THROW 'x'", "An error occurred: x"},
      {"THROW { a: 1 }", "An error occurred: { a: 1 }"},
      {"THROW d'2024-01-02T03:04:05Z'", "An error occurred: 2024-01-02T03:04:05Z"},
      {"THROW (RETURN 'r')", "An error occurred: r"},
      {"BREAK", "Break statement has been reached"},
      {"CONTINUE", "Continue statement has been reached"},
      {"SLEEP 0ns", "NONE"},
      {"SELECT * FROM ONLY 1, 2", "Expected a single result output when using the ONLY keyword"},
      {"CREATE t:1..3", "Can not execute CREATE statement using value 't:1..3'"},
      {"UPDATE (RETURN 1)", "Can not execute UPDATE statement using value '1'"},
      {"UPSERT (RETURN 1)", "Can not execute UPSERT statement using value '1'"},
      {"DELETE (RETURN 1)", "Can not execute DELETE statement using value '1'"},
      {"FOR $x IN [1] { 1 }", "NONE"},
      {"BEGIN",
       "The database encountered unreachable logic: engine/sql/statement:193: Unexpected statement type "
       "encountered: Begin(BeginStatement)"},
      {"USE NS a",
       "The database encountered unreachable logic: engine/sql/statement:193: Unexpected statement type "
       "encountered: Use(UseStatement { ns: Some(\"a\"), db: None })"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.query), c.want) << c.query;
}

TEST(Dispatcher, RefusedStatementsNameThemselves) {
  // Only the shared part of the message is looked for, since what follows it is the debug text of
  // the statement.
  for (const char* q : {"BEGIN", "CANCEL", "COMMIT", "OPTION IMPORT", "USE DB a"})
    EXPECT_NE(run(q).find("Unexpected statement type encountered: "), std::string::npos) << q;
}

// The selection is checked first: a failing target or TIMEOUT is never met.
TEST(Dispatcher, DataStatementsNeedANamespaceThenADatabase) {
  for (const char* q : {"SELECT * FROM (IF true { THROW 'x' }) TIMEOUT 1s",
                        "CREATE (IF true { THROW 'x' }) VERSION (IF true { THROW 'v' })", "UPDATE (IF true { THROW 'x' })",
                        "UPSERT (IF true { THROW 'x' })", "DELETE (IF true { THROW 'x' })",
                        "INSERT (IF true { THROW 'x' })", "RELATE (IF true { THROW 'x' })->e->b:1"}) {
    EXPECT_EQ(run(q, nullptr, nullptr), "Specify a namespace to use") << q;
    EXPECT_EQ(run(q, "test", nullptr), "Specify a database to use") << q;
    // With both names selected the failing part is reached. CREATE is the one query here that
    // begins with C; its VERSION throws 'v' and is met before its target, which throws 'x'.
    EXPECT_EQ(run(q), "An error occurred: " + std::string(q[0] == 'C' ? "v" : "x")) << q;
  }
  EXPECT_EQ(run("ANALYZE INDEX i ON t", nullptr, nullptr), "Specify a namespace to use");
  EXPECT_EQ(run("ANALYZE INDEX i ON t", "test", nullptr), "Specify a database to use");
}

TEST(Writeable, ByKindAndByWhatTheExpressionsHold) {
  struct Case {
    const char* query;
    bool want;
  };
  // The answer depends on what a statement holds as well as on its kind: `SELECT * FROM t` is
  // false, but with `(CREATE u)` in its WHERE it is true. `fn::custom()` is true though no such
  // function is defined here, since the call alone counts.
  const Case cases[] = {
      {"1", false},
      {"[1, { a: (SELECT * FROM t) }]", false},
      {"[1, { a: (CREATE t) }]", true},
      {"(UPSERT t)", true},
      {"1 + (DELETE t)", true},
      {"<string> (RELATE a:1->e->b:1)", true},
      {"fn::custom()", true},
      {"string::len((INSERT INTO t {}))", true},
      {"string::len('a')", false},
      {"{ 1; 2 }", false},
      {"{ 1; CREATE t }", true},
      {"a.b[WHERE (DEFINE NAMESPACE n)]", true},
      {"LET $x = 1", false},
      {"LET $x = (UPDATE t)", true},
      {"RETURN (REMOVE NAMESPACE n)", true},
      {"RETURN 1", false},
      {"IF true THEN 1 ELSE 2 END", false},
      {"IF (CREATE t) THEN 1 END", true},
      {"IF true THEN 1 ELSE (CREATE t) END", true},
      {"FOR $x IN [1] { 1 }", false},
      {"FOR $x IN [1] { CREATE t }", true},
      {"SELECT * FROM t", false},
      {"SELECT * FROM t WHERE (CREATE u)", true},
      {"SELECT (CREATE u) AS x FROM t", true},
      {"CREATE t", true},
      {"DEFINE NAMESPACE n", true},
      {"REMOVE NAMESPACE n", true},
      {"INFO FOR DB", false},
      {"SLEEP 1s", false},
      {"THROW (CREATE t)", false},
      {"USE NS a", false},
      {"BEGIN", false},
  };
  for (const Case& c : cases) EXPECT_EQ(writeable(one(c.query)), c.want) << c.query;
}

TEST(Writeable, DeepValuesDoNotExhaustTheStack) {
  // Each turn moves the value so far into a new array, making 200000 further levels. A walk that
  // used a stack frame for each level would be likely to overflow. `v` is destroyed at the end of
  // the test, so its destructor has to cope with the same depth.
  sql::Value v = sql::Value(sql::Array{});
  for (int i = 0; i < 200000; ++i) {
    sql::Array a;
    a.push_back(std::move(v));
    v = sql::Value(std::move(a));
  }
  EXPECT_FALSE(writeable(v));
}

}  // namespace
}  // namespace engine::dbs
