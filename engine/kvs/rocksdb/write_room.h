#pragma once
// A commit's wait for room in the write buffers, while they hold their
// bound, until a flush has made some. The wait holds nothing: other
// commits, the log's sync and a stop go on beside it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace rocksdb {
class DB;
class WriteBufferManager;
}  // namespace rocksdb

namespace engine::kvs::rocksdb {

class WriteRoom {
 public:
  // `buffers` null: a database opened without a bound, whose commits never
  // wait. `write_failed` tells of a failed write that the store has not
  // been resumed from.
  WriteRoom(::rocksdb::DB* db, std::shared_ptr<::rocksdb::WriteBufferManager> buffers,
            const std::atomic<bool>& write_failed);

  // Why a wait ended. Every way out but Room lets the commit go on all
  // the same, where RocksDB's own stall or failure answers it.
  enum class Ended : std::uint8_t {
    Room,               // under the bound
    Stopping,           // end() was called
    FlushFailed,        // a background error since the wait began
    WriteFailed,        // the store refuses writes until it is resumed, and flushes nothing
    NothingToFlush,     // what holds the bound is history kept for the conflict checks
    FlushRefused,       // RocksDB would not start a flush
    FlushNeverStarted,  // asked for and not started within a second
  };
  Ended wait();
  // Ends every wait, now and later: the store is being released, and its
  // last flush makes the room.
  void end();
  // The commits waiting now.
  int waiting() const { return waiting_.load(std::memory_order_relaxed); }

 private:
  bool full() const;
  std::uint64_t property(const std::string& name) const;
  bool nothing_to_flush() const;
  // Asks for a flush of what the buffers hold, without waiting for it.
  bool ask_for_flush();
  // Whether end() was called, waiting up to a turn of the wait for it.
  bool stopped_within_a_turn();

  ::rocksdb::DB* db_;
  std::shared_ptr<::rocksdb::WriteBufferManager> buffers_;
  const std::atomic<bool>& write_failed_;
  std::mutex mutex_;  // for wake_ and stopping_
  std::condition_variable wake_;
  bool stopping_ = false;
  std::atomic<int> waiting_{0};
  std::mutex flush_mutex_;  // one flush asked for by a waiting commit at a time
};

}  // namespace engine::kvs::rocksdb
