#include "base/stack.h"

#include <pthread.h>

#include <atomic>

namespace base::stack {

namespace {

struct Here {
  std::uintptr_t floor = 0;   // lowest usable address; 0 when unknown
  std::size_t margin = kMargin;
  unsigned nested = 0;  // fresh stacks beneath this walk, this one included
};

Here find_here() {
  Here h;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return h;
  void* addr = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr) {
    h.floor = reinterpret_cast<std::uintptr_t>(addr);
    // A small thread stack keeps three quarters for the walk itself.
    if (size / 4 < h.margin) h.margin = size / 4;
  }
  pthread_attr_destroy(&attr);
  return h;
}

Here& here() {
  thread_local Here h = find_here();
  return h;
}

std::atomic<unsigned> live{0};
std::atomic<std::uint64_t> started{0};

struct Job {
  void (*fn)(void*);
  void* arg;
  unsigned nested;
};

void* trampoline(void* p) {
  auto* j = static_cast<Job*>(p);
  here().nested = j->nested;
  j->fn(j->arg);
  return nullptr;
}

}  // namespace

std::size_t room() noexcept {
  const std::uintptr_t floor = here().floor;
  if (floor == 0) return SIZE_MAX;
  const auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return sp > floor ? sp - floor : 0;
}

bool low() noexcept { return room() < here().margin; }

bool run_fresh(void (*fn)(void*), void* arg, std::size_t size) noexcept {
  const unsigned nested = here().nested + 1;
  if (nested > kMaxNested) return false;
  if (live.fetch_add(1, std::memory_order_relaxed) >= kMaxLive) {
    live.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  size = (size + 0xFFFF) & ~std::size_t(0xFFFF);
  Job job{fn, arg, nested};
  pthread_attr_t attr;
  pthread_t t;
  bool ok = false;
  if (pthread_attr_init(&attr) == 0) {
    ok = pthread_attr_setstacksize(&attr, size) == 0 && pthread_create(&t, &attr, trampoline, &job) == 0;
    pthread_attr_destroy(&attr);
  }
  if (ok) {
    started.fetch_add(1, std::memory_order_relaxed);
    pthread_join(t, nullptr);
  }
  live.fetch_sub(1, std::memory_order_relaxed);
  return ok;
}

bool run_with_room(std::size_t need, void (*fn)(void*), void* arg) noexcept {
  if (room() >= need + here().margin) {
    fn(arg);
    return true;
  }
  return run_fresh(fn, arg, need + 2 * kMargin);
}

std::uint64_t threads_started() noexcept { return started.load(std::memory_order_relaxed); }

}  // namespace base::stack
