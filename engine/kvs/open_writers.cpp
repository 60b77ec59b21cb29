/*
 * Numbers writers under one mutex and wakes waiters whenever one ends.
 */
#include "engine/kvs/open_writers.h"

namespace engine::kvs {

std::uint64_t OpenWriters::begin() {
  std::lock_guard l(mu_);
  const std::uint64_t n = next_++;
  open_.insert(n);
  return n;
}

void OpenWriters::ended(std::uint64_t n) {
  {
    std::lock_guard l(mu_);
    open_.erase(n);
  }
  cv_.notify_all();
}

std::uint64_t OpenWriters::mark() const {
  std::lock_guard l(mu_);
  return next_;
}

bool OpenWriters::ended_before(std::uint64_t mark, std::chrono::milliseconds wait) const {
  std::unique_lock l(mu_);
  // The set is ordered, so its smallest number decides: with 3 and 5 open, mark 3 passes and mark
  // 4 waits.
  return cv_.wait_for(l, wait, [&] { return open_.empty() || *open_.begin() >= mark; });
}

}  // namespace engine::kvs
