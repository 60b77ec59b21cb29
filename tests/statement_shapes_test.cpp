// Which texts the twin checks compare: a nested statement that reads by a
// condition leaves its rows in no fixed order, which is compared only where
// the text reads them as a multiset.
#include "tests/statement_shapes.h"

#include <gtest/gtest.h>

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

}  // namespace
