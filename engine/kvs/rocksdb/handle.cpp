#include "engine/kvs/rocksdb/handle.h"

#include <rocksdb/db.h>
#include <rocksdb/utilities/optimistic_transaction_db.h>
#include <rocksdb/utilities/transaction.h>
#include <rocksdb/write_batch.h>

#include <chrono>
#include <utility>

namespace engine::kvs::rocksdb {

Handle::Handle(::rocksdb::OptimisticTransactionDB* db)
    : db_(db),
      room_(db->GetBaseDB(), db->GetDBOptions().write_buffer_manager, write_failed_),
      sync_([this](std::stop_token stop) { sync_loop(std::move(stop)); }) {}

Handle::~Handle() {
  sync_.request_stop();
  sync_.join();
  spares_.clear();
  sync_wal();
  (void)db_->GetBaseDB()->Close();
  delete db_;
}

std::unique_ptr<::rocksdb::Transaction> Handle::take_spare() { return spares_.take(); }
void Handle::keep_spare(std::unique_ptr<::rocksdb::Transaction> txn) { spares_.keep(std::move(txn)); }

void Handle::release_soon() {
  end_waits();
  {
    std::lock_guard lock(sync_mutex_);
    release_soon_ = true;
  }
  sync_wake_.notify_all();
}

void Handle::sync_loop(std::stop_token stop) {
  while (true) {
    bool releasing = false;
    {
      // Not held while syncing, so that release_soon never waits for it.
      std::unique_lock lock(sync_mutex_);
      sync_wake_.wait_for(lock, stop, std::chrono::seconds(1), [this] { return release_soon_; });
      if (stop.stop_requested()) return;
      releasing = std::exchange(release_soon_, false);
    }
    {
      // Behind a commit that RocksDB holds back (too many table files on
      // the first level) for a turn at most, so that a stop is seen.
      std::unique_lock whole(wal_mutex_, std::chrono::seconds(1));
      if (whole) flush_wal();
    }
    if (releasing && !write_failed_.load(std::memory_order_acquire)) {
      ::rocksdb::FlushOptions flush;
      flush.wait = false;
      (void)db_->GetBaseDB()->Flush(flush);
    }
  }
}

void Handle::sync_wal() {
  std::unique_lock whole(wal_mutex_);
  flush_wal();
}

void Handle::flush_wal() {
  if (!write_failed_.load(std::memory_order_acquire)) (void)db_->GetBaseDB()->FlushWAL(true);
}

template <class Write>
::rocksdb::Status Handle::committing(Write&& write) {
  resume_after_write_failure();
  // However the wait ended, the commit goes on: where there is still no
  // room, RocksDB's own stall or failure answers it.
  (void)room_.wait();
  std::shared_lock writing(wal_mutex_);
  auto s = write();
  if (s.IsIOError()) write_failed_.store(true, std::memory_order_release);
  return s;
}

::rocksdb::Status Handle::commit(::rocksdb::Transaction& txn) {
  return committing([&] { return txn.Commit(); });
}

::rocksdb::Status Handle::write(::rocksdb::WriteBatch& batch) {
  return committing([&] {
    // As the transactions commit: no sync per commit (transaction.cpp).
    ::rocksdb::WriteOptions wo;
    wo.sync = false;
    return db_->GetBaseDB()->Write(wo, &batch);
  });
}

void Handle::resume_after_write_failure() {
  if (!write_failed_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(resume_mutex_);
  if (!write_failed_.load(std::memory_order_relaxed)) return;
  // Busy while RocksDB's own recovery waits for room (as much free space
  // as one write buffer); OK once it has recovered, or when nothing failed.
  if (db_->GetBaseDB()->Resume().ok()) write_failed_.store(false, std::memory_order_release);
}

}  // namespace engine::kvs::rocksdb
