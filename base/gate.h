#pragma once
// A lock one task may take again while it holds it, also from the fresh
// stacks it waits on. A recursive mutex counts OS threads, so a walk that
// moved to a fresh stack and came back for the lock would wait on itself.
#include <condition_variable>
#include <mutex>

#include "base/stack.h"

namespace base {

class TaskGate {
 public:
  void lock() {
    stack::TaskState& me = stack::task();
    std::unique_lock l(m_);
    if (owner_ != &me) {
      free_.wait(l, [&] { return owner_ == nullptr; });
      owner_ = &me;
    }
    ++depth_;
    ++me.held_gates;
  }
  void unlock() {
    stack::TaskState& me = stack::task();
    std::lock_guard l(m_);
    --me.held_gates;
    if (--depth_ == 0) {
      owner_ = nullptr;
      free_.notify_one();
    }
  }

 private:
  std::mutex m_;
  std::condition_variable free_;
  const stack::TaskState* owner_ = nullptr;
  unsigned depth_ = 0;
};

}  // namespace base
