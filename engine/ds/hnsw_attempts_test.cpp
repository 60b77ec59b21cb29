// A record's attempt that is rolled back to its save point (an UPSERT or an
// INSERT meeting a stored record or a unique value, then done again) takes
// back only its own changes: the HNSW index keeps what the same transaction
// wrote before it, and answers as the scan does after the commit and after
// a restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ds/ds_test_env.h"

namespace engine::ds {
namespace {

using fixture::Engine;
using fixture::Lines;

// The nearest of every record of t to `q`, by the index and by the scan.
Lines nearest_both_ways(Engine& e, const std::string& q) {
  return e.run("RETURN [(SELECT VALUE id FROM t WHERE v <|100,100|> " + q +
               " ORDER BY id), (SELECT VALUE id FROM t WITH NOINDEX WHERE v <|100,EUCLIDEAN|> " + q +
               " ORDER BY id)];");
}

TEST(HnswAttempts, ARolledBackAttemptKeepsTheTransactionsEarlierVectors) {
  const std::vector<std::string> attempts{
      "UPSERT other:1 SET x = 1",
      "INSERT IGNORE INTO other { id: other:1, x: 1 }",
      "INSERT INTO other { id: other:1, x: 1 } ON DUPLICATE KEY UPDATE x = 2",
      "UPSERT other SET k = 1, x = 2",
  };
  for (const std::string& attempt : attempts) {
    for (const bool in_for : {false, true}) {
      SCOPED_TRACE(attempt + (in_for ? " in a FOR body" : " in BEGIN ... COMMIT"));
      Engine e;
      ASSERT_EQ(e.run("DEFINE INDEX hv ON t FIELDS v HNSW DIMENSION 2 DIST EUCLIDEAN;"
                      "DEFINE INDEX uk ON other FIELDS k UNIQUE;"
                      "FOR $i IN 0..20 { CREATE type::thing('t', $i) SET v = [$i, $i % 3] };"
                      "CREATE other:1 SET k = 1;")
                    .size(),
                4u);
      const std::string body = "CREATE t:100 SET v = [0, 9]; " + attempt + ";";
      const Lines done = e.run(in_for ? "FOR $x IN [1] { " + body + " };" : "BEGIN; " + body + " COMMIT;");
      for (const std::string& l : done) ASSERT_EQ(l.rfind("error", 0), std::string::npos) << l;
      const std::string want =
          "[[t:0, t:1, t:2, t:3, t:4, t:5, t:6, t:7, t:8, t:9, t:10, t:11, t:12, t:13, t:14, t:15, t:16, t:17, "
          "t:18, t:19, t:100], [t:0, t:1, t:2, t:3, t:4, t:5, t:6, t:7, t:8, t:9, t:10, t:11, t:12, t:13, t:14, "
          "t:15, t:16, t:17, t:18, t:19, t:100]]";
      EXPECT_EQ(nearest_both_ways(e, "[0, 9]"), Lines{want});
      EXPECT_EQ(e.run("SELECT VALUE id FROM t WHERE v <|1,100|> [0, 9];"), Lines{"[t:100]"});
      e.ds.reset();
      e.ds = std::move(*Datastore::open(e.dir / "db"));
      ASSERT_TRUE(e.ds->check_storage_version());
      ASSERT_TRUE(e.ds->join_cluster());
      EXPECT_EQ(nearest_both_ways(e, "[0, 9]"), Lines{want}) << "after a restart";
      EXPECT_EQ(e.run("SELECT VALUE id FROM t WHERE v <|1,100|> [0, 9];"), Lines{"[t:100]"}) << "after a restart";
    }
  }
}

}  // namespace
}  // namespace engine::ds
