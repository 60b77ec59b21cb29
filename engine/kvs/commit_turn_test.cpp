// The store's turn at committing, with keys as bare hashes: a commit waits
// only for a run of tries that holds a key it writes and that it yields
// to, until that run lets go or the commit's own bound ends; a run taking
// its hold waits for the commits under way.
#include "engine/kvs/commit_turn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace engine::kvs {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Every wait of these tests, the turn's own among them, ends within this:
// a hold never let go fails a test in seconds instead of hanging it. No
// wait that a test expects to end comes near it.
constexpr auto kBound = 5s;

// `ask`, its wait ended at kBound unless it has a deadline of its own.
CommitTurn::Ask bounded(CommitTurn::Ask ask = {}) {
  if (!ask.until) ask.until = Steady::now() + kBound;
  return ask;
}

// Whether `done` holds within kBound, looked at every millisecond.
template <class Done>
bool soon(Done&& done) {
  for (const auto until = Steady::now() + kBound; !done();) {
    if (Steady::now() >= until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A commit of `keys` through the turn on a thread of its own: whether it
// was made, whether with the store's check, and its error. With `release`,
// it stays under way, entered, until that is set. `read`: the keys it read
// for a condition, which its check compares beside those it writes;
// `unmet`: those of its keys its check does not compare.
struct Commit {
  std::atomic<bool> made{false}, entered{false}, checked{false};
  std::future<Result<void>> ended;

  Commit(CommitTurn& turn, std::vector<HashedKey> keys, CommitTurn::Ask ask = {},
         std::shared_future<void> release = {}, std::vector<HashedKey> read = {},
         std::vector<HashedKey> unmet = {}) {
    ask.turn = &turn;
    ask = bounded(std::move(ask));
    ended = std::async(std::launch::async, [&turn, this, keys = std::move(keys), ask, release,
                                            read = std::move(read), unmet = std::move(unmet)] {
      return turn.through(
          ask,
          [&](std::vector<HashedKey>& out) -> Result<void> {
            out.insert(out.end(), keys.begin(), keys.end());
            return {};
          },
          [&](std::vector<HashedKey>& out, std::vector<HashedKey>& unmet_out) {
            out.insert(out.end(), read.begin(), read.end());
            unmet_out.insert(unmet_out.end(), unmet.begin(), unmet.end());
          },
          [&](bool with_check) -> Result<void> {
            checked = with_check;
            entered = true;
            if (release.valid() && release.wait_for(kBound) != std::future_status::ready)
              return fail(err::QueryTimedout());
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
  ASSERT_TRUE(r.hold(bounded()));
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
  auto younger_held = std::async(std::launch::async, [&] { return younger->hold(bounded()); });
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
        bounded(CommitTurn::Ask{&turn}), [](std::vector<HashedKey>& out) -> Result<void> {
          out.push_back(1);
          return {};
        },
        [](std::vector<HashedKey>&, std::vector<HashedKey>&) {},
        [&](bool) -> Result<void> {
          entered = true;
          if (released.wait_for(kBound) != std::future_status::ready) return fail(err::QueryTimedout());
          return {};
        });
  });
  ASSERT_TRUE(soon([&] { return entered.load(); }));
  CommitTurn::Rerun run(&turn);
  run.note({1});
  auto held = std::async(std::launch::async, [&] { return run.hold(bounded()); });
  EXPECT_EQ(held.wait_for(100ms), std::future_status::timeout);
  go.set_value();
  EXPECT_EQ(held.wait_for(1000ms), std::future_status::ready);
  EXPECT_TRUE(held.get());
  EXPECT_TRUE(run.holding());
  EXPECT_TRUE(under_way.get());
}

// Every wait before a run's try ends at the run's own bound, or when it is
// told to stop, still holding: while an older run holds its keys, and
// while a commit that writes them is under way (an older run's try
// committing, a commit that entered before the hold, background work).
TEST(CommitTurn, ARunsHoldEndsAtItsBound) {
  struct Case {
    const char* name;
    // What stands in its way, made before the hold; reset after.
    std::function<std::function<void()>(CommitTurn&)> in_way;
    bool stopped;  // told to stop rather than given a deadline
  };
  // A commit of its keys under way; with `looking`, while a run holds
  // other keys, so that it entered after a look at the holds.
  const auto under_way = [](CommitTurn::Ask ask, bool looking) {
    return [ask, looking](CommitTurn& turn) -> std::function<void()> {
      auto go = std::make_shared<std::promise<void>>();
      auto apart = std::make_shared<CommitTurn::Rerun>(&turn);
      if (looking) hold(*apart, {7});
      auto c = std::make_shared<Commit>(turn, std::vector<HashedKey>{1}, ask, go->get_future().share());
      EXPECT_TRUE(soon([&] { return c->entered.load(); }));
      return [c, go, apart] {
        go->set_value();
        EXPECT_TRUE(c->ended.get());
      };
    };
  };
  const auto older_holds = [](CommitTurn& turn) -> std::function<void()> {
    auto older = std::make_shared<CommitTurn::Rerun>(&turn);
    hold(*older, {1, 2});
    return [older] {};
  };
  const Case cases[] = {
      {"an older run holds its keys", older_holds, false},
      {"an older run holds its keys, stopped", older_holds, true},
      {"a commit of its keys entered before it looked", under_way({}, false), false},
      {"background work commits its keys",
       under_way(CommitTurn::Ask{nullptr, nullptr, std::nullopt, {}, CommitTurn::Yields::ToNone}, true), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommitTurn turn;
    std::function<void()> after;
    std::optional<CommitTurn::Rerun> younger;
    std::future<Result<void>> held;
    std::atomic<bool> stop{false};
    {
      after = c.in_way(turn);
      younger.emplace(&turn);
      younger->note({1});
      CommitTurn::Ask bound;
      if (c.stopped) {
        bound.stop = [&]() -> std::optional<Error> {
          if (stop) return err::QueryCancelled();
          return std::nullopt;
        };
      } else {
        bound.until = Steady::now() + 150ms;
      }
      const auto began = Steady::now();
      held = std::async(std::launch::async, [&, bound] { return younger->hold(bound); });
      if (c.stopped) {
        EXPECT_EQ(held.wait_for(100ms), std::future_status::timeout);
        stop = true;
      }
      ASSERT_EQ(held.wait_for(2000ms), std::future_status::ready) << "the hold waited past its bound";
      const auto r = held.get();
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is(c.stopped ? err::Kind::QueryCancelled : err::Kind::QueryTimedout));
      if (!c.stopped) {
        EXPECT_GE(Steady::now() - began, 150ms);
      }
      EXPECT_TRUE(younger->holding());
    }
    younger.reset();
    after();
  }
}

// A hold waits for the commits under way that may write its keys, not for
// the others, nor does a commit of other keys wait for a run taking its
// hold.
TEST(CommitTurn, TakingAHoldWaitsOnlyForCommitsOfItsKeys) {
  CommitTurn turn;
  std::optional<CommitTurn::Rerun> other(std::in_place, &turn);
  hold(*other, {9});
  std::promise<void> go;
  Commit apart(turn, {5}, {}, go.get_future().share());
  ASSERT_TRUE(soon([&] { return apart.entered.load(); }));
  CommitTurn::Rerun run(&turn);
  run.note({1, 2});
  auto held = std::async(std::launch::async, [&] { return run.hold(bounded()); });
  EXPECT_EQ(held.wait_for(1000ms), std::future_status::ready) << "the hold waited for a commit of other keys";
  Commit beside(turn, {6});
  EXPECT_TRUE(beside.ends_within(1000ms));
  go.set_value();
  EXPECT_TRUE(apart.ends_within(1000ms));
  EXPECT_TRUE(held.get());
}

// A run's try commits without the store's check only where no other
// commit could meet it: every key its check compares (those it writes and
// those it read for a condition) was its own from the try's start, and no
// commit the run does not stop (background work, an older run's try) wrote
// one since; then every commit of its keys, background work's too, waits
// the moment it takes. Anything else keeps the check, so that RocksDB
// still fails a try that another's write beat.
TEST(CommitTurn, AHeldTryCommitsWithoutTheCheckWhereNoneCouldMeetIt) {
  const CommitTurn::Ask background{nullptr, nullptr, std::nullopt, {}, CommitTurn::Yields::ToNone};
  struct Case {
    const char* name;
    std::vector<HashedKey> held, written, read;
    // What happens between the hold and the try's commit; gives what to
    // do once the try's commit has entered.
    std::function<std::function<void()>(CommitTurn&)> during;
    bool checked;
    // Of `written`, those its check does not compare.
    std::vector<HashedKey> unmet = {};
  };
  const auto nothing = [](CommitTurn&) { return std::function<void()>([] {}); };
  // Key 2 written by background work, ended before the try commits.
  const auto background_wrote = [background](CommitTurn& turn) {
    Commit beat(turn, {2}, background);
    EXPECT_TRUE(beat.ends_within(1000ms)) << "background work waited for a hold";
    EXPECT_TRUE(beat.checked);
    return std::function<void()>([] {});
  };
  // Key 2 being written by background work as the try commits.
  const auto background_under_way = [background](CommitTurn& turn) {
    auto go = std::make_shared<std::promise<void>>();
    auto beat = std::make_shared<Commit>(turn, std::vector<HashedKey>{2}, background, go->get_future().share());
    EXPECT_TRUE(soon([&] { return beat->entered.load(); }));
    return std::function<void()>([go, beat] {
      go->set_value();
      EXPECT_TRUE(beat->ends_within(1000ms));
    });
  };
  const Case cases[] = {
      {"its keys all held", {1, 2, 3}, {1, 3}, {2}, nothing, false},
      {"a key it writes not held", {1, 2}, {1, 4}, {}, nothing, true},
      {"a key it writes unmet not held", {1, 2}, {1, 4}, {}, nothing, false, {4}},
      {"a key it read for a condition not held", {1, 2}, {1}, {5}, nothing, true},
      {"background work wrote one", {1, 2}, {1, 2}, {}, background_wrote, true},
      {"background work writes one as it commits", {1, 2}, {1, 2}, {}, background_under_way, true},
      {"background work wrote one it only read", {1, 2}, {1}, {2}, background_wrote, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommitTurn turn;
    CommitTurn::Rerun run(&turn);
    hold(run, c.held);
    const std::function<void()> after = c.during(turn);
    std::promise<void> go;
    Commit own(turn, c.written, CommitTurn::Ask{nullptr, &run}, go.get_future().share(), c.read, c.unmet);
    ASSERT_TRUE(soon([&] { return own.entered.load(); }));
    EXPECT_EQ(own.checked, c.checked);
    after();
    Commit beside(turn, {c.written[0]}, background);
    if (c.checked) {
      EXPECT_TRUE(beside.ends_within(1000ms)) << "it waited for a commit that keeps the check";
    } else {
      EXPECT_FALSE(beside.ends_within(100ms)) << "it passed a commit without the check";
    }
    go.set_value();
    EXPECT_TRUE(own.ends_within(1000ms));
    EXPECT_TRUE(beside.ends_within(1000ms));
  }
}

// An older run's try does not wait for a younger run's hold, so when it
// writes a key the younger holds, the younger's try keeps the check; and
// the younger's commit waits for the older run to end, never beside it.
TEST(CommitTurn, AnOlderRunsWriteKeepsTheYoungerTrysCheck) {
  CommitTurn turn;
  std::optional<CommitTurn::Rerun> older(std::in_place, &turn);
  hold(*older, {9});
  CommitTurn::Rerun younger(&turn);
  hold(younger, {1, 2});
  // The older run's next try meets key 2: noted, held, and written at once.
  older->note({2});
  ASSERT_TRUE(older->hold(bounded()));
  Commit of_older(turn, {2, 9}, CommitTurn::Ask{nullptr, &*older});
  ASSERT_TRUE(of_older.ends_within(1000ms)) << "an older run waited for a younger";
  Commit own(turn, {1, 2}, CommitTurn::Ask{nullptr, &younger});
  EXPECT_FALSE(own.ends_within(100ms)) << "it committed beside an older run holding its key";
  older.reset();
  ASSERT_TRUE(own.ends_within(1000ms));
  EXPECT_TRUE(own.checked);
}

// A run that holding did not help lets go at its next hold, and holds
// nothing from then on: no writer waits for a try it may fail again.
// Background work beat its try, or its try's commit wrote a key it did
// not hold (its keys move with another's writes).
TEST(CommitTurn, ARunThatHoldingDidNotHelpLetsGo) {
  for (const bool by_background : {true, false}) {
    SCOPED_TRACE(by_background ? "beaten by background work" : "its keys moved");
    CommitTurn turn;
    CommitTurn::Rerun run(&turn);
    hold(run, {1});
    if (by_background) {
      Commit beat(turn, {1}, CommitTurn::Ask{nullptr, nullptr, std::nullopt, {}, CommitTurn::Yields::ToNone});
      EXPECT_TRUE(beat.ends_within(1000ms));
    } else {
      Commit moved(turn, {1, 3}, CommitTurn::Ask{nullptr, &run});
      EXPECT_TRUE(moved.ends_within(1000ms));
      EXPECT_TRUE(moved.checked);
    }
    run.note({1, 2, 3});
    EXPECT_TRUE(run.holding());
    ASSERT_TRUE(run.hold(bounded()));
    EXPECT_FALSE(run.holding());
    Commit plain(turn, {1, 2, 3});
    EXPECT_TRUE(plain.ends_within(1000ms));
    run.note({1});
    ASSERT_TRUE(run.hold(bounded()));
    EXPECT_FALSE(run.holding());
    // Let go, its later tries keep the check: nothing held them.
    Commit again(turn, {1}, CommitTurn::Ask{nullptr, &run});
    EXPECT_TRUE(again.ends_within(1000ms));
    EXPECT_TRUE(again.checked);
  }
}

}  // namespace
}  // namespace engine::kvs
