#pragma once
// What the store and its transactions share: the opened database. Only this
// back end's sources include it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <thread>

#include "engine/err/error.h"
#include "engine/kvs/rocksdb/spare_pool.h"
#include "engine/kvs/rocksdb/write_room.h"

namespace rocksdb {
class OptimisticTransactionDB;
class Status;
class Transaction;
class WriteBatch;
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

  // Commits the transaction: resumes the store after a failed write, waits
  // for room in the write buffers, commits. After a failed write (a full
  // disk) RocksDB refuses every later one until it is resumed: a commit
  // notes its failure, and the next one resumes first, so that writes
  // succeed again once the cause is gone.
  ::rocksdb::Status commit(::rocksdb::Transaction& txn);
  // As commit, for a batch written without any conflict check.
  ::rocksdb::Status write(::rocksdb::WriteBatch& batch);
  // Syncs the write-ahead log, unless a write failed since the last
  // resume: RocksDB's log writer stops the process when it is used again
  // after a failure of its own.
  void sync_wal();
  // Ends every wait for room in the write buffers, now and later.
  void end_waits() { room_.end(); }
  // The release is near: ends the waits for room, and has the sync thread
  // sync the log and begin flushing the write buffers without waiting, so
  // that the release's own sync and flush find little left.
  void release_soon();
  // The commits waiting for room in the write buffers now.
  int waiting() const { return room_.waiting(); }

  // The spare transaction objects (SparePool).
  std::unique_ptr<::rocksdb::Transaction> take_spare();
  void keep_spare(std::unique_ptr<::rocksdb::Transaction> txn);
  SparePool::Held spares() const { return spares_.held(); }

 private:
  void sync_loop(std::stop_token stop);
  void flush_wal();
  void resume_after_write_failure();
  template <class Write>
  ::rocksdb::Status committing(Write&& write);

  ::rocksdb::OptimisticTransactionDB* db_;
  std::mutex sync_mutex_;  // for sync_wake_
  std::condition_variable_any sync_wake_;
  bool release_soon_ = false;  // under sync_mutex_
  // Commits hold it shared and a log sync whole, so a sync never meets a
  // write failure that is not noted yet.
  std::shared_timed_mutex wal_mutex_;
  std::atomic<bool> write_failed_{false};
  std::mutex resume_mutex_;
  SparePool spares_;  // emptied before the database closes
  WriteRoom room_;
  std::jthread sync_;  // last: stopped and joined before the rest goes
};

// RocksDB's failure as the transaction error, its message with invalid
// UTF-8 replaced; retryable for RocksDB's try-again (a commit it could not
// check against the writes made during the transaction's life) and busy (a
// write conflict with a commit made during it).
Error tx_error(const ::rocksdb::Status& status);

}  // namespace engine::kvs::rocksdb
