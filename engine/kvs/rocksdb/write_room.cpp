#include "engine/kvs/rocksdb/write_room.h"

#include <rocksdb/db.h>
#include <rocksdb/write_buffer_manager.h>

#include <chrono>

namespace engine::kvs::rocksdb {

namespace {
using P = ::rocksdb::DB::Properties;
// How often a waiting commit looks at the buffers and the flushes again.
constexpr auto kTurn = std::chrono::milliseconds(2);
// A flush asked for starts within moments; one that has not started in
// this long never will (a store stopped by a failure before the wait
// began).
constexpr auto kFlushStart = std::chrono::seconds(1);
}  // namespace

WriteRoom::WriteRoom(::rocksdb::DB* db, std::shared_ptr<::rocksdb::WriteBufferManager> buffers,
                     const std::atomic<bool>& write_failed)
    : db_(db), buffers_(std::move(buffers)), write_failed_(write_failed) {}

bool WriteRoom::full() const { return buffers_ && buffers_->memory_usage() >= buffers_->buffer_size(); }

std::uint64_t WriteRoom::property(const std::string& name) const {
  std::uint64_t v = 0;
  (void)db_->GetIntProperty(name, &v);
  return v;
}

// RocksDB starts a flush only once enough full buffers are there to merge;
// none is pending or running here, and nothing is left for one to take.
bool WriteRoom::nothing_to_flush() const {
  return property(P::kNumImmutableMemTable) == 0 && property(P::kNumEntriesActiveMemTable) == 0;
}

bool WriteRoom::ask_for_flush() {
  std::lock_guard one(flush_mutex_);
  ::rocksdb::FlushOptions flush;
  flush.wait = false;
  flush.allow_write_stall = true;
  return db_->Flush(flush).ok();
}

bool WriteRoom::stopped_within_a_turn() {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, kTurn, [this] { return stopping_; });
}

WriteRoom::Ended WriteRoom::wait() {
  if (!full()) [[likely]]
    return Ended::Room;
  if (write_failed_.load(std::memory_order_acquire)) return Ended::WriteFailed;
  waiting_.fetch_add(1, std::memory_order_relaxed);
  struct Counted {
    std::atomic<int>& n;
    ~Counted() { n.fetch_sub(1, std::memory_order_relaxed); }
  } counted{waiting_};
  const std::uint64_t errors = property(P::kBackgroundErrors);
  // Since when no flush has run, while one was asked for (max: running).
  using Clock = std::chrono::steady_clock;
  Clock::time_point idle = Clock::time_point::max();
  while (!stopped_within_a_turn()) {
    if (!full()) return Ended::Room;
    if (property(P::kBackgroundErrors) != errors) return Ended::FlushFailed;
    if (write_failed_.load(std::memory_order_acquire)) return Ended::WriteFailed;
    if (property(P::kNumRunningFlushes) != 0) {
      idle = Clock::time_point::max();
      continue;
    }
    if (property(P::kMemTableFlushPending) == 0) {
      if (nothing_to_flush()) return Ended::NothingToFlush;
      if (!ask_for_flush()) return Ended::FlushRefused;
    }
    const auto now = Clock::now();
    if (idle == Clock::time_point::max()) idle = now;
    else if (now - idle > kFlushStart) return Ended::FlushNeverStarted;
  }
  return Ended::Stopping;
}

void WriteRoom::end() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

}  // namespace engine::kvs::rocksdb
