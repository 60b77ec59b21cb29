/*
 * Checks node and access grant reads against a real RocksDB store in a temporary directory. The
 * tests that need records write and commit them in one transaction and read them in a second,
 * whose cache starts empty, so the first reads have to reach the store. A counter wrapped around
 * the backend then shows whether repeated calls are answered from the cache. The tests also pin
 * the not-found texts and what happens when stored bytes do not decode.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/key/catalogue.h"
#include "engine/key/change.h"
#include "engine/kvs/node/node.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/test_support.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/statement.h"

namespace engine::kvs {
namespace {

using test::msg;
using rocksdb::RocksdbDatastore;
using rocksdb::test::TempDir;

// The member order matters: dir exists before ds opens a database inside it, and ds is destroyed
// before dir.
struct NodeStore {
  TempDir dir;
  RocksdbDatastore ds = *RocksdbDatastore::open(dir / "db");
  // When reads is given, the hook keeps the raw pointer, so the counter has to outlive the
  // transaction.
  std::shared_ptr<Transaction> tx(bool write, int* reads = nullptr) {
    std::unique_ptr<BackendTransaction> back = ds.transaction(write, false);
    if (reads)
      back = std::make_unique<test::WatchedBackend>(std::move(back), [reads](std::string_view op) -> Result<void> {
        // Writes and commits are left out of the count, and the hook returns success so that the
        // operation goes ahead.
        if (op == "get" || op == "scan") ++*reads;
        return {};
      });
    return std::make_shared<Transaction>(Transactor(std::move(back)));
  }
};


sql::AccessGrant grant(std::string id, std::string ac) {
  sql::AccessGrant g;
  g.id = std::move(id);
  g.ac = std::move(ac);
  return g;
}

TEST(CatalogueNodesAndGrants, AbsenceTexts) {
  NodeStore s;
  auto t = s.tx(false);
  auto id = *base::uuid::Uuid::parse("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
  EXPECT_EQ(msg(t->get_node(id)), "The node '0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0' does not exist");
  EXPECT_EQ(msg(t->get_db_access_grant("n", "d", "a", "g")),
            "The access grant 'g' does not exist for 'a' in the database 'd'");
  EXPECT_EQ(msg(t->get_ns_access_grant("n", "a", "g")),
            "The access grant 'g' does not exist for 'a' in the namespace 'n'");
  EXPECT_EQ(msg(t->get_root_access_grant("a", "g")), "The root access grant 'g' does not exist for 'a'");
  // An empty grant name still encodes to a key, so the result is the ordinary not-found error.
  EXPECT_EQ(msg(t->get_root_access_grant("a", "")), "The root access grant '' does not exist for 'a'");
}

TEST(CatalogueNodesAndGrants, ReadAndListedThroughTheCache) {
  NodeStore s;
  // The nil and max ids are the two extremes of the id order, so a range that stops short at
  // either end loses a node.
  Node low{base::uuid::Uuid::nil(), Timestamp{5}, false};
  Node high{base::uuid::Uuid::max(), Timestamp{7}, true};
  {
    auto w = s.tx(true);
    // The higher id is written before the lower, and g2 before g1 below, so the order expected
    // later can come from the keys alone and not from the order of writing.
    ASSERT_TRUE(w->set(key::root::nd::encode(high.id), high));
    ASSERT_TRUE(w->set(key::root::nd::encode(low.id), low));
    ASSERT_TRUE(w->set(key::database::access::gr::encode("n", "d", "a", "g2"), grant("g2", "a")));
    ASSERT_TRUE(w->set(key::database::access::gr::encode("n", "d", "a", "g1"), grant("g1", "a")));
    // A grant of another access method in the same database; it must stay out of the listing for
    // "a", which expects two entries.
    ASSERT_TRUE(w->set(key::database::access::gr::encode("n", "d", "b", "g3"), grant("g3", "b")));
    ASSERT_TRUE(w->set(key::root::access::gr::encode("a", "r"), grant("r", "a")));
    ASSERT_TRUE(w->commit());
  }
  int reads = 0;
  auto t = s.tx(false, &reads);
  auto nodes = t->all_nodes();
  ASSERT_TRUE(nodes) << msg(nodes);
  ASSERT_EQ((*nodes)->size(), 2u) << "an id of sixteen 0xFF bytes is inside the range";
  EXPECT_EQ((**nodes)[0], low);
  EXPECT_EQ((**nodes)[1], high);
  auto one = t->get_node(high.id);
  ASSERT_TRUE(one);
  EXPECT_EQ(**one, high);
  auto grants = t->all_db_access_grants("n", "d", "a");
  ASSERT_TRUE(grants) << msg(grants);
  ASSERT_EQ((*grants)->size(), 2u);
  EXPECT_EQ((**grants)[0].id, "g1");
  EXPECT_EQ((**grants)[1].id, "g2");
  EXPECT_EQ((*t->all_root_access_grants("a"))->size(), 1u);
  // No namespace grant was written, and the empty scope still gives a list, not an error.
  EXPECT_EQ((*t->all_ns_access_grants("n", "a"))->size(), 0u);
  auto g = t->get_db_access_grant("n", "d", "b", "g3");
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)->ac, "b");
  // The four calls below repeat earlier ones with the same arguments, so a single get or scan
  // among them would raise the count and fail the test.
  int before = reads;
  ASSERT_TRUE(t->all_nodes());
  ASSERT_TRUE(t->get_node(high.id));
  ASSERT_TRUE(t->all_db_access_grants("n", "d", "a"));
  ASSERT_TRUE(t->get_db_access_grant("n", "d", "b", "g3"));
  EXPECT_EQ(reads, before);
}

TEST(CatalogueNodesAndGrants, UndecodableRecordsEndTheRead) {
  NodeStore s;
  auto id = base::uuid::Uuid::new_v4();
  {
    auto w = s.tx(true);
    // The lone byte is taken as the record's revision: 0x03 leads to the "Invalid revision `3`"
    // text expected below.
    ASSERT_TRUE(w->set(key::root::nd::encode(id), std::vector<std::uint8_t>{0x03}));
    ASSERT_TRUE(w->set(key::root::access::gr::encode("a", "g"), std::vector<std::uint8_t>{0x02}));
    ASSERT_TRUE(w->commit());
  }
  auto t = s.tx(false);
  // With one node stored, the point read and the listing fail on the same value and so give the
  // same message.
  EXPECT_EQ(msg(t->get_node(id)), msg(t->all_nodes()));
  EXPECT_NE(msg(t->get_node(id)).find("Invalid revision `3` for type `Node`"), std::string::npos) << msg(t->get_node(id));
  EXPECT_FALSE(t->all_root_access_grants("a"));
  EXPECT_FALSE(t->get_root_access_grant("a", "g"));
  // Checked after all the failed reads, so neither a point read nor a listing may have left an
  // entry behind.
  EXPECT_EQ(t->cache().size(), 0u);
}

}  // namespace
}  // namespace engine::kvs
