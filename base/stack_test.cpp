#include "base/stack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "base/gate.h"

namespace base::stack {
namespace {

using base::TaskGate;

// A recursion with a kilobyte frame per level, deep enough to leave the
// thread's stack several times over.
int descend(int level, int bottom) {
  volatile unsigned char frame[1024];
  std::memset(const_cast<unsigned char*>(frame), level & 0xFF, sizeof frame);
  if (level == bottom) return frame[0];
  auto r = deep([&] { return descend(level + 1, bottom); });
  return r ? *r : -1;
}

TEST(Stack, DeepRecursionMovesToFreshStacks) {
  const std::uint64_t before = threads_started();
  constexpr int kLevels = 100'000;  // ~100 MiB of frames
  EXPECT_EQ(descend(0, kLevels), kLevels & 0xFF);
  const std::uint64_t used = threads_started() - before;
  EXPECT_GE(used, 1u);
  EXPECT_LT(used, 10u);
}

TEST(Stack, ExceptionsComeBackFromFreshStacks) {
  struct Thrower {
    static int go(int level) {
      volatile char frame[1024];
      frame[0] = 1;
      if (level == 50'000) throw std::runtime_error("bottom");
      return *deep([&] { return go(level + 1) + frame[0]; });
    }
  };
  const std::uint64_t before = threads_started();
  EXPECT_THROW(Thrower::go(0), std::runtime_error);
  EXPECT_GT(threads_started(), before);
}

// Each fresh stack asks for the next one straight away: the chain stops at
// the nesting bound instead of growing without end.
int chain_depth = 0;
void chain(void*) {
  ++chain_depth;
  if (!run_fresh(chain, nullptr, std::size_t(1) << 20)) return;
}

TEST(Stack, NestedFreshStacksAreBounded) {
  chain_depth = 0;
  ASSERT_TRUE(run_fresh(chain, nullptr, std::size_t(1) << 20));
  EXPECT_EQ(chain_depth, static_cast<int>(kMaxNested));
}

TEST(Stack, RoomRunsHereWhenThereIsRoom) {
  const std::uint64_t before = threads_started();
  bool ran = false;
  ASSERT_TRUE(run_with_room(64 << 10, [](void* p) { *static_cast<bool*>(p) = true; }, &ran));
  EXPECT_TRUE(ran);
  EXPECT_EQ(threads_started(), before);
  EXPECT_FALSE(low());
  // More than any thread here has: a fresh stack that large.
  ran = false;
  ASSERT_TRUE(run_with_room(std::size_t(96) << 20, [](void* p) {
    *static_cast<bool*>(p) = room() >= (std::size_t(96) << 20);
  }, &ran));
  EXPECT_TRUE(ran);
  EXPECT_EQ(threads_started(), before + 1);
}

// A gate its task holds is taken again on the fresh stacks the task waits
// on, without waiting on itself; another thread waits until it is let go.
TEST(TaskGate, ReenteredOnFreshStacksAndExclusiveAcrossThreads) {
  base::TaskGate gate;
  std::lock_guard held(gate);
  bool reentered = false;
  auto fresh = [](void* p) {
    auto* g = static_cast<std::pair<base::TaskGate*, bool*>*>(p);
    std::lock_guard again(*g->first);
    *g->second = task().held_gates == 2;
  };
  std::pair<base::TaskGate*, bool*> arg{&gate, &reentered};
  ASSERT_TRUE(run_fresh(fresh, &arg));
  EXPECT_TRUE(reentered);
  EXPECT_EQ(task().held_gates, 1u);

  std::atomic<bool> other_in{false};
  std::thread other([&] {
    std::lock_guard l(gate);
    other_in = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(other_in.load());
  gate.unlock();
  other.join();
  EXPECT_TRUE(other_in.load());
  gate.lock();  // for `held` to let go
}

}  // namespace
}  // namespace base::stack
