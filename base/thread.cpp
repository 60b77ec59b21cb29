#include "base/thread.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "base/memory_account.h"
#include "base/stack.h"

namespace base::thread {

namespace {

void* trampoline(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  // An exception must not leave a thread: the process would end without a word.
  try {
    (*body)();
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

Result<Thread> Thread::spawn(std::size_t stack_size, std::function<void()> body) {
  pthread_attr_t attr;
  if (int e = pthread_attr_init(&attr); e != 0) return fail(std::string("pthread_attr_init: ") + std::strerror(e));
  if (stack_size < static_cast<std::size_t>(PTHREAD_STACK_MIN)) stack_size = PTHREAD_STACK_MIN;
  if (int e = pthread_attr_setstacksize(&attr, stack_size); e != 0) {
    pthread_attr_destroy(&attr);
    return fail(std::string("pthread_attr_setstacksize: ") + std::strerror(e));
  }
  auto held = std::make_unique<std::function<void()>>(std::move(body));
  Thread t;
  int e = pthread_create(&t.handle_, &attr, &trampoline, held.get());
  pthread_attr_destroy(&attr);
  if (e != 0) return fail(std::string("pthread_create: ") + std::strerror(e));
  held.release();  // the thread owns it now
  t.started_ = true;
  return t;
}

Thread::Thread(Thread&& o) noexcept : handle_(o.handle_), started_(std::exchange(o.started_, false)) {}

Thread& Thread::operator=(Thread&& o) noexcept {
  if (this != &o) {
    join();
    handle_ = o.handle_;
    started_ = std::exchange(o.started_, false);
  }
  return *this;
}

Thread::~Thread() { join(); }

void Thread::join() {
  if (!started_) return;
  started_ = false;
  pthread_join(handle_, nullptr);
}

void Thread::detach() {
  if (!started_) return;
  started_ = false;
  pthread_detach(handle_);
}

namespace {

// Threads that ran a body wait a while for the next one. Starting a thread
// with a large stack costs more than a small query, and thread-local state
// must live on across queries: the storage engine seeds a per-thread random
// stream from the thread id, which a fresh thread reuses, so a fresh thread
// per write would give every write the same draws.
constexpr std::size_t kMaxIdle = 16;
constexpr auto kIdleWait = std::chrono::seconds(10);

struct Call {
  std::function<void()> body;
  // The caller's, charged by the body wherever it runs.
  memory::Account* account = nullptr;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};

struct Worker {
  std::size_t stack = 0;
  Call* call = nullptr;  // guarded by the cache's mutex once idle
  std::condition_variable cv;
};

struct Cache {
  std::mutex m;
  std::vector<Worker*> idle;
  pid_t pid = getpid();
};

// Never destroyed: idle threads may still wait on it while the process ends.
Cache& cache() {
  static Cache* c = new Cache;
  return *c;
}

void run(Call* call) {
  const memory::Charging charging(call->account);
  try {
    call->body();
  } catch (...) {
  }
}

void signal_done(Call* call) {
  std::lock_guard lock(call->m);
  call->done = true;
  call->cv.notify_one();
}

void work(Worker* w, Call* first) {
  Call* call = first;
  Cache& c = cache();
  while (call) {
    run(call);
    // Idle before the caller hears of the end, so that its next call finds
    // this thread.
    bool stays = false;
    {
      std::lock_guard lock(c.m);
      if (c.idle.size() < kMaxIdle && c.pid == getpid()) {
        c.idle.push_back(w);
        stays = true;
      }
    }
    signal_done(std::exchange(call, nullptr));
    if (!stays) break;
    std::unique_lock lock(c.m);
    w->cv.wait_for(lock, kIdleWait, [&] { return w->call != nullptr; });
    if (w->call) call = std::exchange(w->call, nullptr);
    else std::erase(c.idle, w);
  }
  delete w;
}

}  // namespace

Result<void> run_with_stack(std::size_t stack_size, std::function<void()> body) {
  // Waking another thread and being woken by it costs more than a small
  // query; a caller with the room runs the body itself.
  if (const std::size_t room = stack::room(); room != SIZE_MAX && room >= stack_size) {
    try {
      body();
    } catch (...) {
    }
    return {};
  }
  Call call{std::move(body), memory::current()};
  Cache& c = cache();
  bool handed = false;
  {
    std::lock_guard lock(c.m);
    // A forked child has none of its parent's threads.
    if (c.pid != getpid()) {
      c.idle.clear();
      c.pid = getpid();
    }
    for (auto it = c.idle.begin(); it != c.idle.end(); ++it) {
      if ((*it)->stack != stack_size) continue;
      Worker* w = *it;
      c.idle.erase(it);
      w->call = &call;
      w->cv.notify_one();
      handed = true;
      break;
    }
  }
  if (!handed) {
    auto* w = new Worker;
    w->stack = stack_size;
    auto t = Thread::spawn(stack_size, [w, &call] { work(w, &call); });
    if (!t) {
      delete w;
      return fail(std::move(t.error()));
    }
    t->detach();
  }
  std::unique_lock lock(call.m);
  call.cv.wait(lock, [&] { return call.done; });
  return {};
}

}  // namespace base::thread
