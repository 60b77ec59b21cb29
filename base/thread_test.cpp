#include "base/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/pool.h"
#include "base/stack.h"

namespace base::thread {
namespace {

using namespace std::chrono_literals;

std::size_t own_stack_size() {
  pthread_attr_t attr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}

TEST(Thread, RunsTheBodyOnTheStackAskedFor) {
  for (std::size_t asked : {std::size_t(1) << 20, kQueryStack, std::size_t(1)}) {
    SCOPED_TRACE(asked);
    std::size_t seen = 0;
    ASSERT_TRUE(run_with_stack(asked, [&] { seen = own_stack_size(); }));
    EXPECT_GE(seen, asked);
  }
}

// Recursion that needs far more than a default 8 MiB stack.
int deep(int n) {
  volatile char pad[1024];
  pad[0] = 1;
  return n == 0 ? 0 : deep(n - 1) + pad[0];
}

TEST(Thread, AQueryStackHoldsDeepRecursion) {
  int got = -1;
  ASSERT_TRUE(run_with_stack(kQueryStack, [&] { got = deep(30'000); }));
  EXPECT_EQ(got, 30'000);
}

// A caller with the stack room runs the body itself, on its own stack, whose
// real bounds the depth checks see; one without hands it to a thread that has.
TEST(Thread, ACallerWithTheRoomRunsTheBodyItself) {
  struct Case {
    std::size_t caller, asked;
    bool here;
  } cases[] = {
      {kQueryCallerStack, kQueryStack, true},
      {std::size_t(1) << 20, kQueryStack, false},
      {kQueryStack, kQueryStack, false},  // its own frames already took some
      {std::size_t(4) << 20, std::size_t(1) << 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.caller << " " << c.asked);
    pthread_t caller{}, ran{};
    std::size_t room = 0;
    int got = -1;
    bool handed = false;
    auto t = Thread::spawn(c.caller, [&] {
      caller = pthread_self();
      handed = bool(run_with_stack(c.asked, [&] {
        ran = pthread_self();
        room = stack::room();
        got = deep(int(c.asked / 2048));
      }));
    });
    ASSERT_TRUE(t);
    t->join();
    ASSERT_TRUE(handed);
    EXPECT_EQ(bool(pthread_equal(caller, ran)), c.here);
    EXPECT_GE(room, c.asked - (std::size_t(64) << 10));
    EXPECT_LE(room, c.here ? c.caller : c.asked);
    EXPECT_EQ(got, int(c.asked / 2048));
  }
  // What the body throws stays inside, as it does on a thread of its own.
  auto t = Thread::spawn(kQueryCallerStack, [] { EXPECT_TRUE(run_with_stack(kQueryStack, [] { throw 1; })); });
  ASSERT_TRUE(t);
}

// One call after another runs on one thread, so its thread-local state
// carries over; a call made while that thread is busy (here from inside it)
// gets a thread of its own instead of waiting for it. The caller's stack is
// too small to run the calls itself.
TEST(Thread, IdleThreadsAreReusedAndBusyOnesAreNot) {
  constexpr std::size_t kSize = std::size_t(3) << 20;
  auto caller = Thread::spawn(std::size_t(1) << 20, [&] {
    pthread_t first{}, again{}, inner{};
    ASSERT_TRUE(run_with_stack(kSize, [&] { first = pthread_self(); }));
    ASSERT_TRUE(run_with_stack(kSize, [&] {
      again = pthread_self();
      ASSERT_TRUE(run_with_stack(kSize, [&] { inner = pthread_self(); }));
    }));
    EXPECT_FALSE(pthread_equal(first, pthread_self()));
    EXPECT_TRUE(pthread_equal(first, again));
    EXPECT_FALSE(pthread_equal(again, inner));
    // A body that throws ends its call, and the thread serves the next one.
    EXPECT_TRUE(run_with_stack(kSize, [] { throw 1; }));
    int ran = 0;
    ASSERT_TRUE(run_with_stack(kSize, [&] { ++ran; }));
    EXPECT_EQ(ran, 1);
  });
  ASSERT_TRUE(caller);
}

TEST(Thread, JoinsWhenDroppedOrMoved) {
  std::atomic<int> done{0};
  {
    auto a = Thread::spawn(1 << 20, [&] {
      std::this_thread::sleep_for(10ms);
      ++done;
    });
    ASSERT_TRUE(a);
    Thread b = std::move(*a);
    EXPECT_FALSE(a->joinable());
    EXPECT_TRUE(b.joinable());
  }
  EXPECT_EQ(done.load(), 1);
}

TEST(Pool, RunsEveryJobIncludingThoseQueuedAtTheEnd) {
  std::atomic<int> ran{0};
  {
    auto pool = pool::Pool::start(3, 2, 1 << 20);
    ASSERT_TRUE(pool);
    for (int i = 0; i < 200; ++i)
      ASSERT_TRUE((*pool)->submit([&] {
        std::this_thread::sleep_for(50us);
        ++ran;
      }));
  }
  EXPECT_EQ(ran.load(), 200);
}

TEST(Pool, AFullQueueMakesSubmitWaitUntilItsDeadline) {
  std::atomic<bool> release{false};
  auto pool = pool::Pool::start(1, 1, 1 << 20);
  ASSERT_TRUE(pool);
  auto blocker = [&] {
    while (!release) std::this_thread::sleep_for(1ms);
  };
  ASSERT_TRUE((*pool)->submit(blocker));  // taken by the worker
  // The worker may not have taken the first job yet: then this one fills
  // the queue, else the next one does.
  ASSERT_TRUE((*pool)->submit(blocker));
  channel::Wait w{channel::Clock::now() + 30ms, nullptr};
  auto r = (*pool)->submit(blocker, w);
  auto again = r ? (*pool)->submit(blocker, channel::Wait{channel::Clock::now() + 30ms, nullptr}) : r;
  EXPECT_FALSE(again);
  if (!again) {
    EXPECT_EQ(again.error(), channel::Fault::Timedout);
  }
  release = true;
}

}  // namespace
}  // namespace base::thread
