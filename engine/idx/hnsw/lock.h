#pragma once
// The read-write lock of one shared HNSW index object. It knows its holders
// by task (base/stack.h), so the task that holds it for writing may take it
// again, and a task that reads it is refused a write instead of waiting on
// itself for ever. Waiting writers keep new readers out, but a task that
// already reads may read again.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "base/stack.h"

namespace engine::idx::hnsw {

class IndexLock {
 public:
  using Task = const base::stack::TaskState*;
  static Task current() { return &base::stack::task(); }

  // False, taking nothing, when this task holds the lock for reading.
  [[nodiscard]] bool lock();
  void unlock();
  void lock_shared();
  void unlock_shared();
  // The write hold of this task becomes a read hold, with no writer between.
  void downgrade();

  bool reading(Task t) const;
  bool writing(Task t) const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  Task writer_ = nullptr;
  unsigned write_depth_ = 0;
  unsigned waiting_writers_ = 0;
  std::vector<Task> readers_;  // one entry per hold
};

}  // namespace engine::idx::hnsw
