#pragma once
// A fixed set of worker threads taking jobs from one bounded queue. A full
// queue makes `submit` wait, so producers cannot run ahead of the workers
// without limit. Jobs queued when the pool goes are still run.
#include <cstddef>
#include <functional>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "base/thread.h"

namespace base::pool {

class Pool {
 public:
  using Job = std::function<void()>;

  // `workers` threads (at least one), each with `stack_size` bytes of stack,
  // and room for `queue` waiting jobs. Fails when a thread cannot start.
  static Result<std::unique_ptr<Pool>> start(std::size_t workers, std::size_t queue, std::size_t stack_size);

  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // Closes the queue and waits for the workers to run what is queued.
  ~Pool();

  // Queues `job`, waiting for room as `w` allows; the job is dropped when
  // the wait gives up. It charges the caller's memory account.
  std::expected<void, channel::Fault> submit(Job job, const channel::Wait& w = {});

 private:
  explicit Pool(channel::Sender<Job> tx) : tx_(std::move(tx)) {}
  std::optional<channel::Sender<Job>> tx_;
  std::vector<thread::Thread> workers_;
};

}  // namespace base::pool
