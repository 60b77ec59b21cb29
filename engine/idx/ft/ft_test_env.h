#pragma once
// Helpers of the full-text structure tests: a scratch store whose writes are
// counted, its transactions, and the structures of one index over them.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/ctx/context.h"
#include "engine/key/index.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/test_support.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::idx::ft::test {

template <class T>
std::string text_of(const Result<T>& r) {
  return r ? std::string("ok") : r.error().message();
}

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

struct FtFixture {
  kvs::rocksdb::test::TempDir dir;
  kvs::rocksdb::RocksdbDatastore ds = *kvs::rocksdb::RocksdbDatastore::open(dir / "db");
  std::shared_ptr<ctx::IndexStores> stores = std::make_shared<ctx::IndexStores>();
  std::shared_ptr<const key::IndexNames> names =
      std::make_shared<const key::IndexNames>(key::IndexNames{"ns", "db", "tb", "ix"});
  std::atomic<int> writes{0};

  // A transaction whose sets and deletes are counted in `writes`.
  std::shared_ptr<kvs::Transaction> tx(bool write = true) {
    std::unique_ptr<kvs::BackendTransaction> back = ds.transaction(write, false);
    back = std::make_unique<kvs::test::WatchedBackend>(std::move(back), [this](std::string_view op) -> Result<void> {
      if (op == "set" || op == "del" || op == "put" || op == "replace") ++writes;
      return {};
    });
    return std::make_shared<kvs::Transaction>(kvs::Transactor(std::move(back)));
  }

  std::optional<std::vector<std::uint8_t>> get(const Result<key::Key>& k) {
    auto t = tx(false);
    auto v = t->get(k);
    EXPECT_TRUE(v) << v.error().message();
    (void)t->cancel();
    return v ? *v : std::nullopt;
  }
};

}  // namespace engine::idx::ft::test
