// The tables' positions: a commit that writes a table's records and one
// that builds over them or changes its definitions never pass each other
// between the check and the commit, and the later fails against the
// earlier where its snapshot does not hold it.
#include "engine/kvs/table_commits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "engine/err/kinds.h"

namespace engine::kvs {
namespace {

using namespace std::chrono_literals;

// With `beside`, the commit also writes another table's records (one whose
// slot is not t's), which takes every commit through the list of slots:
// a writer of one table alone goes a shorter way, held to the same.
bool beside = false;

std::uint64_t slot(const std::string& tb) { return table_ref("n", "d", tb) % TableCommits::kSlots; }

std::string apart_from_t() {
  std::string other = "u";
  for (int i = 0; slot(other) == slot("t"); ++i) other = "u" + std::to_string(i);
  return other;
}

// Another table in t's slot.
std::string beside_t_in_its_slot() {
  for (int i = 0;; ++i)
    if (std::string m = "m" + std::to_string(i); slot(m) == slot("t")) return m;
}

// Whether `done` holds within `bound`, looked at every millisecond.
template <class Done>
bool within(std::chrono::milliseconds bound, Done&& done) {
  for (const auto until = std::chrono::steady_clock::now() + bound; !done();)
    if (std::chrono::steady_clock::now() >= until) return false;
    else std::this_thread::sleep_for(1ms);
  return true;
}

TablesTouched touching(const char* how, const std::string& tb) {
  TablesTouched t;
  if (beside) t.written.add(table_ref("n", "d", apart_from_t()));
  const TableRef r = table_ref("n", "d", tb);
  if (std::string_view(how) == "writes") t.written.add(r);
  if (std::string_view(how) == "builds") t.read_whole.add(r);
  if (std::string_view(how) == "defines") t.defined.add(r);
  return t;
}

// A commit through the tables on a thread of its own, at `snapshot`, noting
// `position`; with `release`, its commit stays under way until that is set.
struct Commit {
  std::atomic<bool> entered{false};
  std::future<Result<void>> ended;
  Commit(TableCommits& tables, TablesTouched t, std::uint64_t snapshot, std::uint64_t position,
         std::shared_future<void> release = {}, SlotWait wait = {}) {
    ended = std::async(std::launch::async, [&tables, this, t = std::move(t), snapshot, position, release, wait] {
      return tables.through(
          t, snapshot, wait,
          [&]() -> Result<void> {
            entered = true;
            if (release.valid()) release.wait();
            return {};
          },
          [&] { return position; });
    });
  }
  bool ends_within(std::chrono::milliseconds wait) { return ended.wait_for(wait) == std::future_status::ready; }
};

TEST(TableCommits, TheLaterOfAWriteAndABuildOrDefinitionFailsWhereItsSnapshotMissedTheOther) {
  struct Case {
    const char* first;
    const char* second;
    // Whether the second, its snapshot before the first's commit, fails.
    bool fails;
  };
  const Case cases[] = {
      {"defines", "writes", true},  {"writes", "builds", true},   {"writes", "defines", false},
      {"builds", "writes", false},  {"writes", "writes", false},  {"defines", "builds", false},
      {"defines", "defines", true},
  };
  // The second of t, or of another table in t's slot, which fails for none
  // of t's commits and waits for them as t's own would.
  const std::string mate = beside_t_in_its_slot();
  for (const bool b : {false, true})
  for (const std::string& second_of : {std::string("t"), mate})
  for (const Case& c : cases) {
    beside = b;
    SCOPED_TRACE(std::string(c.first) + " then " + c.second + " of " + second_of + (b ? ", beside another table" : ""));
    TableCommits tables;
    std::promise<void> go;
    Commit first(tables, touching(c.first, "t"), 10, 20, go.get_future().share());
    ASSERT_TRUE(within(10s, [&] { return first.entered.load(); }));
    Commit second(tables, touching(c.second, second_of), 15, 30);
    // Two writers pass each other; anything else waits for the commit
    // under way.
    const bool both_write = std::string_view(c.first) == "writes" && std::string_view(c.second) == "writes";
    EXPECT_EQ(second.ends_within(100ms), both_write) << "it did not wait for the commit under way";
    go.set_value();
    ASSERT_TRUE(first.ends_within(1000ms));
    EXPECT_TRUE(first.ended.get());
    ASSERT_TRUE(second.ends_within(1000ms));
    auto got = second.ended.get();
    EXPECT_EQ(!got, c.fails && second_of == "t");
    if (!got) {
      EXPECT_TRUE(got.error().retryable());
    }
    // From a snapshot that holds both, it commits.
    Commit later(tables, touching(c.second, second_of), 35, 40);
    ASSERT_TRUE(later.ends_within(1000ms));
    EXPECT_TRUE(later.ended.get());
  }
  beside = false;
}

TEST(TableCommits, AnotherTableWaitsForNothingAndOneWaitingAloneGoesFirst) {
  TableCommits tables;
  const std::string other = apart_from_t();
  std::promise<void> go;
  Commit writer(tables, touching("writes", "t"), 10, 20, go.get_future().share());
  ASSERT_TRUE(within(10s, [&] { return writer.entered.load(); }));
  Commit elsewhere(tables, touching("defines", other), 10, 21);
  EXPECT_TRUE(elsewhere.ends_within(1000ms)) << "a definition of another table waited";
  Commit build(tables, touching("builds", "t"), 25, 22);
  EXPECT_FALSE(build.ends_within(100ms));
  // A writer coming after the build waits behind it.
  Commit newcomer(tables, touching("writes", "t"), 26, 23);
  EXPECT_FALSE(newcomer.ends_within(100ms)) << "a newcomer passed one waiting to hold the table alone";
  go.set_value();
  ASSERT_TRUE(build.ends_within(1000ms));
  EXPECT_TRUE(build.ended.get());
  ASSERT_TRUE(newcomer.ends_within(1000ms));
  EXPECT_TRUE(newcomer.ended.get());
}

// A wait for a slot ends at the waiter's deadline or its stop, the commit
// unmade, and one that gave up waiting alone keeps no newcomer out.
TEST(TableCommits, AWaitForASlotEndsAtItsDeadlineOrItsStop) {
  const std::function<std::optional<Error>()> stopped = [] { return std::optional<Error>(err::QueryCancelled()); };
  struct Case {
    const char* name;
    SlotWait wait;
    bool timed_out;
  };
  const Case cases[] = {
      {"a deadline", SlotWait{std::chrono::steady_clock::now() + 50ms, nullptr}, true},
      {"a stop", SlotWait{std::nullopt, &stopped}, false},
  };
  for (const char* how : {"builds", "writes"})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(how) + " until " + c.name);
    TableCommits tables;
    std::promise<void> go;
    Commit definition(tables, touching("defines", "t"), 10, 20, go.get_future().share());
    ASSERT_TRUE(within(10s, [&] { return definition.entered.load(); }));
    SlotWait wait = c.wait;
    if (wait.until) wait.until = std::chrono::steady_clock::now() + 50ms;
    Commit waiting(tables, touching(how, beside_t_in_its_slot()), 15, 30, {}, wait);
    ASSERT_TRUE(waiting.ends_within(5000ms)) << "its wait outlived its bound";
    auto got = waiting.ended.get();
    ASSERT_FALSE(got);
    EXPECT_FALSE(waiting.entered) << "it committed without its slot";
    EXPECT_EQ(got.error().message(), c.timed_out ? Error(err::QueryTimedout()).message()
                                                 : Error(err::QueryCancelled()).message());
    go.set_value();
    ASSERT_TRUE(definition.ends_within(1000ms));
    EXPECT_TRUE(definition.ended.get());
    // Nothing of the wait is left: a writer of the slot enters at once.
    Commit after(tables, touching("writes", "t"), 25, 40);
    ASSERT_TRUE(after.ends_within(1000ms)) << "the wait given up kept the slot";
    EXPECT_TRUE(after.ended.get());
  }
}

}  // namespace
}  // namespace engine::kvs
