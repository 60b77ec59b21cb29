#pragma once
// The one worker thread on which password hashes run, one at a time in the
// order they were queued, so that a burst of them never holds the threads
// that evaluate queries.
#include <functional>
#include <memory>

#include "engine/ctx/context.h"
#include "engine/sql/value.h"

namespace engine::fnc {

using CpuWork = std::function<Result<sql::Value>()>;

class CpuTask;

// What a caller holds while its work is queued or running. Dropping it
// before the result is taken cancels work that has not started.
class CpuHandle {
 public:
  explicit CpuHandle(std::shared_ptr<CpuTask> t) : task_(std::move(t)) {}
  CpuHandle(CpuHandle&&) noexcept = default;
  CpuHandle& operator=(CpuHandle&&) noexcept = default;
  ~CpuHandle();
  // The work's result, once. Gives QueryCancelled or QueryTimedout instead
  // when `ctx` (may be null) is done first; the work is then cancelled.
  Result<sql::Value> wait(const ctx::Context* ctx);

 private:
  std::shared_ptr<CpuTask> task_;
};

// The most work items queued at once; past it a submission fails at once.
inline constexpr std::size_t kCpuQueueLimit = 256;

// Queues `work` behind what is already queued, starting the worker thread
// on first use. Internal error when the queue is full or the thread cannot
// start; a failure or exception of the work becomes its error result.
Result<CpuHandle> spawn_cpu_task(CpuWork work);

}  // namespace engine::fnc
