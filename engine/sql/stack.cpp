/*
 * Detects when the calling thread's stack is nearly used up, and runs a function on a new thread
 * with a 64 MiB stack. The bounds are looked up once per thread.
 */
#include "engine/sql/stack.h"

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace engine::sql::stack_detail {

namespace {

// Sanitizers multiply frame sizes; the margin leaves room for the deepest
// non-recursive work a walk does between two checks.
constexpr std::size_t kMargin = 256 * 1024;
constexpr std::size_t kNewStack = 64 * 1024 * 1024;

struct Bounds {
  std::uintptr_t lo = 0;  // lowest usable address; 0 when unknown
};

Bounds find_bounds() {
  Bounds b;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return b;
  void* addr = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr)
    b.lo = reinterpret_cast<std::uintptr_t>(addr);
  pthread_attr_destroy(&attr);
  return b;
}

thread_local Bounds tls_bounds = find_bounds();

struct Job {
  void (*fn)(void*);
  void* arg;
};

void* trampoline(void* p) {
  auto* j = static_cast<Job*>(p);
  j->fn(j->arg);
  return nullptr;
}

}  // namespace

bool low() noexcept {
  const std::uintptr_t lo = tls_bounds.lo;
  // Unknown bounds count as enough room.
  if (lo == 0) return false;
  char here;
  const auto sp = reinterpret_cast<std::uintptr_t>(&here);
  // The stack grows downwards: with lo at 0x100000, addresses below 0x140000 count as low.
  return sp < lo + kMargin;
}

void run_on_new_stack(void (*fn)(void*), void* arg) noexcept {
  Job job{fn, arg};
  pthread_attr_t attr;
  pthread_t t;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    if (pthread_attr_setstacksize(&attr, kNewStack) == 0)
      started = pthread_create(&t, &attr, trampoline, &job) == 0;
    pthread_attr_destroy(&attr);
  }
  // Without a thread `fn` still runs, on the current stack.
  if (!started) {
    fn(arg);
    return;
  }
  // `job` lives in this frame, so the frame must outlast the thread.
  pthread_join(t, nullptr);
}

}  // namespace engine::sql::stack_detail
