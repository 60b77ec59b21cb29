#pragma once
// What the store and its transactions share: the opened database. Only this
// back end's sources include it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/err/error.h"

namespace rocksdb {
class OptimisticTransactionDB;
class Status;
class Transaction;
class WriteBufferManager;
}  // namespace rocksdb

namespace engine::kvs::rocksdb {

// The opened database. The store holds one reference and every live
// transaction another; the last one gone syncs the log and closes it.
// While open, a background thread syncs the write-ahead log about once a
// second, which bounds what a power loss can take from unsynced commits.
class Handle {
 public:
  explicit Handle(::rocksdb::OptimisticTransactionDB* db);
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  ::rocksdb::OptimisticTransactionDB* db() const { return db_; }

  // Commits the transaction. After a failed write (a full disk) RocksDB
  // refuses every later one until it is resumed: a commit notes its
  // failure, and the next one resumes first, so that writes succeed again
  // once the cause is gone.
  ::rocksdb::Status commit(::rocksdb::Transaction& txn);
  // Syncs the write-ahead log, unless a write failed since the last
  // resume: RocksDB's log writer stops the process when it is used again
  // after a failure of its own.
  void sync_wal();
  // Ends every wait for room in the write buffers, now and later: the
  // store is being released, and its last flush makes the room.
  void end_waits();
  // The commits waiting for room in the write buffers now.
  int waiting() const { return waiting_.load(std::memory_order_relaxed); }

  // A finished transaction object to begin the next one in, or null.
  // Beginning in an old object skips making its write batch, index and
  // trackers again; a kept one holds no snapshot, so it pins no versions.
  std::unique_ptr<::rocksdb::Transaction> take_spare();
  // Keeps `txn`, committed or rolled back, for take_spare; beyond
  // sql::kept::kSpareTransactions it is dropped, and so is one whose batch
  // keeps more room than sql::kept::kSpareBatchBytes (a cleared batch keeps
  // the room it grew to, for whichever transaction begins in it next).
  void keep_spare(std::unique_ptr<::rocksdb::Transaction> txn);
  // The spares kept now, and the most room one's batch keeps.
  struct Spares {
    std::size_t count;
    std::size_t most_room;
  };
  Spares spares();

 private:
  void sync_loop(std::stop_token stop);
  void flush_wal();
  void wait_for_room();
  void resume_after_write_failure();

  ::rocksdb::OptimisticTransactionDB* db_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  // Commits hold it shared and a log sync whole, so a sync never meets a
  // write failure that is not noted yet.
  std::shared_timed_mutex wal_mutex_;
  std::atomic<bool> write_failed_{false};
  std::mutex resume_mutex_;
  std::mutex spare_mutex_;
  std::vector<std::unique_ptr<::rocksdb::Transaction>> spare_;  // emptied before the database closes
  // At sql::kept::write_buffer_bytes() (tuned_options); null in a database
  // opened without one.
  std::shared_ptr<::rocksdb::WriteBufferManager> buffers_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> waiting_{0};
  std::mutex flush_mutex_;  // one flush asked for by a waiting commit at a time
  std::jthread sync_;  // last: stopped and joined before the rest goes
};

// RocksDB's failure as the transaction error, its message with invalid
// UTF-8 replaced; retryable for RocksDB's try-again (a commit it could not
// check against the writes made during the transaction's life).
Error tx_error(const ::rocksdb::Status& status);

}  // namespace engine::kvs::rocksdb
