/*
 * Exercises the worker thread through the handles callers get: queue order, one task at a time,
 * failures turned into results, cancellation and the queue bound. The last test holds the worker
 * at a gate, so what is waiting in the queue is known exactly while it makes its checks.
 */
#include "engine/fnc/cpu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace engine::fnc {
namespace {

// Work that holds the worker thread until released.
struct Gate {
  std::promise<void> open;
  // Declared after `open`, which its initialiser uses. The work captures `this`, so the gate must
  // outlive the run.
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<bool> started{false};
  CpuWork work() {
    return [this]() -> Result<sql::Value> {
      started = true;
      opened.wait();
      return sql::Value(0);
    };
  }
};

TEST(CpuExecutor, RunsOneAtATimeInOrderOnOneThread) {
  std::mutex m;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<int> running{0}, most{0};
  std::vector<CpuHandle> handles;
  for (int i = 0; i < 8; ++i) {
    auto h = spawn_cpu_task([&, i]() -> Result<sql::Value> {
      // Counts the tasks inside the work at this moment. With two workers the 2 ms sleeps would
      // overlap and `most` would reach 2.
      const int now = ++running;
      most = std::max(most.load(), now);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      {
        std::lock_guard l(m);
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      }
      --running;
      return sql::Value(std::int64_t{i});
    });
    ASSERT_TRUE(h);
    handles.push_back(std::move(*h));
  }
  for (int i = 0; i < 8; ++i) {
    auto r = handles[i].wait(nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->to_string(), std::to_string(i));
  }
  // Read without the mutex: waiting on all eight handles guarantees that every push has finished.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(most.load(), 1);
  for (auto id : threads) EXPECT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(CpuExecutor, ErrorsAndExceptionsAreResults) {
  auto e = spawn_cpu_task([]() -> Result<sql::Value> { return fail(err::Thrown(std::string("no salt"))); });
  ASSERT_TRUE(e);
  // A returned error passes through unchanged, while the exception below gains the worker's "a
  // password hash failed" prefix.
  EXPECT_EQ(e->wait(nullptr).error().message(), "An error occurred: no salt");
  auto x = spawn_cpu_task([]() -> Result<sql::Value> { throw std::runtime_error("boom"); });
  ASSERT_TRUE(x);
  EXPECT_EQ(x->wait(nullptr).error().message(), "Internal database error: a password hash failed: boom");
}

// Work whose handle is gone before it starts never runs; past the queue's
// bound a submission fails at once instead of waiting.
TEST(CpuExecutor, CancelledWorkNeverRunsAndTheQueueIsBounded) {
  Gate gate;
  auto blocker = spawn_cpu_task(gate.work());
  ASSERT_TRUE(blocker);
  while (!gate.started) std::this_thread::yield();
  std::atomic<bool> ran{false};
  {
    // The handle dies at the end of this block while the gate still holds the worker, so the task
    // is cancelled before it can be popped.
    auto dropped = spawn_cpu_task([&]() -> Result<sql::Value> {
      ran = true;
      return sql::Value();
    });
    ASSERT_TRUE(dropped);
  }
  std::vector<CpuHandle> queued;
  Result<CpuHandle> last = fail(err::Thrown(std::string("unset")));
  // The cancelled task still fills a slot, so with a limit of 256 the loop queues 255 tasks and
  // fails at i = 255. The bound leaves room for one attempt more than the limit.
  for (std::size_t i = 0; i <= kCpuQueueLimit; ++i) {
    last = spawn_cpu_task([]() -> Result<sql::Value> { return sql::Value(1); });
    if (!last) break;
    queued.push_back(std::move(*last));
  }
  ASSERT_FALSE(last) << "the queue took more than its bound";
  EXPECT_NE(last.error().message().find("too many password hashes are waiting"), std::string::npos);
  // Must come before the waits: with a null context they would otherwise block forever behind the
  // gate.
  gate.open.set_value();
  ASSERT_TRUE(blocker->wait(nullptr));
  for (auto& h : queued) ASSERT_TRUE(h.wait(nullptr));
  // Conclusive only now: the dropped task was queued ahead of those just waited for, so the worker
  // has already passed it.
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace engine::fnc
