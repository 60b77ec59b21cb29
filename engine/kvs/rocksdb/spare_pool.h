#pragma once
// Finished transaction objects, kept to begin the next transactions in:
// beginning in an old object skips making its write batch, index and
// trackers again.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace rocksdb {
class Transaction;
}

namespace engine::kvs::rocksdb {

class SparePool {
 public:
  // A kept object, or null.
  std::unique_ptr<::rocksdb::Transaction> take();
  // Keeps `txn`, committed or rolled back and holding no snapshot (so that
  // it pins no versions); beyond sql::kept::kSpareTransactions it is
  // dropped, and so is one whose batch keeps more room than
  // sql::kept::kSpareBatchBytes (a cleared batch keeps the room it grew
  // to, for whichever transaction begins in it next).
  void keep(std::unique_ptr<::rocksdb::Transaction> txn);
  // The objects kept now, and the most room one's batch keeps.
  struct Held {
    std::size_t count;
    std::size_t most_room;
  };
  Held held() const;
  // Drops every kept object: before the database they belong to closes.
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<::rocksdb::Transaction>> spare_;
};

}  // namespace engine::kvs::rocksdb
