/*
 * Runs submitted jobs on a fixed set of worker threads and expires those that wait too long in a
 * bounded queue. Workers and one watcher share the queue under mu_; whichever pops a job owns it,
 * so it gets run() or expire(), not both. Both are called with the lock released, so a slow job
 * does not block the queue.
 */
#include "app/lane.h"

namespace app {

CommandLane::CommandLane(std::size_t workers, std::size_t capacity, Clock::duration wait, std::size_t stack)
    : capacity_(capacity), wait_(wait) {
  bool all = true;
  for (std::size_t i = 0; i < workers && all; ++i) {
    auto t = base::thread::Thread::spawn(stack, [this] { work(); });
    if (t) threads_.push_back(std::move(*t));
    else all = false;
  }
  if (all) {
    auto t = base::thread::Thread::spawn(std::size_t(256) << 10, [this] { watch(); });
    if (t) threads_.push_back(std::move(*t));
    else all = false;
  }
  // After a failed spawn the threads already started stay idle until the destructor joins them.
  ready_ = all && workers > 0;
}

CommandLane::~CommandLane() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  work_cv_.notify_all();
  watch_cv_.notify_all();
  for (auto& t : threads_) t.join();
}

bool CommandLane::submit(Job job) {
  {
    std::lock_guard lock(mu_);
    if (!ready_ || closing_ || queue_.size() >= capacity_) return false;
    queue_.push_back({std::move(job), Clock::now() + wait_});
  }
  work_cv_.notify_one();
  watch_cv_.notify_one();
  return true;
}

void CommandLane::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      work_cv_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      // Closing alone does not end a worker: the queue is emptied first.
      if (queue_.empty()) return;
      job = std::move(queue_.front().job);
      queue_.pop_front();
    }
    // The front has changed. While closing, the watcher would otherwise sleep until the taken
    // job's deadline and hold up the destructor.
    watch_cv_.notify_one();
    job.run();
  }
}

// The queue is in arrival order and every job waits as long, so the front
// is always the first to expire.
void CommandLane::watch() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (queue_.empty()) {
      if (closing_) return;
      watch_cv_.wait(lock);
      continue;
    }
    const Clock::time_point deadline = queue_.front().deadline;
    if (Clock::now() < deadline) {
      watch_cv_.wait_until(lock, deadline);
      continue;
    }
    Job job = std::move(queue_.front().job);
    queue_.pop_front();
    lock.unlock();
    job.expire();
    lock.lock();
  }
}

}  // namespace app
