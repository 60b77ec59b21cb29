#pragma once
// Rows freed on a thread of their own, after the reply that was written from
// them has gone: a search's rows were made on the engine's worker threads,
// and freeing them on the command's thread costs about as much as writing
// the reply.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "base/thread.h"
#include "engine/sql/value.h"

namespace app {

class Releaser {
 public:
  Releaser() = default;
  Releaser(const Releaser&) = delete;
  Releaser& operator=(const Releaser&) = delete;
  // Frees what is still queued, then joins the thread.
  ~Releaser();

  // Queues `v` to be freed. The thread starts at the first call; where it
  // cannot start, `v` is freed here.
  void release(engine::sql::Value v);

 private:
  void work();

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<engine::sql::Value> queue_;
  bool closing_ = false;
  bool failed_ = false;
  std::optional<base::thread::Thread> thread_;
};

}  // namespace app
