#pragma once
// Threads with a stack of a chosen size. Query evaluation recurses deeply,
// so queries run on threads with at least kQueryStack of stack.
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>

#include "base/result.h"

namespace base::thread {

inline constexpr std::size_t kQueryStack = std::size_t(64) << 20;

class Thread {
 public:
  // Starts `body` on a new thread with `stack_size` bytes of stack (raised
  // to the system minimum when smaller). Fails with the system's reason
  // when no thread can be started; `body` is then not run.
  static Result<Thread> spawn(std::size_t stack_size, std::function<void()> body);

  Thread(Thread&& o) noexcept;
  Thread& operator=(Thread&& o) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Joins a thread not joined yet.
  ~Thread();

  // Waits for the body to end; does nothing the second time.
  void join();
  bool joinable() const { return started_; }
  // Lets the thread run on by itself: it is never joined.
  void detach();

 private:
  Thread() = default;
  pthread_t handle_{};
  bool started_ = false;
};

// A thread that issues queries one after another: the query's stack and
// room for the caller's own frames, so each query runs on it directly.
inline constexpr std::size_t kQueryCallerStack = kQueryStack + (std::size_t(1) << 20);

// Runs `body` where `stack_size` bytes of stack are free and waits for it:
// on the calling thread when that much is left below its frame, else on a
// thread of that size, one left idle by an earlier call when there is one.
// The body charges the caller's memory account.
Result<void> run_with_stack(std::size_t stack_size, std::function<void()> body);

}  // namespace base::thread
