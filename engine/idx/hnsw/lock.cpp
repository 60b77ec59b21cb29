/*
 * One mutex guards the writer, its depth, the count of waiting writers and the list of read holds.
 * Both kinds of waiter sleep on one condition variable, so a release wakes them all and each tests
 * its own condition again. Nested write holds only move the depth.
 */
#include "engine/idx/hnsw/lock.h"

#include <algorithm>

namespace engine::idx::hnsw {

bool IndexLock::lock() {
  const Task me = current();
  std::unique_lock l(m_);
  if (writer_ == me) {
    ++write_depth_;
    return true;
  }
  if (std::find(readers_.begin(), readers_.end(), me) != readers_.end()) return false;
  // Counted before the wait, so that lock_shared holds new readers back; a steady run of them
  // could otherwise keep readers_ from ever being empty.
  ++waiting_writers_;
  cv_.wait(l, [&] { return writer_ == nullptr && readers_.empty(); });
  --waiting_writers_;
  writer_ = me;
  write_depth_ = 1;
  return true;
}

void IndexLock::unlock() {
  std::lock_guard l(m_);
  if (--write_depth_ > 0) return;
  writer_ = nullptr;
  cv_.notify_all();
}

void IndexLock::lock_shared() {
  const Task me = current();
  std::unique_lock l(m_);
  // A task that holds the lock reads on; waiting here would wait on itself.
  const bool holds = writer_ == me || std::find(readers_.begin(), readers_.end(), me) != readers_.end();
  if (!holds) cv_.wait(l, [&] { return writer_ == nullptr && waiting_writers_ == 0; });
  readers_.push_back(me);
}

void IndexLock::unlock_shared() {
  const Task me = current();
  std::lock_guard l(m_);
  auto it = std::find(readers_.begin(), readers_.end(), me);
  // A hold released on another task's stack: the holds are interchangeable.
  if (it == readers_.end()) it = readers_.begin();
  if (it != readers_.end()) readers_.erase(it);
  if (readers_.empty()) cv_.notify_all();
}

void IndexLock::downgrade() {
  const Task me = current();
  std::lock_guard l(m_);
  readers_.push_back(me);
  // With write depth 2 the task stays the writer and has a read hold besides.
  if (--write_depth_ == 0) writer_ = nullptr;
  cv_.notify_all();
}

bool IndexLock::reading(Task t) const {
  std::lock_guard l(m_);
  return std::find(readers_.begin(), readers_.end(), t) != readers_.end();
}

bool IndexLock::writing(Task t) const {
  std::lock_guard l(m_);
  return writer_ == t;
}

}  // namespace engine::idx::hnsw
