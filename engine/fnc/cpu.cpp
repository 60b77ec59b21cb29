/*
 * Runs queued work on a single detached thread and returns each result through a task shared by
 * the caller's handle and the worker. Spawning queues the task, the worker pops and runs it, and
 * waiting on the handle collects the result. One mutex guards the queue and another guards each
 * task; the worker holds neither while the work runs.
 */
#include "engine/fnc/cpu.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace engine::fnc {

// State shared by one handle and the worker. Once the task is queued, `m` guards `work`,
// `cancelled` and `result`.
class CpuTask {
 public:
  explicit CpuTask(CpuWork w) : work(std::move(w)) {}
  CpuWork work;
  std::mutex m;
  std::condition_variable done_cv;
  bool cancelled = false;
  std::optional<Result<sql::Value>> result;
};

namespace {

class Executor {
 public:
  static Result<Executor*> get() {
    // Initialised once, even under concurrent first calls, and never deleted, because the detached
    // thread uses it for as long as the process runs.
    static Executor* e = [] {
      auto* x = new Executor();
      try {
        std::thread([x] { x->loop(); }).detach();
      } catch (const std::exception&) {
        // Set before the static is published, so later reads need no lock. The start is not tried
        // again: later calls fail too.
        x->broken_ = true;
      }
      return x;
    }();
    if (e->broken_) return fail(err::Internal(std::string("the password-hash thread could not start")));
    return e;
  }

  Result<void> push(std::shared_ptr<CpuTask> t) {
    {
      std::lock_guard lock(m_);
      // Counts waiting tasks only, including cancelled ones not yet popped; the running one has
      // already left the queue.
      if (queue_.size() >= kCpuQueueLimit)
        return fail(err::Internal("too many password hashes are waiting (" + std::to_string(kCpuQueueLimit) +
                                  "); try again later"));
      queue_.push_back(std::move(t));
    }
    cv_.notify_one();
    return {};
  }

 private:
  void loop() {
    for (;;) {
      std::shared_ptr<CpuTask> t;
      {
        std::unique_lock lock(m_);
        // The predicate covers spurious wakeups and tasks pushed before the worker began to wait.
        cv_.wait(lock, [&] { return !queue_.empty(); });
        t = std::move(queue_.front());
        queue_.pop_front();
      }
      CpuWork work;
      {
        std::lock_guard lock(t->m);
        if (t->cancelled) continue;
        work = std::move(t->work);
      }
      Result<sql::Value> r = run(work);
      {
        std::lock_guard lock(t->m);
        // A caller that gave up while the work ran will not collect the result, so it is dropped.
        if (!t->cancelled) t->result = std::move(r);
      }
      t->done_cv.notify_all();
    }
  }

  static Result<sql::Value> run(const CpuWork& work) {
    try {
      return work();
    } catch (const std::exception& e) {
      return fail(err::Internal(std::string("a password hash failed: ") + e.what()));
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<CpuTask>> queue_;
  bool broken_ = false;
};

}  // namespace

CpuHandle::~CpuHandle() {
  // A moved-from handle has no task. Work already running is not waited for, so whatever it refers
  // to must outlive it, not just the handle.
  if (!task_) return;
  std::lock_guard lock(task_->m);
  task_->cancelled = true;
}

Result<sql::Value> CpuHandle::wait(const ctx::Context* ctx) {
  std::unique_lock lock(task_->m);
  for (;;) {
    // Checked before the context, so a finished result is returned even if the deadline has passed
    // by then.
    if (task_->result) {
      Result<sql::Value> r = std::move(*task_->result);
      task_->result.reset();
      task_->cancelled = true;
      return r;
    }
    if (ctx) {
      if (const ctx::Done d = ctx->done(); d != ctx::Done::None) {
        task_->cancelled = true;
        return fail(ctx::stop_error(d));
      }
    }
    // Woken at the end of the work; the short period lets a deadline or a
    // cancellation of the query end the wait.
    task_->done_cv.wait_for(lock, std::chrono::milliseconds(20));
  }
}

Result<CpuHandle> spawn_cpu_task(CpuWork work) {
  Executor* e = TRY(Executor::get());
  auto t = std::make_shared<CpuTask>(std::move(work));
  TRY(e->push(t));
  return CpuHandle(std::move(t));
}

}  // namespace engine::fnc
