// `sleep` against the statement's deadline and the cancellation flag.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/fnc/dispatch.h"

namespace engine::fnc {
namespace {

using Clock = std::chrono::steady_clock;

// The outcome of one call and the time it took, kept together so that a test can check both the
// answer and how long the wait lasted.
struct Slept {
  Result<sql::Value> result;
  Clock::duration took;
};

// Runs `sleep` through the asynchronous dispatcher with only a context and options; the call has
// no document or host. The clock starts after the context is frozen, so that setup is not counted
// in `took`.
Slept sleep_in(ctx::Context c, base::time::Duration d) {
  const ctx::ContextPtr cx = ctx::Context::freeze(std::move(c));
  const ctx::Options opt{.fast_paths = ctx::FastPaths::all()};
  Call call{"sleep", &cx, &opt};
  std::vector<sql::Value> args;
  args.push_back(sql::Value(d));
  const auto t0 = Clock::now();
  Result<sql::Value> r = dispatch_builtin_async(call, std::move(args));
  return {std::move(r), Clock::now() - t0};
}

TEST(Sleep, WaitsTheAskedTime) {
  Slept s = sleep_in(ctx::Context::background(), base::time::Duration::from_millis(30));
  ASSERT_TRUE(s.result);
  EXPECT_TRUE(s.result->is_none());
  EXPECT_GE(s.took, std::chrono::milliseconds(30));
}

// The wait is cut to the deadline, of this context or one above it, and
// still answers NONE.
TEST(Sleep, EndsAtTheDeadline) {
  // The deadline sits on the parent alone, so the child's wait is cut only if the whole context
  // chain is searched.
  ctx::Context root = ctx::Context::background();
  ASSERT_TRUE(root.add_timeout(base::time::Duration::from_millis(100)));
  const ctx::ContextPtr parent = ctx::Context::freeze(std::move(root));
  Slept s = sleep_in(ctx::Context::child(parent), base::time::Duration::from_secs(10));
  ASSERT_TRUE(s.result);
  EXPECT_TRUE(s.result->is_none());
  // A loose bound for slow machines: the wait should last about 100 ms, while a missed deadline
  // would take the full 10 s.
  EXPECT_LT(s.took, std::chrono::seconds(3));

  // A 1 ms deadline followed by a 5 ms pause has already passed when the call starts, so the time
  // left is zero.
  ctx::Context passed = ctx::Context::background();
  ASSERT_TRUE(passed.add_timeout(base::time::Duration::from_millis(1)));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Slept at_once = sleep_in(std::move(passed), base::time::Duration::from_secs(10));
  ASSERT_TRUE(at_once.result);
  EXPECT_LT(at_once.took, std::chrono::seconds(3));
}

// The longest duration neither overflows the clock nor returns at once;
// cancellation ends it.
TEST(Sleep, CancellationEndsTheWait) {
  ctx::Context c = ctx::Context::background();
  // Taken before the context is moved away; the thread holds its own copy of the flag's handle.
  auto flag = c.cancellation();
  std::thread raiser([flag] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    flag->store(true);
  });
  Slept s = sleep_in(std::move(c), base::time::Duration::max());
  // Joined before the assertions, since a failing ASSERT returns from the test and destroying a
  // joinable thread ends the process.
  raiser.join();
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.result.error().message(), err::QueryCancelled().message());
  EXPECT_GE(s.took, std::chrono::milliseconds(60));
  EXPECT_LT(s.took, std::chrono::seconds(3));
}

}  // namespace
}  // namespace engine::fnc
