#pragma once
// Helpers of the tree store tests: a store whose basic operations are
// counted, and trees of one index.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/idx/trees/btree.h"
#include "engine/key/index.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/test_support.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::idx::trees::test {

// A store, a watch on the reads that reach it, and trees of one index.
struct TreeStoreFixture {
  kvs::rocksdb::test::TempDir dir;
  kvs::rocksdb::RocksdbDatastore ds = *kvs::rocksdb::RocksdbDatastore::open(dir / "db");
  std::shared_ptr<const key::IndexNames> names =
      std::make_shared<const key::IndexNames>(key::IndexNames{"ns", "db", "tb", "ix"});
  TreeNodeProvider provider{TreeNodeProvider::Kind::DocIds, names};
  std::atomic<int> gets{0}, sets{0}, dels{0};
  std::chrono::milliseconds get_delay{0};

  std::shared_ptr<kvs::Transaction> tx(bool write = true) {
    std::unique_ptr<kvs::BackendTransaction> back = ds.transaction(write, false);
    back = std::make_unique<kvs::test::WatchedBackend>(std::move(back), [this](std::string_view op) -> Result<void> {
      if (op == "get") {
        ++gets;
        std::this_thread::sleep_for(get_delay);
      }
      if (op == "set") ++sets;
      if (op == "del") ++dels;
      return {};
    });
    return std::make_shared<kvs::Transaction>(kvs::Transactor(std::move(back)));
  }

  using Node = BTreeNode<TrieKeys>;
  StoredNode<Node> leaf(NodeId id, std::string key, Payload p) {
    TrieKeys k;
    k.insert(std::move(key), p);
    return StoredNode<Node>{Node::leaf(std::move(k)), id, *provider.get_key(id), 0};
  }

  // Commits leaves holding key "k" with payload `p` as nodes `ids`.
  void store(const std::vector<NodeId>& ids, Payload p) {
    auto t = tx();
    for (NodeId id : ids) {
      auto n = leaf(id, "k", p);
      ASSERT_TRUE(provider.save(*t, n));
    }
    ASSERT_TRUE(t->commit());
  }
};

// The payload of key "k" in a fetched node; 0 when the fetch failed.
inline Payload payload_of_shared(const Result<std::shared_ptr<const StoredNode<BTreeNode<TrieKeys>>>>& n) {
  EXPECT_TRUE(n);
  return n ? (*n)->node.keys.get("k").value_or(0) : 0;
}

}  // namespace engine::idx::trees::test
