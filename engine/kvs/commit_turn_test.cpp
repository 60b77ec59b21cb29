// The store's turn at committing, with keys as bare hashes: a commit waits
// only for a run of tries that holds a key it writes and that it yields
// to, until that run lets go or the commit's own bound ends; a run taking
// its hold waits for the commits under way.
#include "engine/kvs/commit_turn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace engine::kvs {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// A commit of `keys` through the turn on a thread of its own: whether it
// was made, and its error.
struct Commit {
  std::atomic<bool> made{false};
  std::future<Result<void>> ended;

  Commit(CommitTurn& turn, std::vector<HashedKey> keys, CommitTurn::Ask ask = {}) {
    ask.turn = &turn;
    ended = std::async(std::launch::async, [&turn, this, keys = std::move(keys), ask] {
      return turn.through(
          ask,
          [&](std::vector<HashedKey>& out) -> Result<void> {
            out.insert(out.end(), keys.begin(), keys.end());
            return {};
          },
          [&]() -> Result<void> {
            made = true;
            return {};
          });
    });
  }
  // Whether it ended within `wait`.
  bool ends_within(std::chrono::milliseconds wait) { return ended.wait_for(wait) == std::future_status::ready; }
};

void hold(CommitTurn::Rerun& r, std::vector<HashedKey> keys) {
  r.note(std::move(keys));
  ASSERT_TRUE(r.hold({}));
}

TEST(CommitTurn, ACommitWaitsOnlyForARunHoldingAKeyItWrites) {
  CommitTurn turn;
  std::optional<CommitTurn::Rerun> run(std::in_place, &turn);
  hold(*run, {1, 2, 3});
  ASSERT_TRUE(run->holding());
  Commit apart(turn, {4, 5});
  EXPECT_TRUE(apart.ends_within(1000ms));
  EXPECT_TRUE(apart.made);
  Commit shared(turn, {5, 3});
  EXPECT_FALSE(shared.ends_within(100ms));
  EXPECT_FALSE(shared.made);
  run.reset();
  ASSERT_TRUE(shared.ends_within(1000ms));
  EXPECT_TRUE(shared.ended.get());
  EXPECT_TRUE(shared.made);
}

// A younger run takes its hold at once but begins its try only once the
// older one that shares a key has let go; the older run's commit passes
// the younger's hold: no two runs wait for each other.
TEST(CommitTurn, ARunYieldsOnlyToRunsThatHeldBeforeIt) {
  CommitTurn turn;
  std::optional<CommitTurn::Rerun> older(std::in_place, &turn), younger(std::in_place, &turn);
  hold(*older, {7});
  younger->note({7, 8});
  auto younger_held = std::async(std::launch::async, [&] { return younger->hold({}); });
  EXPECT_EQ(younger_held.wait_for(100ms), std::future_status::timeout);
  EXPECT_TRUE(younger->holding());
  // A commit that is no run's yields to both.
  Commit plain(turn, {8});
  EXPECT_FALSE(plain.ends_within(50ms));
  Commit of_older(turn, {7, 8}, CommitTurn::Ask{nullptr, &*older});
  EXPECT_TRUE(of_older.ends_within(1000ms));
  older.reset();
  EXPECT_EQ(younger_held.wait_for(1000ms), std::future_status::ready);
  EXPECT_TRUE(younger_held.get());
  EXPECT_FALSE(plain.ends_within(50ms)) << "the younger run still holds 8";
  younger.reset();
  EXPECT_TRUE(plain.ends_within(1000ms));
}

TEST(CommitTurn, AWaitEndsAtItsOwnBoundUnmade) {
  CommitTurn turn;
  CommitTurn::Rerun run(&turn);
  hold(run, {1});
  const auto began = Steady::now();
  Commit timed(turn, {1}, CommitTurn::Ask{nullptr, nullptr, Steady::now() + 150ms});
  ASSERT_TRUE(timed.ends_within(2000ms));
  const auto r = timed.ended.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(err::Kind::QueryTimedout));
  EXPECT_GE(Steady::now() - began, 150ms);
  EXPECT_FALSE(timed.made);

  // A younger run's wait before its try ends the same way, still holding.
  CommitTurn::Rerun younger(&turn);
  younger.note({1});
  const auto waited = younger.hold(CommitTurn::Ask{nullptr, nullptr, Steady::now() + 100ms});
  ASSERT_FALSE(waited);
  EXPECT_TRUE(waited.error().is(err::Kind::QueryTimedout));
  EXPECT_TRUE(younger.holding());

  std::atomic<bool> cancelled{false};
  Commit stopped(turn, {1},
                 CommitTurn::Ask{nullptr, nullptr, std::nullopt, [&]() -> std::optional<Error> {
                                   if (cancelled) return err::QueryCancelled();
                                   return std::nullopt;
                                 }});
  EXPECT_FALSE(stopped.ends_within(50ms));
  cancelled = true;
  ASSERT_TRUE(stopped.ends_within(1000ms));
  const auto s = stopped.ended.get();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().is(err::Kind::QueryCancelled));
  EXPECT_FALSE(stopped.made);
}

// A commit that entered before the hold was taken ends before the run's
// next try may begin: the hold waits for it.
TEST(CommitTurn, TakingAHoldWaitsForTheCommitsUnderWay) {
  CommitTurn turn;
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::atomic<bool> entered{false};
  auto under_way = std::async(std::launch::async, [&] {
    return turn.through(
        CommitTurn::Ask{&turn}, [](std::vector<HashedKey>& out) -> Result<void> {
          out.push_back(1);
          return {};
        },
        [&]() -> Result<void> {
          entered = true;
          released.wait();
          return {};
        });
  });
  while (!entered) std::this_thread::sleep_for(1ms);
  CommitTurn::Rerun run(&turn);
  run.note({1});
  auto held = std::async(std::launch::async, [&] { return run.hold({}); });
  EXPECT_EQ(held.wait_for(100ms), std::future_status::timeout);
  go.set_value();
  EXPECT_EQ(held.wait_for(1000ms), std::future_status::ready);
  EXPECT_TRUE(held.get());
  EXPECT_TRUE(run.holding());
  EXPECT_TRUE(under_way.get());
}

}  // namespace
}  // namespace engine::kvs
