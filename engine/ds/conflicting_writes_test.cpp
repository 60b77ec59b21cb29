// Statements of several clients that write the same stored keys at once: a
// statement in a transaction of its own whose commit meets another's write
// is run again from a fresh snapshot and answers as if it came a moment
// later; an explicit transaction, and a try whose rows reached the client,
// answer the conflict.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/ds/ds_test_env.h"

namespace engine::ds {
namespace {

using Clock = std::chrono::steady_clock;
using fixture::Engine;
using fixture::Lines;

// How long the writers race. Long enough for thousands of commits, each
// pair conflicting on a key they share in most of them.
constexpr auto kRace = std::chrono::seconds(20);
// An explicit transaction's writers stop at their first conflict, or here.
constexpr auto kGiveUp = std::chrono::seconds(60);

const std::string kConflict =
    "error: The query was not executed due to a failed transaction. There was a problem with a datastore "
    "transaction: Resource busy: ";

// Two records of one HNSW-indexed table, each written by its own client:
// every change of a vector changes the index's layer 0 and state, one key
// each. And one counter, written by two clients.
void seed(Engine& e) {
  ASSERT_EQ(e.run("DEFINE INDEX i ON t FIELDS v HNSW DIMENSION 3; "
                  "CREATE t:a SET v = [1, 2, 3], n = 0 RETURN NONE; CREATE t:b SET v = [3, 2, 1], n = 0 RETURN NONE; "
                  "CREATE cnt:1 SET n = 0 RETURN NONE"),
            (Lines{"NONE", "[]", "[]", "[]"}));
}

struct Writer {
  const char* record;
  std::string statement;
};

const std::vector<Writer>& writers() {
  static const std::vector<Writer> w = {
      {"t:a", "UPDATE t:a SET v = [rand::float(), rand::float(), rand::float()], n += 1 RETURN NONE"},
      {"t:b", "UPDATE t:b SET v = [rand::float(), rand::float(), rand::float()], n += 1 RETURN NONE"},
      {"cnt:1", "UPDATE cnt:1 SET n += 1 RETURN NONE"},
      {"cnt:1", "UPDATE cnt:1 SET n += 1 RETURN NONE"},
  };
  return w;
}

struct Tally {
  std::vector<std::atomic<int>> answered;
  std::atomic<int> failed{0};
  std::atomic<int> conflicts{0};
  std::mutex mu;
  std::string first_failure;
  explicit Tally(std::size_t n) : answered(n) {}
};

// Every writer runs its statement, alone or wrapped in `BEGIN`/`COMMIT`,
// until `stop` says so; one thread each.
void race(Engine& e, bool block, Tally& tally, const std::function<bool()>& stop) {
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < writers().size(); ++i)
    threads.emplace_back([&, i] {
      const std::string text =
          block ? "BEGIN; " + writers()[i].statement + "; COMMIT;" : writers()[i].statement;
      const Lines ok{"[]"};
      while (!stop()) {
        const Lines got = e.run(text);
        if (got == ok) {
          ++tally.answered[i];
          continue;
        }
        ++tally.failed;
        if (got == Lines{kConflict}) ++tally.conflicts;
        std::lock_guard lock(tally.mu);
        if (tally.first_failure.empty()) tally.first_failure = got.empty() ? "(no answer)" : got[0];
      }
    });
  for (auto& t : threads) t.join();
}

// Each record holds the count of the updates answered for it.
void expect_counts_held(Engine& e, const Tally& tally) {
  std::map<std::string, int> expected;
  for (std::size_t i = 0; i < writers().size(); ++i) expected[writers()[i].record] += tally.answered[i].load();
  for (const auto& [record, n] : expected)
    EXPECT_EQ(e.run("SELECT VALUE n FROM ONLY " + record), Lines{std::to_string(n)}) << record;
}

TEST(ConflictingWrites, AStatementOfItsOwnNeverFailsForAnotherClientsWrite) {
  Engine e;
  seed(e);
  Tally tally(writers().size());
  const auto until = Clock::now() + kRace;
  race(e, false, tally, [&] { return Clock::now() >= until; });
  EXPECT_EQ(tally.failed.load(), 0) << tally.first_failure;
  for (std::size_t i = 0; i < writers().size(); ++i) {
    std::printf("%s: %d answered\n", writers()[i].record, tally.answered[i].load());
    EXPECT_GT(tally.answered[i].load(), 0) << i;
  }
  expect_counts_held(e, tally);
}

TEST(ConflictingWrites, AnExplicitTransactionAnswersTheConflict) {
  Engine e;
  seed(e);
  Tally tally(writers().size());
  const auto until = Clock::now() + kGiveUp;
  race(e, true, tally, [&] { return tally.conflicts.load() > 0 || Clock::now() >= until; });
  EXPECT_GT(tally.conflicts.load(), 0) << "no commit of a block met the other client's write";
  // Nothing but the conflict fails, and what failed wrote nothing.
  EXPECT_EQ(tally.failed.load(), tally.conflicts.load()) << tally.first_failure;
  expect_counts_held(e, tally);
}

// The rows of a statement go to the client as they are made: once one has
// gone, a conflict at the commit is answered, not run again (the client
// would see the rows of both tries).
TEST(ConflictingWrites, ATryWhoseRowsReachedTheClientIsNotRunAgain) {
  Engine e;
  seed(e);
  int rows = 0;
  const dbs::StreamedStatement streamed{0, dbs::RowSink{nullptr, [&](sql::Value) -> Result<void> {
                                          // The other client's write commits while this try is open.
                                          if (++rows == 1) std::thread([&] { e.run("UPDATE cnt:1 SET n += 1"); }).join();
                                          return {};
                                        }}};
  auto q = syn::parse("SELECT n FROM (UPDATE cnt:1 SET n += 10)");
  ASSERT_TRUE(q);
  EXPECT_EQ(fixture::lines(e.ds->process(std::move(*q), e.session, nullptr, &streamed)), Lines{kConflict});
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(e.run("SELECT VALUE n FROM ONLY cnt:1"), Lines{"1"});
}

}  // namespace
}  // namespace engine::ds
