#include "base/stack.h"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "base/memory_account.h"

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

// Finished fresh stacks wait for the next deep walk: faulting a new stack in
// page by page costs more than the walk itself. Their pages are handed back
// to the kernel lazily (MADV_FREE), so an idle pool costs little.
constexpr unsigned kKeep = 8;
constexpr std::size_t kGuard = 64 << 10;

std::mutex pool_mu;
std::vector<void*>& pool() {
  static auto* p = new std::vector<void*>();  // outlives threads still running at exit
  return *p;
}

void* take_stack() {
  {
    std::lock_guard lock(pool_mu);
    if (!pool().empty()) {
      void* p = pool().back();
      pool().pop_back();
      return p;
    }
  }
  void* p = mmap(nullptr, kGuard + kFreshStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // The guard sits below the stack, where an overflow would run into it.
  if (mprotect(p, kGuard, PROT_NONE) != 0) {
    munmap(p, kGuard + kFreshStack);
    return nullptr;
  }
  return p;
}

void give_stack(void* p) {
  madvise(static_cast<char*>(p) + kGuard, kFreshStack, MADV_FREE);
  {
    std::lock_guard lock(pool_mu);
    if (pool().size() < kKeep) {
      pool().push_back(p);
      return;
    }
  }
  munmap(p, kGuard + kFreshStack);
}

thread_local TaskState t_own_task;
// Set on a fresh stack to the task of the thread waiting on it.
thread_local TaskState* t_task = nullptr;

struct Job {
  void (*fn)(void*);
  void* arg;
  unsigned nested;
  TaskState* task;
  memory::Account* account;
  // A walk inside a step that refuses allocations past its ceiling goes on
  // refusing on the fresh stack (the walk hands exceptions back, as deep()
  // does); the refusal's verdict comes back with it.
  bool refusing;
  memory::Over refused;
};

void* trampoline(void* p) {
  auto* j = static_cast<Job*>(p);
  here().nested = j->nested;
  t_task = j->task;
  const memory::Charging charging(j->account);
  if (j->refusing) memory::detail::start_refusing(memory::detail::t_charges);
  j->fn(j->arg);
  j->refused = memory::detail::t_charges.refused;
  return nullptr;
}

}  // namespace

std::size_t room() noexcept {
  const std::uintptr_t floor = here().floor;
  if (floor == 0) return SIZE_MAX;
  const auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return sp > floor ? sp - floor : 0;
}

bool detail::low_first() noexcept {
  const Here& h = here();
  detail::t_low_mark = h.floor == 0 ? 1 : h.floor + h.margin;
  return room() < h.margin;
}

bool run_fresh(void (*fn)(void*), void* arg, std::size_t size) noexcept {
  const unsigned nested = here().nested + 1;
  if (nested > kMaxNested) return false;
  if (live.fetch_add(1, std::memory_order_relaxed) >= kMaxLive) {
    live.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  size = (size + 0xFFFF) & ~std::size_t(0xFFFF);
  memory::detail::ThreadCharges& charges = memory::detail::t_charges;
  Job job{fn, arg, nested, &task(), memory::current(), charges.refusing, memory::Over::None};
  // Stacks of the usual size come from the pool; larger ones are one-offs.
  void* mem = size == kFreshStack ? take_stack() : nullptr;
  pthread_attr_t attr;
  pthread_t t;
  bool ok = false;
  if ((size != kFreshStack || mem) && pthread_attr_init(&attr) == 0) {
    const bool sized = mem ? pthread_attr_setstack(&attr, static_cast<char*>(mem) + kGuard, size) == 0
                           : pthread_attr_setstacksize(&attr, size) == 0;
    ok = sized && pthread_create(&t, &attr, trampoline, &job) == 0;
    pthread_attr_destroy(&attr);
  }
  if (ok) {
    started.fetch_add(1, std::memory_order_relaxed);
    pthread_join(t, nullptr);
    if (job.refused != memory::Over::None && charges.refused == memory::Over::None) {
      charges.refused = job.refused;
      charges.refusing = false;
    }
  }
  if (mem) give_stack(mem);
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

TaskState& task() noexcept { return t_task ? *t_task : t_own_task; }

}  // namespace base::stack
