#include "base/thread.h"

#include <climits>
#include <cstring>
#include <utility>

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

Result<void> run_with_stack(std::size_t stack_size, std::function<void()> body) {
  auto t = Thread::spawn(stack_size, std::move(body));
  if (!t) return fail(std::move(t.error()));
  t->join();
  return {};
}

}  // namespace base::thread
