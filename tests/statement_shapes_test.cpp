// Which texts the twin checks compare: a nested statement that reads by a
// condition leaves its rows in no fixed order, which is compared only where
// the text reads them as a multiset.
#include "tests/statement_shapes.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/syn/query.h"

namespace {

TEST(StatementShapes, NestedConditionedReadsAreFixedOnlyWhereTheirOrderCannotTell) {
  struct Case {
    const char* text;
    bool fixed;
  } cases[] = {
      // A SELECT of the query's own: its rows held as a multiset.
      {"SELECT VALUE id FROM y WHERE v > 0", true},
      // Read as a multiset where it stands.
      {"RETURN (SELECT VALUE id FROM y WHERE v > 0)", true},
      {"RETURN count((SELECT VALUE id FROM y WHERE v > 0))", true},
      {"RETURN array::len((SELECT VALUE id FROM y WHERE v > 0))", true},
      {"RETURN y:1 IN (SELECT VALUE id FROM y WHERE v > 0)", true},
      {"RETURN (SELECT VALUE id FROM y WHERE v > 0) CONTAINS y:1", true},
      {"RETURN [y:1, y:2] ALLINSIDE (SELECT VALUE id FROM y WHERE v > 0)", true},
      {"SELECT VALUE id FROM t WHERE id IN (SELECT VALUE id FROM y WHERE v > 0)", true},
      {"SELECT count((SELECT VALUE id FROM y WHERE v > $parent.id)) AS n FROM t", true},
      {"RETURN count((SELECT VALUE id FROM (SELECT * FROM y WHERE v > 0) WHERE v < 9))", true},
      {"UPDATE t SET n = count((SELECT * FROM y WHERE v > 0))", true},
      // Its order tells: an element taken by place, a text joined.
      {"RETURN (SELECT VALUE id FROM y WHERE v > 0)[0]", false},
      {"RETURN array::join((SELECT VALUE v FROM y WHERE v > 0), ',')", false},
      {"RETURN (SELECT VALUE id FROM y WHERE v > 0) = [y:1, y:2]", false},
      {"RETURN y:1 IN (SELECT VALUE id FROM y WHERE v > 0)[0]", false},
      {"SELECT (SELECT VALUE id FROM y WHERE v > 0) AS ids FROM t", false},
      // It chooses or gathers by that order, or changes what it reads.
      {"RETURN count((SELECT VALUE id FROM y WHERE v > 0 LIMIT 2))", false},
      {"RETURN count((SELECT VALUE id FROM y WHERE v > 0 START 1))", false},
      {"RETURN (SELECT math::sum(v) AS s FROM y WHERE v > 0 GROUP ALL)", false},
      {"RETURN count((SELECT VALUE (UPDATE $parent.id SET w = 1) FROM y WHERE v > 0))", false},
      // Settled outside, but what each of its rows holds is not.
      {"RETURN count((SELECT VALUE (SELECT VALUE id FROM z WHERE u > 0)[0] FROM y WHERE v > 0))", false},
      // Other statements reading by a condition stay open.
      {"RETURN count((DELETE y WHERE v > 0 RETURN BEFORE))", false},
  };
  for (const Case& c : cases) {
    auto q = engine::syn::parse(c.text);
    ASSERT_TRUE(q) << c.text << ": " << q.error().message();
    const statement_shapes::Shape s = statement_shapes::shape_of(*q);
    EXPECT_EQ(s.fixed, c.fixed) << c.text << (s.fixed ? "" : ": " + s.why);
  }
}

// A background build's timing: from the commit of the statement that
// starts it, what the build decides is marked timed, and no more. Each
// answer is a letter: T timed, . compared; * where the answers cannot be
// told apart by statement and one of them is timed.
TEST(StatementShapes, WhatABackgroundBuildsTimingDecidesIsMarkedTimed) {
  constexpr const char* kFullText = "DEFINE INDEX f ON t FIELDS x SEARCH ANALYZER a BM25 CONCURRENTLY; ";
  constexpr const char* kUnique = "DEFINE INDEX u ON t FIELDS v UNIQUE CONCURRENTLY; ";
  constexpr const char* kPlain = "DEFINE INDEX p ON t FIELDS v CONCURRENTLY; ";
  constexpr const char* kVector = "DEFINE INDEX h ON t FIELDS v HNSW DIMENSION 3 CONCURRENTLY; ";
  struct Case {
    std::string text;
    const char* timed;
    bool holds;
  } cases[] = {
      // No build: nothing timed.
      {"SELECT * FROM t WHERE x @@ 'y'; INFO FOR INDEX f ON t; CREATE t:1 SET v = 1", "...", false},
      // A match and the build's INFO after it, not before; other reads and
      // a write a full-text index never refuses stay compared.
      {std::string("SELECT * FROM t WHERE x @@ 'y'; INFO FOR INDEX f ON t; ") + kFullText +
           "SELECT * FROM t WHERE x @@ 'y'; RETURN (SELECT VALUE id FROM t WHERE x @@ 'y'); SELECT * FROM t; "
           "INFO FOR INDEX f ON t; INFO FOR INDEX g ON t; CREATE t:2 SET x = 'y'; SELECT * FROM t",
       "...TT.T...", false},
      // Not before the statement holding it commits: the rest of its
      // statement or block, then the build.
      {std::string("BEGIN; ") + kFullText + "SELECT * FROM t WHERE x @@ 'y'; COMMIT; SELECT * FROM t WHERE x @@ 'y'",
       "..T", false},
      // A block that meets it is timed whole; one that also writes times
      // the rest of the text and what it leaves.
      {std::string(kFullText) + "BEGIN; SELECT * FROM t; SELECT * FROM t WHERE x @@ 'y'; COMMIT; RETURN 1",
       ".TT.", false},
      {std::string(kFullText) + "BEGIN; CREATE s:1; SELECT * FROM t WHERE x @@ 'y'; COMMIT; RETURN 1", ".TTT", true},
      // A parameter set from it carries it on.
      {std::string(kFullText) + "LET $m = (SELECT * FROM t WHERE x @@ 'y'); RETURN 1", ".TT", true},
      // A write meets a unique build: it and everything after.
      {std::string("CREATE t:1 SET v = 1; ") + kUnique + "SELECT * FROM t; CREATE t:2 SET v = 1; SELECT * FROM t",
       "...TT", true},
      {std::string(kPlain) + "CREATE t:1 SET v = 1; SELECT * FROM t WHERE v = 1", "...", false},
      // A vector of another dimension is refused beside the build as after.
      {std::string(kVector) + "CREATE t:1 SET v = [1, 2]; SELECT * FROM t", "...", false},
      // Rows chosen in the order of the index or the scan.
      {std::string(kPlain) + "SELECT * FROM t WHERE v > 0 LIMIT 1; SELECT * FROM t WHERE v > 0", ".T.", false},
      // Defined again CONCURRENTLY while it may run.
      {std::string(kPlain) + "DEFINE INDEX OVERWRITE p ON t FIELDS v CONCURRENTLY; RETURN 1", ".TT", true},
      {std::string(kPlain) + "DEFINE INDEX OVERWRITE q ON t FIELDS v CONCURRENTLY; RETURN 1", "...", false},
      // A stored definition's match may run beside any later statement.
      {std::string("DEFINE FUNCTION fn::m() { RETURN (SELECT * FROM t WHERE x @@ 'y') }; ") + kFullText +
           "RETURN fn::m(); RETURN 1",
       "..TT", false},
      // Answers that cannot be told apart by statement: all of them.
      {std::string(kFullText) + "BEGIN; RETURN 1; SELECT * FROM t WHERE x @@ 'y'; COMMIT", "*", false},
  };
  for (const Case& c : cases) {
    auto q = engine::syn::parse(c.text);
    ASSERT_TRUE(q) << c.text << ": " << q.error().message();
    const statement_shapes::Shape s = statement_shapes::shape_of(*q);
    std::string timed = s.answers.empty() && s.timed_answers ? "*" : "";
    for (const statement_shapes::Answer& a : s.answers) timed += a.timed ? 'T' : '.';
    EXPECT_EQ(timed, c.timed) << c.text;
    EXPECT_EQ(s.timed_answers, timed.find_first_of("T*") != std::string::npos) << c.text;
    EXPECT_EQ(s.timed_holds, c.holds) << c.text;
    EXPECT_EQ(s.builds, c.text.find("CONCURRENTLY") != std::string::npos) << c.text;
  }
}

}  // namespace
