/*
 * Hands values to one thread, started on demand, which swaps the whole queue out under the lock
 * and destroys the batch after letting go of it, so that a slow free does not hold up release().
 */
#include "app/release.h"

#include <utility>

namespace app {

Releaser::~Releaser() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  cv_.notify_one();
  if (thread_) thread_->join();
}

void Releaser::release(engine::sql::Value v) {
  {
    std::lock_guard lock(mu_);
    if (!thread_ && !failed_) {
      auto t = base::thread::Thread::spawn(std::size_t(1) << 20, [this] { work(); });
      if (t) thread_.emplace(std::move(*t));
      else failed_ = true;
    }
    if (thread_) {
      queue_.push_back(std::move(v));
      cv_.notify_one();
      return;
    }
  }
  // No thread: freed here, outside the lock.
  engine::sql::Value gone = std::move(v);
}

void Releaser::work() {
  std::vector<engine::sql::Value> batch;
  for (;;) {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      // Empty here only when closing, so values queued before the destructor ran are freed first.
      if (queue_.empty()) return;
      batch.swap(queue_);
    }
    batch.clear();
  }
}

}  // namespace app
