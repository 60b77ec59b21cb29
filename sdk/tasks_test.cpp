#include "sdk/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace sdk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// When each run of an operation began and ended, after the task's start.
struct Runs {
  Clock::time_point t0 = Clock::now();
  std::mutex mu;
  std::vector<std::pair<Clock::duration, Clock::duration>> spans;
  void add(Clock::time_point b, Clock::time_point e) {
    std::lock_guard lock(mu);
    spans.emplace_back(b - t0, e - t0);
  }
  std::vector<std::pair<Clock::duration, Clock::duration>> get() {
    std::lock_guard lock(mu);
    return spans;
  }
};

const base::time::Duration k50ms = base::time::Duration::from_millis(50);

TEST(PeriodicTask, FirstRunsOneIntervalAfterTheStartAndAFailureKeepsItGoing) {
  Runs runs;
  auto cancel = std::make_shared<CancelFlag>();
  auto t = spawn_periodic(k50ms, cancel, [&]() -> engine::Result<void> {
    runs.add(Clock::now(), Clock::now());
    return engine::fail(engine::err::Ds("refused"));
  });
  ASSERT_TRUE(t);
  std::this_thread::sleep_for(400ms);
  cancel->cancel();
  t->join();
  auto s = runs.get();
  ASSERT_GE(s.size(), 3u) << "a failing operation is tried again at every tick";
  EXPECT_GE(s[0].first, 45ms);
  // No more than one run per interval, whatever the machine's load.
  EXPECT_LE(s.size(), 8u);
}

TEST(PeriodicTask, ALongRunPutsTheNextOneAFullIntervalLaterWithoutABurst) {
  Runs runs;
  auto cancel = std::make_shared<CancelFlag>();
  std::atomic<int> n{0};
  auto t = spawn_periodic(k50ms, cancel, [&]() -> engine::Result<void> {
    auto b = Clock::now();
    if (n++ == 0) std::this_thread::sleep_for(150ms);
    runs.add(b, Clock::now());
    return {};
  });
  ASSERT_TRUE(t);
  while (runs.get().size() < 3) std::this_thread::sleep_for(5ms);
  cancel->cancel();
  t->join();
  auto s = runs.get();
  // Three ticks fell due during the long run; none of them runs at its end.
  EXPECT_GE(s[1].first - s[0].second, 45ms);
  // The one after keeps the schedule: a late start of the second (a loaded
  // machine's wake-up) shortens the gap to the third, a burst would close it.
  EXPECT_GE(s[2].first - s[1].first, 25ms);
}

TEST(PeriodicTask, CancelledDuringARunTheRunEndsAndNothingMoreRuns) {
  Runs runs;
  auto cancel = std::make_shared<CancelFlag>();
  std::atomic<bool> running{false};
  auto t = spawn_periodic(k50ms, cancel, [&]() -> engine::Result<void> {
    auto b = Clock::now();
    running = true;
    std::this_thread::sleep_for(100ms);
    runs.add(b, Clock::now());
    return {};
  });
  ASSERT_TRUE(t);
  while (!running) std::this_thread::sleep_for(1ms);
  cancel->cancel();
  t->join();
  EXPECT_EQ(runs.get().size(), 1u);
}

TEST(PeriodicTask, CancelledBeforeTheFirstTickRunsNothing) {
  std::atomic<int> n{0};
  auto cancel = std::make_shared<CancelFlag>();
  auto t = spawn_periodic(base::time::Duration::from_secs(3600), cancel, [&]() -> engine::Result<void> {
    ++n;
    return {};
  });
  ASSERT_TRUE(t);
  auto b = Clock::now();
  cancel->cancel();
  t->join();
  EXPECT_EQ(n, 0);
  EXPECT_LT(Clock::now() - b, 5s) << "the cancellation wakes the wait";
}

}  // namespace
}  // namespace sdk
