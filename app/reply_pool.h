#pragma once
// The threads a command hands the heavy ends of a long reply to: the parts
// of a long list's JSON, and the freeing of the rows it was written from
// once the reply has gone. Rows made on the engine's worker threads cost
// about as much to free on one thread as to compute. One bounded pool for
// the application, started on first use; a full queue makes the command
// wait, so freeing never falls behind without limit.
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "base/pool.h"
#include "engine/sql/value.h"

namespace app {

class ReplyPool {
 public:
  ReplyPool() = default;
  ReplyPool(const ReplyPool&) = delete;
  ReplyPool& operator=(const ReplyPool&) = delete;
  // Runs what is queued, then joins the threads.
  ~ReplyPool();

  // Runs every job, the first on the calling thread, and returns once all
  // have run. A job the pool cannot take runs here.
  void run_all(std::span<const std::function<void()>> jobs);
  // Frees `v` on the pool, or here when the pool has no thread.
  void release(engine::sql::Value v);

 private:
  // The pool, started at the first call; null on a single processor or
  // when no thread could start.
  base::pool::Pool* pool();

  std::once_flag started_;
  std::unique_ptr<base::pool::Pool> pool_;
};

}  // namespace app
