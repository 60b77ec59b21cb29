#pragma once
// Commands waiting for a worker, taken in the order they came. One that
// waits past the lane's limit is answered at its deadline with the busy
// error and never runs: no command waits behind a long one for ever, and
// a command the page was told had failed does not run afterwards.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "base/thread.h"

namespace app {

class CommandLane {
 public:
  using Clock = std::chrono::steady_clock;
  struct Job {
    std::function<void()> run;     // runs the command and replies
    std::function<void()> expire;  // replies that it waited too long
  };

  // `workers` threads with `stack` bytes of stack each, room for `capacity`
  // waiting jobs, each waiting at most `wait`. ready() tells whether every
  // thread started.
  CommandLane(std::size_t workers, std::size_t capacity, Clock::duration wait, std::size_t stack);
  // Takes no new job; the queued ones still run or expire, then the
  // threads end.
  ~CommandLane();
  CommandLane(const CommandLane&) = delete;
  CommandLane& operator=(const CommandLane&) = delete;

  bool ready() const { return ready_; }
  // False, keeping nothing, when the lane is full, closed or not ready.
  bool submit(Job job);

 private:
  struct Waiting {
    Job job;
    Clock::time_point deadline;
  };
  void work();
  void watch();

  const std::size_t capacity_;
  const Clock::duration wait_;
  std::mutex mu_;
  std::condition_variable work_cv_;
  std::condition_variable watch_cv_;
  std::deque<Waiting> queue_;
  bool closing_ = false;
  bool ready_ = false;
  std::vector<base::thread::Thread> threads_;  // the workers, then the watcher
};

}  // namespace app
