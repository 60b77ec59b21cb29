// A record's attempt that is rolled back to its save point (an UPSERT or an
// INSERT meeting a stored record or a unique value, then done again) takes
// back only its own changes: the HNSW index keeps what the same transaction
// wrote before it, and answers as the scan does after the commit and after
// a restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ds/ds_test_env.h"
#include "engine/idx/hnsw/index.h"
#include "engine/idx/trees/store/index_stores.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::ds {
namespace {

using fixture::Engine;
using fixture::Lines;

// Every record of t by its distance to `q` through the index, then the same
// through the scan.
Lines nearest_both_ways(Engine& e, const std::string& q) {
  const std::string by = " v <|100,100|> " + q + " ORDER BY id;";
  return {e.run("SELECT VALUE id FROM t WHERE" + by)[0],
          e.run("SELECT VALUE id FROM t WITH NOINDEX WHERE v <|100,EUCLIDEAN|> " + q + " ORDER BY id;")[0]};
}

// The elements of layer 0 of t's index that have no stored vector: none in
// a whole graph. Read in a transaction of its own, as a search reads them.
std::vector<std::string> nodes_without_vectors(Engine& e) {
  auto tx = *e.ds->transaction(kvs::TransactionType::Read, kvs::LockType::Optimistic);
  auto def = *tx->get_tb_index("test", "test", "t", "hv");
  ctx::Context c = ctx::Context::background();
  c.set_transaction(tx);
  const ctx::Options opt = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, e.session);
  auto index = *idx::trees::get_index_hnsw(*e.ds->parts().index_stores, c, opt, *def,
                                          std::get<sql::Index::Hnsw>(def->index.v).v);
  auto held = index->lock_for_search(*tx, idx::hnsw::HnswIndex::Reads::Shared);
  EXPECT_TRUE(held);
  std::vector<std::string> out;
  index->flavour().visit([&](const auto& g) {
    g.layer0().graph().for_each_node([&](idx::hnsw::ElementId id, const auto&) {
      auto v = g.elements().get_vector(*tx, id);
      if (!v || !*v) out.push_back(std::to_string(id));
    });
  });
  return out;
}

TEST(HnswAttempts, ARolledBackAttemptKeepsTheTransactionsEarlierVectors) {
  const std::vector<std::string> attempts{
      "UPSERT other:1 SET x = 1",
      "INSERT IGNORE INTO other { id: other:1, x: 1 }",
      "INSERT INTO other { id: other:1, x: 1 } ON DUPLICATE KEY UPDATE x = 2",
      "UPSERT other SET k = 1, x = 2",
      // The attempt itself inserts a vector before t's unique index refuses
      // it, and is done again as t:3's update.
      "UPSERT t SET k = 3, v = [50, 50]",
  };
  for (const std::string& attempt : attempts) {
    for (const bool in_for : {false, true}) {
      SCOPED_TRACE(attempt + (in_for ? " in a FOR body" : " in BEGIN ... COMMIT"));
      Engine e;
      ASSERT_EQ(e.run("DEFINE INDEX hv ON t FIELDS v HNSW DIMENSION 2 DIST EUCLIDEAN;"
                      "DEFINE INDEX tk ON t FIELDS k UNIQUE;"
                      "DEFINE INDEX uk ON other FIELDS k UNIQUE;"
                      "FOR $i IN 0..20 { CREATE type::thing('t', $i) SET k = $i, v = [$i, $i % 3] };"
                      "CREATE other:1 SET k = 1;")
                    .size(),
                5u);
      const std::string body = "CREATE t:100 SET k = 100, v = [0, 9]; " + attempt + ";";
      const Lines done = e.run(in_for ? "FOR $x IN [1] { " + body + " };" : "BEGIN; " + body + " COMMIT;");
      for (const std::string& l : done) ASSERT_EQ(l.rfind("error", 0), std::string::npos) << l;
      for (const char* when : {"after the commit", "after a restart"}) {
        SCOPED_TRACE(when);
        if (std::string(when) == "after a restart") {
          e.ds.reset();
          e.ds = std::move(*Datastore::open(e.dir / "db"));
          ASSERT_TRUE(e.ds->check_storage_version());
          ASSERT_TRUE(e.ds->join_cluster());
        }
        const Lines both = nearest_both_ways(e, "[0, 9]");
        ASSERT_EQ(both.size(), 2u);
        EXPECT_EQ(both[0], both[1]);
        EXPECT_NE(both[1].find("t:100"), std::string::npos) << both[1];
        EXPECT_EQ(e.run("SELECT VALUE id FROM t WHERE v <|1,100|> [0, 9];"), Lines{"[t:100]"});
        EXPECT_EQ(nodes_without_vectors(e), std::vector<std::string>{});
      }
    }
  }
}

}  // namespace
}  // namespace engine::ds
