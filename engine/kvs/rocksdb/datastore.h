#pragma once
// The persistent key-value store: one RocksDB optimistic-transaction
// database in one directory, tuned by the MARQUEE_ROCKSDB_* settings.
#include <functional>
#include <memory>
#include <string_view>

#include "engine/err/error.h"

namespace engine::kvs::rocksdb {

class Handle;
class RocksdbTransaction;

class RocksdbDatastore {
 public:
  // Opens the store in the directory at path, creating it and its missing
  // parents (mode 0700) when absent. The path is used as its bytes. Fails
  // with Ds for an unknown log-level setting (before anything is created),
  // with Tx for a path holding a NUL byte, a directory that cannot be
  // created or RocksDB refusing to open (such as a store already open).
  static Result<RocksdbDatastore> open(std::string_view path);

  // A new transaction with its snapshot taken now. The lock flag is
  // accepted and ignored: every transaction here is optimistic. The
  // transaction keeps the database open for as long as it lives.
  std::unique_ptr<RocksdbTransaction> transaction(bool write, bool lock) const;

  // Closes nothing: transactions may still begin afterwards.
  Result<void> shutdown() const { return {}; }

  // What to call once the store's release is near (a stop that has
  // cancelled the running work): the log's sync and the write buffers'
  // flush begin at once in the background, so that the release waits only
  // for what was written after. It holds the store weakly.
  std::function<void()> release_soon() const;

  // Copies share the store; when the last copy goes, the write-ahead log is
  // synced and the write buffers flushed.
  RocksdbDatastore(const RocksdbDatastore&) = default;
  RocksdbDatastore(RocksdbDatastore&&) = default;
  RocksdbDatastore& operator=(const RocksdbDatastore&) = default;
  RocksdbDatastore& operator=(RocksdbDatastore&&) = default;
  ~RocksdbDatastore();

 private:
  class Store;
  explicit RocksdbDatastore(std::shared_ptr<Store> store);
  std::shared_ptr<Store> store_;
};

}  // namespace engine::kvs::rocksdb
