#include "engine/kvs/rocksdb/spare_pool.h"

#include <rocksdb/utilities/transaction.h>
#include <rocksdb/utilities/write_batch_with_index.h>

#include <algorithm>

#include "engine/sql/kept.h"

namespace engine::kvs::rocksdb {

std::unique_ptr<::rocksdb::Transaction> SparePool::take() {
  std::lock_guard lock(mutex_);
  if (spare_.empty()) return nullptr;
  auto t = std::move(spare_.back());
  spare_.pop_back();
  return t;
}

void SparePool::keep(std::unique_ptr<::rocksdb::Transaction> txn) {
  // Eight are enough for the transactions a few threads run one after
  // another, and a page command's batch stays far below the room.
  if (txn->GetWriteBatch()->GetWriteBatch()->Data().capacity() > sql::kept::kSpareBatchBytes) return;
  txn->ClearSnapshot();
  std::lock_guard lock(mutex_);
  if (spare_.size() < sql::kept::kSpareTransactions) spare_.push_back(std::move(txn));
}

SparePool::Held SparePool::held() const {
  std::lock_guard lock(mutex_);
  Held h{spare_.size(), 0};
  for (const auto& t : spare_) h.most_room = std::max(h.most_room, t->GetWriteBatch()->GetWriteBatch()->Data().capacity());
  return h;
}

void SparePool::clear() {
  std::lock_guard lock(mutex_);
  spare_.clear();
}

}  // namespace engine::kvs::rocksdb
