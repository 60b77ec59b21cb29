#pragma once
// The engine's periodic tasks: one thread each, stopped by one shared flag.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "base/result.h"
#include "base/thread.h"
#include "base/time/time.h"
#include "engine/err/error.h"

namespace sdk {

// A flag raised once; waiting on it wakes as soon as it is raised.
class CancelFlag {
 public:
  void cancel();
  bool cancelled() const;
  // Waits until `deadline` or the flag; true when the flag is raised, which
  // wins when both are due.
  bool wait_until(std::chrono::steady_clock::time_point deadline) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool raised_ = false;
};

// Runs `op` every `interval` on a thread of its own until the flag is
// raised. The first tick comes at once and runs nothing, so the first run
// is one interval after the start. A run that ends past the next tick puts
// the following one a full interval after its end: no burst of late runs.
// The flag is looked at between runs only; an error of `op` is dropped.
base::Result<base::thread::Thread> spawn_periodic(base::time::Duration interval,
                                                  std::shared_ptr<const CancelFlag> cancel,
                                                  std::function<engine::Result<void>()> op);

}  // namespace sdk
