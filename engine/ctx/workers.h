#pragma once
// The threads on which PARALLEL statements run their stages: one bounded
// pool per datastore, one thread per processor this process may run on,
// started on first use. A statement never starts threads of its own.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "base/channel.h"

namespace base::pool {
class Pool;
}

namespace engine::ctx {

class Workers {
 public:
  // `threads` 0: one per processor (at least one).
  explicit Workers(std::size_t threads = 0);
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  // Runs what is queued, then joins the threads.
  ~Workers();

  std::size_t threads() const { return threads_; }
  // Queues a job, starting the pool on first use; Closed when no thread
  // could be started, Timedout when the wait gave up (the job is dropped).
  std::expected<void, base::channel::Fault> submit(std::function<void()> job, const base::channel::Wait& w = {});

  // Whether the calling thread is a worker of some pool.
  static bool on_worker();
  // The pool of contexts that no datastore made.
  static const std::shared_ptr<Workers>& fallback();

 private:
  std::size_t threads_;
  std::once_flag started_;
  std::unique_ptr<base::pool::Pool> pool_;
};

}  // namespace engine::ctx
