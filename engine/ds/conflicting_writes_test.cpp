// Statements of several clients that write the same stored keys at once: a
// statement in a transaction of its own, or a block the caller lets run
// again, whose commit meets another's write is run again from a fresh
// snapshot and answers as if it came a moment later, however long its
// tries take, while commits that share nothing with it go on beside it; an
// explicit transaction, and a try whose rows reached the client, answer the
// conflict.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/ctx/retry_observer.h"
#include "engine/ds/ds_test_env.h"
#include "engine/kvs/rocksdb/test_support.h"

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

// How the writers send their statements.
enum class Form {
  Alone,
  // In BEGIN … COMMIT, as a user writes one.
  Block,
  // In BEGIN … COMMIT that may run again, as the app's commands send it;
  // the block rebinds a bound variable and answers it, so that a try run
  // again without the parameters it began with answers 2.
  BlockRunAgain,
};

// Every writer runs its statement in `form` until `stop` says so; one
// thread each.
void race(Engine& e, Form form, Tally& tally, const std::function<bool()>& stop) {
  std::vector<std::thread> threads;
  const ctx::Variables vars{{"k", sql::Value(0)}};
  for (std::size_t i = 0; i < writers().size(); ++i)
    threads.emplace_back([&, i] {
      const std::string& st = writers()[i].statement;
      const std::string text = form == Form::Alone           ? st
                               : form == Form::Block         ? "BEGIN; " + st + "; COMMIT;"
                                                             : "BEGIN; LET $k = $k + 1; " + st + "; $k; COMMIT;";
      const Lines ok = form == Form::BlockRunAgain ? Lines{"NONE", "[]", "1"} : Lines{"[]"};
      while (!stop()) {
        auto q = syn::parse(text);
        ASSERT_TRUE(q);
        const Lines got =
            fixture::lines(e.ds->process(std::move(*q), e.session, &vars, nullptr, form == Form::BlockRunAgain));
        if (got == ok) {
          ++tally.answered[i];
          continue;
        }
        ++tally.failed;
        if (got == Lines{kConflict}) ++tally.conflicts;
        std::lock_guard lock(tally.mu);
        if (tally.first_failure.empty()) {
          for (const auto& line : got) tally.first_failure += line + "; ";
          if (got.empty()) tally.first_failure = "(no answer)";
        }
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

TEST(ConflictingWrites, AStatementOfItsOwnOrABlockRunAgainNeverFailsForAnotherClientsWrite) {
  for (const auto& [form, race_for] : {std::pair{Form::Alone, kRace}, std::pair{Form::BlockRunAgain, kRace / 2}}) {
    SCOPED_TRACE(form == Form::Alone ? "alone" : "block run again");
    fixture::BoundedEngine e;
    seed(e);
    Tally tally(writers().size());
    const auto until = Clock::now() + race_for;
    race(e, form, tally, [&] { return Clock::now() >= until; });
    EXPECT_EQ(tally.failed.load(), 0) << tally.first_failure;
    for (std::size_t i = 0; i < writers().size(); ++i) {
      std::printf("%s: %d answered\n", writers()[i].record, tally.answered[i].load());
      EXPECT_GT(tally.answered[i].load(), 0) << i;
    }
    expect_counts_held(e, tally);
  }
}

TEST(ConflictingWrites, AnExplicitTransactionAnswersTheConflict) {
  fixture::BoundedEngine e;
  seed(e);
  Tally tally(writers().size());
  const auto until = Clock::now() + kGiveUp;
  race(e, Form::Block, tally, [&] { return tally.conflicts.load() > 0 || Clock::now() >= until; });
  EXPECT_GT(tally.conflicts.load(), 0) << "no commit of a block met the other client's write";
  // Nothing but the conflict fails, and what failed wrote nothing.
  EXPECT_EQ(tally.failed.load(), tally.conflicts.load()) << tally.first_failure;
  expect_counts_held(e, tally);
}

// The rows of a statement go to the client as they are made: once one has
// gone, a conflict at the commit is answered, not run again (the client
// would see the rows of both tries).
TEST(ConflictingWrites, ATryWhoseRowsReachedTheClientIsNotRunAgain) {
  fixture::BoundedEngine e;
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

// A long statement run once beside clients that write with no pause, and
// beside them one more client that CREATEs records of a table nothing else
// writes, each CREATE timed. The statement sets `at` to time::now() on each
// record it writes, and `first_at` reads the earliest: the start of the try
// that committed.
struct BesideWriters {
  Lines answer;
  // From the statement's start: where its committed try began, and where
  // it answered.
  double committed_from = 0, seconds = 0;
  int writes = 0;
  int failed_writes = 0;
  std::string first_failure;
  // Each write's and each CREATE's start, from the statement's, and its
  // milliseconds.
  std::vector<std::pair<double, double>> timed_writes, creates;

  // The 99th percentile of the CREATEs begun in [from, to).
  double create_p99(double from, double to) const {
    std::vector<double> ms;
    for (const auto& [at, took] : creates)
      if (at >= from && at < to) ms.push_back(took);
    if (ms.size() < 50) {
      ADD_FAILURE() << ms.size() << " CREATEs in " << from << " to " << to << " s";
      return 0;
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() * 99 / 100];
  }
};

std::int64_t system_nanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// `meanwhile`, when given, runs on a thread of its own `after` the
// statement began.
BesideWriters beside_writers(Engine& e, const std::string& statement, const std::string& first_at,
                             const std::string& writer, int writers, const std::function<void()>& meanwhile = {},
                             std::chrono::milliseconds after = std::chrono::milliseconds(0)) {
  BesideWriters out;
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::vector<std::thread> threads;
  std::atomic<std::int64_t> began{0};
  for (int i = 0; i < writers; ++i)
    threads.emplace_back([&] {
      while (!stop) {
        const std::int64_t start = system_nanos();
        const Lines got = e.run(writer);
        const double ms = static_cast<double>(system_nanos() - start) / 1e6;
        const std::lock_guard lock(mu);
        if (began != 0) out.timed_writes.emplace_back(static_cast<double>(start - began) / 1e9, ms);
        if (got == Lines{"[]"}) {
          ++out.writes;
        } else {
          ++out.failed_writes;
          if (out.first_failure.empty() && !got.empty()) out.first_failure = got[0];
        }
      }
    });
  threads.emplace_back([&] {
    while (!stop) {
      const std::int64_t start = system_nanos();
      const Lines got = e.run("CREATE other SET n = 1 RETURN NONE");
      const double ms = static_cast<double>(system_nanos() - start) / 1e6;
      const std::lock_guard lock(mu);
      if (got != Lines{"[]"}) ++out.failed_writes;
      else if (began != 0) out.creates.emplace_back(static_cast<double>(start - began) / 1e9, ms);
    }
  });
  // The writers are well under way before the statement begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  began = system_nanos();
  std::thread aside;
  if (meanwhile)
    aside = std::thread([&] {
      std::this_thread::sleep_for(after);
      meanwhile();
    });
  out.answer = e.run(statement);
  out.seconds = static_cast<double>(system_nanos() - began) / 1e9;
  if (aside.joinable()) aside.join();
  stop = true;
  for (auto& t : threads) t.join();
  const Lines at = e.run(first_at);
  // None when no try committed.
  const bool stamped = at.size() == 1 && !at[0].empty() && std::all_of(at[0].begin(), at[0].end(), ::isdigit);
  out.committed_from = stamped ? static_cast<double>(std::stoll(at[0]) - began) / 1e9 : out.seconds;
  std::printf("answered in %.2f s, its committed try from %.2f s; %d writes, %zu creates\n", out.seconds,
              out.committed_from, out.writes, out.creates.size());
  return out;
}

// Its first try met the writers' writes, and its second held what the first
// wrote: they waited for it from the start of that try, and it committed.
// (A third try would have begun a try's length after the writers began to
// wait.) CREATEs of another table waited for neither.
void expect_second_try_holds(const BesideWriters& r) {
  EXPECT_EQ(r.failed_writes, 0) << r.first_failure;
  EXPECT_GT(r.writes, 0);
  const double held = r.seconds - r.committed_from;
  EXPECT_GT(r.committed_from, held / 4) << "it ran once";
  double waits_from = r.seconds;
  for (const auto& [at, ms] : r.timed_writes)
    if (ms >= held * 500) waits_from = std::min(waits_from, at);
  std::printf("the writers waited from %.2f s\n", waits_from);
  EXPECT_LT(waits_from, r.seconds) << "no writer waited for it";
  EXPECT_LT(r.committed_from - waits_from, held / 4) << "it did not answer on its second try";
  const double first = r.create_p99(0, r.committed_from), second = r.create_p99(r.committed_from, r.seconds);
  std::printf("CREATEs' 99th percentile: %.2f ms beside its first try, %.2f ms beside its second\n", first, second);
  // Within twice as long; tens of milliseconds are the machine's
  // scheduling on busy cores (11 ms beside 5 ms with three times as many
  // jobs as cores), not a wait (a turn held for the whole try made them
  // wait up to a second).
  EXPECT_LE(second, 2 * std::max(first, 25.0));
}

TEST(ConflictingWrites, ALongStatementAnswersOnItsSecondTryAndHoldsUpNoOtherTable) {
  fixture::BoundedEngine e;
  ASSERT_EQ(e.run("DEFINE TABLE other; CREATE cnt:1 SET n = 0, m = 0 RETURN NONE; "
                  "CREATE cnt:2 SET n = 0 RETURN NONE"),
            (Lines{"NONE", "[]", "[]"}));
  constexpr double kTry = 2.5;
  // While the second try holds cnt:1, a write of it with a TIMEOUT of its
  // own waits no longer than that, and answers it unmade; a write of
  // another record does not wait at all.
  Lines timed_out, other_record;
  double waited = 0;
  const auto probe = [&] {
    const auto began = Clock::now();
    timed_out = e.run("UPDATE cnt:1 SET n += 100 RETURN NONE TIMEOUT 300ms");
    waited = std::chrono::duration<double>(Clock::now() - began).count();
    other_record = e.run("UPDATE cnt:2 SET n += 1 RETURN NONE TIMEOUT 300ms");
  };
  const BesideWriters r = beside_writers(e, "FOR $x IN [1] { UPDATE cnt:1 SET m += 1, at = time::now(); sleep(2500ms); };",
                                         "SELECT VALUE time::nano(at) FROM ONLY cnt:1",
                                         "UPDATE cnt:1 SET n += 1 RETURN NONE", 2, probe,
                                         std::chrono::milliseconds(static_cast<int>(kTry * 1000 * 1.4)));
  EXPECT_EQ(r.answer, Lines{"NONE"});
  EXPECT_GE(r.committed_from, kTry);
  expect_second_try_holds(r);
  EXPECT_EQ(timed_out, Lines{"error: The query was not executed because it exceeded the timeout"});
  EXPECT_LT(waited, 0.3 + kTry / 2);
  EXPECT_EQ(other_record, Lines{"[]"});
  // Each answered once: the first try's write went with it.
  EXPECT_EQ(e.run("SELECT VALUE m FROM ONLY cnt:1"), Lines{"1"});
  EXPECT_EQ(e.run("SELECT VALUE n FROM ONLY cnt:1"), Lines{std::to_string(r.writes)});
}

TEST(ConflictingWrites, AWholeTableUpdateAnswersOnItsSecondTryAndHoldsUpNoOtherTable) {
  fixture::BoundedEngine e;
  // The sanitizers' builds make each record many times dearer: there a
  // fifth of the table takes a try as long.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kRecords = 50'000;
#else
  constexpr int kRecords = 250'000;
#endif
  ASSERT_EQ(e.run("DEFINE TABLE other; FOR $i IN 1..=" + std::to_string(kRecords) +
                  " { CREATE type::thing('bk', $i) SET n = 0 RETURN NONE };"),
            (Lines{"NONE", "NONE"}));
  const BesideWriters r = beside_writers(e, "UPDATE bk SET n += 1, at = time::now() RETURN NONE",
                                         "RETURN math::min(SELECT VALUE time::nano(at) FROM bk)",
                                         "UPDATE bk:1 SET n += 1 RETURN NONE", 1);
  EXPECT_EQ(r.answer, Lines{"[]"});
  expect_second_try_holds(r);
  EXPECT_EQ(e.run("SELECT count() FROM bk WHERE n = 1 GROUP ALL"),
            Lines{"[{ count: " + std::to_string(kRecords - 1) + " }]"});
  EXPECT_EQ(e.run("SELECT VALUE n FROM ONLY bk:1"), Lines{std::to_string(1 + r.writes)});
}

// A record of three write buffers at 1 MiB each, in texts of a megabyte
// (the most one repeat makes), written by writer $w as its $i-th, the one
// before deleted so that their bytes can leave the disk as they go.
const std::string kLargeRecord =
    "DELETE type::thing('big', [$w, $i - 1]); CREATE type::thing('big', [$w, $i]) SET body = "
    "[string::repeat('x', 1000000), string::repeat('x', 1000000), string::repeat('x', 1000000)] RETURN NONE";

// Beats a statement's first try on purpose: as the try comes to its record
// (its snapshot taken), another client's write of the record commits, so
// that the try's commit meets it whatever the machine's speed. Records of
// an UPSERT come here; the other statements' do not.
class BeatTheFirstTry : public ctx::RetryObserver {
 public:
  explicit BeatTheFirstTry(Engine& e) : e_(e) {}
  First first_attempt() override {
    if (calls_++ == 0) {
      auto beat = std::async(std::launch::async, [this] { return e_.run("UPDATE cnt:1 SET n += 1 RETURN NONE"); });
      beaten_ = beat.wait_for(std::chrono::seconds(30)) == std::future_status::ready && beat.get() == Lines{"[]"};
    }
    return {};
  }
  void missing(const sql::Thing&) override {}
  void rolled_back(std::uint64_t, const sql::Thing*, const sql::Thing*, bool) override {}
  bool beaten() const { return beaten_; }

 private:
  Engine& e_;
  std::atomic<int> calls_{0};
  std::atomic<bool> beaten_{false};
};

// Runs one client's write as each try of a statement comes to its record
// (its snapshot taken): the i-th try meets the i-th write, committed on a
// client of its own before the try goes on. Records of an UPSERT come
// here; the other statements' do not.
class WriteBesideEachTry : public ctx::RetryObserver {
 public:
  WriteBesideEachTry(Engine& e, std::vector<std::string> writes) : e_(e), writes_(std::move(writes)) {}
  First first_attempt() override {
    const std::size_t i = tries_++;
    if (i < writes_.size()) {
      auto w = std::async(std::launch::async, [&] { return e_.run(writes_[i]); });
      if (w.wait_for(std::chrono::seconds(60)) == std::future_status::ready) answers_[i] = w.get();
    }
    return {};
  }
  void missing(const sql::Thing&) override {}
  void rolled_back(std::uint64_t, const sql::Thing*, const sql::Thing*, bool) override {}
  int tries() const { return tries_; }
  // What each write answered; none where it did not answer in time.
  const std::map<std::size_t, Lines>& answers() const { return answers_; }

 private:
  Engine& e_;
  std::vector<std::string> writes_;
  std::atomic<int> tries_{0};
  std::map<std::size_t, Lines> answers_;
};

// A statement or block run again holds the keys its failed try wrote,
// and its next try commits without the store's check only when that try
// writes no other: once its keys move (it reads a pointer another client
// moved, and writes where it now points), a write of the new record beside
// the try meets it at the check, and the try runs again. The records hold
// what the answered statements give in a serial order.
TEST(ConflictingWrites, ARunWhoseKeysMovedMeetsTheWritesOfItsNewKeys) {
  struct Case {
    const char* name;
    std::string text;
    bool block;
    Lines answer;
  };
  const Case cases[] = {
      {"a statement", "UPSERT (SELECT VALUE target FROM ONLY ptr:1) SET n += 1 RETURN NONE", false, {"[]"}},
      {"a block run again",
       "BEGIN; LET $t = (SELECT VALUE target FROM ONLY ptr:1); UPSERT $t SET n += 1 RETURN NONE; COMMIT;", true,
       {"NONE", "[]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::BoundedEngine e;
    ASSERT_EQ(e.run("CREATE cnt:a SET n = 0 RETURN NONE; CREATE cnt:b SET n = 0 RETURN NONE; "
                    "CREATE ptr:1 SET target = cnt:a RETURN NONE"),
              (Lines{"[]", "[]", "[]"}));
    // Its first try is beaten on cnt:a, and the pointer moves to cnt:b;
    // its second, which holds cnt:a only, meets a write of cnt:b.
    auto beside = std::make_shared<WriteBesideEachTry>(
        e, std::vector<std::string>{"UPDATE cnt:a SET n += 1 RETURN NONE; UPDATE ptr:1 SET target = cnt:b RETURN NONE",
                                    "UPDATE cnt:b SET n += 1 RETURN NONE"});
    e.ds->set_retry_observer(beside);
    auto q = syn::parse(c.text);
    ASSERT_TRUE(q);
    EXPECT_EQ(fixture::lines(e.ds->process(std::move(*q), e.session, nullptr, nullptr, c.block)), c.answer);
    e.ds->set_retry_observer(nullptr);
    EXPECT_EQ(beside->answers(), (std::map<std::size_t, Lines>{{0, {"[]", "[]"}}, {1, {"[]"}}}));
    EXPECT_EQ(beside->tries(), 3) << "its second try did not meet the write of cnt:b";
    EXPECT_EQ(e.run("SELECT VALUE n FROM ONLY cnt:a"), Lines{"1"});
    EXPECT_EQ(e.run("SELECT VALUE n FROM ONLY cnt:b"), Lines{"2"}) << "a write of cnt:b was lost";
  }
}

// Child body: PINEBOX_CW_STATEMENT, an UPSERT which sets m, and `at` to
// when its try began, on cnt:1, beside PINEBOX_CW_WRITERS clients that run
// PINEBOX_CW_WRITER with no pause ($w their number, $i counting their
// statements), once each of them has answered one, its first try beaten
// (BeatTheFirstTry); prints how long it took to answer, its answer, and
// what cnt:1 holds of it.
TEST(ConflictingWritesChild, DISABLED_TimedStatement) {
  fixture::BoundedEngine e;
  ASSERT_EQ(e.run("DEFINE TABLE big; CREATE cnt:1 SET n = 0, m = 0 RETURN NONE"), (Lines{"NONE", "[]"}));
  auto beat = std::make_shared<BeatTheFirstTry>(e);
  e.ds->set_retry_observer(beat);
  const std::string writer = std::getenv("PINEBOX_CW_WRITER");
  const int writers = std::stoi(std::getenv("PINEBOX_CW_WRITERS"));
  std::atomic<bool> stop{false};
  std::atomic<int> started{0}, failed{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; !stop; ++i) {
        const ctx::Variables vars{{"w", sql::Value(w)}, {"i", sql::Value(i)}};
        const Lines got = e.run(writer, nullptr, &vars);
        if (std::find_if(got.begin(), got.end(), [](const std::string& l) { return l.starts_with("error"); }) !=
            got.end())
          ++failed;
        if (i == 0) ++started;
      }
    });
  for (const auto until = Clock::now() + std::chrono::seconds(60); started < writers;) {
    ASSERT_LT(Clock::now(), until) << "a writer never answered";
    std::this_thread::yield();
  }
  const std::int64_t began = system_nanos();
  const Lines answer = e.run(std::getenv("PINEBOX_CW_STATEMENT"));
  const double seconds = static_cast<double>(system_nanos() - began) / 1e9;
  stop = true;
  for (auto& t : threads) t.join();
  const Lines m = e.run("SELECT VALUE m FROM ONLY cnt:1");
  const Lines at = e.run("SELECT VALUE IF at { time::nano(at) } ELSE { 0 } FROM ONLY cnt:1");
  const double from = at.size() == 1 && at[0] != "0" ? static_cast<double>(std::stoll(at[0]) - began) / 1e9 : -1;
  std::printf("<<<seconds=%.3f m=%s from=%.3f failed=%d beaten=%d\t%s>>>", seconds, m.empty() ? "" : m[0].c_str(),
              from, failed.load(), beat->beaten() ? 1 : 0, answer.empty() ? "" : answer[0].c_str());
}

// A statement's TIMEOUT bounds it from its first try to its answer, each
// try fitting in it: its first try beaten by a write of its record, and
// the writers beside it a tight writer of the record or writers of
// another table's large records, after which RocksDB's history runs out,
// it answers within its TIMEOUT, with its commit or the timeout's error,
// and a statement that timed out left nothing.
TEST(ConflictingWrites, ATimeoutBoundsTheStatementFromItsFirstTryToItsAnswer) {
  struct Case {
    const char* name;
    const char* buffer;  // write buffer bytes; empty for the default
    const std::string* writer;
    const char* statement;
    double timeout, one_try;
  };
  const std::string tight = "UPDATE cnt:1 SET n += 1 RETURN NONE";
  const Case cases[] = {
      {"beside a tight writer of its record", "", &tight,
       "UPSERT cnt:1 SET m += 1, at = time::now(), w = sleep(1900ms) RETURN NONE TIMEOUT 2s", 2.0, 1.9},
      {"beside large records, one try fitting", "1048576", &kLargeRecord,
       "UPSERT cnt:1 SET m += 1, at = time::now(), w = sleep(900ms) RETURN NONE TIMEOUT 1s", 1.0, 0.9},
      {"beside large records, two tries fitting", "1048576", &kLargeRecord,
       "UPSERT cnt:1 SET m += 1, at = time::now(), w = sleep(400ms) RETURN NONE TIMEOUT 1s", 1.0, 0.4},
  };
  const std::string timed_out = "error: The query was not executed because it exceeded the timeout";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> env = {
        {"PINEBOX_CW_WRITER", *c.writer}, {"PINEBOX_CW_WRITERS", "2"}, {"PINEBOX_CW_STATEMENT", c.statement}};
    if (*c.buffer) env.emplace_back("MARQUEE_ROCKSDB_WRITE_BUFFER_SIZE", c.buffer);
    const auto got = kvs::rocksdb::test::run_body("ConflictingWritesChild.DISABLED_TimedStatement", env);
    ASSERT_TRUE(got) << "the child did not end cleanly";
    std::printf("%s: %s\n", c.name, got->c_str());
    const auto field = [&](const std::string& name) {
      const std::size_t at = got->find(name + "=");
      return at == std::string::npos ? std::string() : got->substr(at + name.size() + 1, got->find_first_of(" \t", at) - at - name.size() - 1);
    };
    const std::string answer = got->substr(got->find('\t') + 1);
    ASSERT_EQ(field("beaten"), "1") << "the write meant to beat its first try did not commit";
    EXPECT_EQ(field("failed"), "0");
    EXPECT_LE(std::stod(field("seconds")), c.timeout + 0.2);
    if (answer == timed_out) {
      EXPECT_EQ(field("m"), "0") << "a statement that timed out wrote its record";
    } else {
      EXPECT_EQ(answer, "[]");
      EXPECT_EQ(field("m"), "1");
      // The try that committed was not its first, which was beaten.
      EXPECT_GE(std::stod(field("from")), c.one_try);
    }
  }
}

// Child body: a whole-table UPDATE of PINEBOX_CW_RECORDS records, timed
// alone, then beside a client looping a write of one of its records and
// two clients writing another table's large records. Prints its time alone
// and beside, its answer, the loop's longest wait and its writes, and what
// the records hold.
TEST(ConflictingWritesChild, DISABLED_WholeTableBeside) {
  fixture::BoundedEngine e;
  const std::string records = std::getenv("PINEBOX_CW_RECORDS");
  ASSERT_EQ(e.run("DEFINE TABLE big; FOR $i IN 1..=" + records + " { CREATE type::thing('bk', $i) SET n = 0 RETURN NONE };"),
            (Lines{"NONE", "NONE"}));
  const std::string whole = "UPDATE bk SET n += 1 RETURN NONE";
  auto began = Clock::now();
  ASSERT_EQ(e.run(whole), Lines{"[]"});
  const double alone = std::chrono::duration<double>(Clock::now() - began).count();
  std::atomic<bool> stop{false};
  std::atomic<int> failed{0}, loop_writes{0};
  std::atomic<std::int64_t> longest_ns{0};
  std::vector<std::thread> threads;
  const auto failure = [](const Lines& got) {
    return std::any_of(got.begin(), got.end(), [](const std::string& l) { return l.starts_with("error"); });
  };
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; !stop; ++i) {
        const ctx::Variables vars{{"w", sql::Value(w)}, {"i", sql::Value(i)}};
        if (failure(e.run(kLargeRecord, nullptr, &vars))) ++failed;
      }
    });
  threads.emplace_back([&] {
    while (!stop) {
      const auto start = Clock::now();
      const Lines got = e.run("UPDATE bk:1 SET n += 1 RETURN NONE");
      const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
      if (got == Lines{"[]"}) ++loop_writes;
      else ++failed;
      for (std::int64_t was = longest_ns; ns > was && !longest_ns.compare_exchange_weak(was, ns);) {
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  began = Clock::now();
  // Each record notes when the try that wrote it began: the committed try
  // is timed in the same run as the waits it is compared with.
  const Lines answer = e.run("UPDATE bk SET n += 1, at = time::now() RETURN NONE");
  const double beside = std::chrono::duration<double>(Clock::now() - began).count();
  const std::int64_t ended = system_nanos();
  stop = true;
  for (auto& t : threads) t.join();
  const Lines from = e.run("RETURN math::min(SELECT VALUE time::nano(at) FROM bk)");
  const double committed_try = from.size() == 1 && !from[0].empty() && std::isdigit(static_cast<unsigned char>(from[0][0]))
                                   ? static_cast<double>(ended - std::stoll(from[0])) / 1e9
                                   : -1.0;
  const Lines n1 = e.run("SELECT VALUE n FROM ONLY bk:1");
  const Lines twice = e.run("RETURN (SELECT count() FROM bk WHERE n = 2 GROUP ALL)[0].count");
  std::printf("<<<alone=%.3f beside=%.3f try=%.3f longest=%.3f loop=%d failed=%d n1=%s twice=%s\t%s>>>", alone, beside,
              committed_try, static_cast<double>(longest_ns.load()) / 1e9, loop_writes.load(), failed.load(),
              n1.empty() ? "" : n1[0].c_str(), twice.empty() ? "" : twice[0].c_str(),
              answer.empty() ? "" : answer[0].c_str());
}

// A whole-table UPDATE that RocksDB's history cannot check beside writers
// of another table's large records (1 MiB write buffers) holds up a writer
// of one of its records for about one of its tries at most, and answers
// within a few of them; every write is counted once.
TEST(ConflictingWrites, AWholeTableUpdateHoldsAWriterOfItsRecordsAboutOneTry) {
#if defined(__SANITIZE_ADDRESS__)
  const std::string records = "50000";
#else
  const std::string records = "250000";
#endif
  const auto got = kvs::rocksdb::test::run_body(
      "ConflictingWritesChild.DISABLED_WholeTableBeside",
      {{"PINEBOX_CW_RECORDS", records}, {"MARQUEE_ROCKSDB_WRITE_BUFFER_SIZE", "1048576"}});
  ASSERT_TRUE(got) << "the child did not end cleanly";
  std::printf("%s\n", got->c_str());
  const auto field = [&](const std::string& name) {
    const std::size_t at = got->find(name + "=");
    if (at == std::string::npos) return std::string();
    const std::size_t from = at + name.size() + 1;
    return got->substr(from, got->find_first_of(" \t", from) - from);
  };
  // Compared with its try that committed, timed beside the same writers on
  // the same cores, not with a time alone taken at another moment.
  const double committed_try = std::stod(field("try"));
  ASSERT_GT(committed_try, 0) << "no try's start was noted";
  EXPECT_EQ(got->substr(got->find('\t') + 1), "[]");
  EXPECT_EQ(field("failed"), "0");
  EXPECT_LE(std::stod(field("longest")), 2 * committed_try) << "a writer of its record waited past two of its tries";
  EXPECT_LE(std::stod(field("beside")), 10 * committed_try) << "it answered past ten of its tries";
  // Alone, beside, and each of the loop's writes: none lost.
  EXPECT_EQ(field("n1"), std::to_string(2 + std::stoi(field("loop"))));
  EXPECT_EQ(field("twice"), std::to_string(std::stoi(records) - 1));
}

// Child body: for PINEBOX_CW_SECONDS, four clients each CREATE records of
// their own in one table with a full-text index, whose every write
// changes the same index keys; prints what was answered and stored.
TEST(ConflictingWritesChild, DISABLED_FullTextCreates) {
  fixture::BoundedEngine e;
  ASSERT_EQ(e.run("DEFINE ANALYZER words TOKENIZERS blank FILTERS lowercase; "
                  "DEFINE INDEX body ON doc FIELDS body SEARCH ANALYZER words BM25"),
            (Lines{"NONE", "NONE"}));
  const auto until = Clock::now() + std::chrono::seconds(std::stoi(std::getenv("PINEBOX_CW_SECONDS")));
  constexpr int kClients = 4;
  std::atomic<int> busy{0}, other{0};
  std::vector<std::vector<std::string>> answered(kClients);
  std::mutex mu;
  std::string first_failure;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      for (int i = 0; Clock::now() < until; ++i) {
        const std::string id = "doc:c" + std::to_string(c) + "n" + std::to_string(i);
        const Lines got = e.run("CREATE " + id + " SET body = 'word" + std::to_string(i % 50) + " shared text of client " +
                                std::to_string(c) + "' RETURN NONE");
        if (got == Lines{"[]"}) {
          answered[c].push_back(id);
          continue;
        }
        (got.size() == 1 && got[0] == kConflict ? busy : other)++;
        const std::lock_guard lock(mu);
        if (first_failure.empty() && !got.empty()) first_failure = got[0];
      }
    });
  for (auto& t : clients) t.join();
  std::size_t n = 0, missing = 0;
  for (const auto& ids : answered) {
    n += ids.size();
    for (const auto& id : ids)
      if (e.run("SELECT VALUE id FROM ONLY " + id) != Lines{id}) ++missing;
  }
  const Lines stored = e.run("SELECT count() FROM doc GROUP ALL");
  std::printf("<<<busy=%d other=%d answered=%zu missing=%zu stored: %s first failure: %s>>>", busy.load(), other.load(),
              n, missing, stored.empty() ? "" : stored[0].c_str(), first_failure.c_str());
}

// At a query ceiling of 1 MiB the index's writes at commit pass the
// ceiling without being refused: the next try is judged afresh, and no
// CREATE answers the conflict.
TEST(ConflictingWrites, CreatesBesideEachOtherAtALowCeilingRunAgain) {
  const auto got = kvs::rocksdb::test::run_body("ConflictingWritesChild.DISABLED_FullTextCreates",
                                                {{"MARQUEE_QUERY_MEMORY_LIMIT", "1048576"}, {"PINEBOX_CW_SECONDS", "20"}});
  ASSERT_TRUE(got) << "the child did not end cleanly";
  std::printf("%s\n", got->c_str());
  EXPECT_NE(got->find("busy=0 other=0 "), std::string::npos) << *got;
  EXPECT_NE(got->find(" missing=0 "), std::string::npos) << *got;
  const std::size_t at = got->find("answered="), end = got->find(' ', at);
  ASSERT_NE(at, std::string::npos);
  const std::string n = got->substr(at + 9, end - at - 9);
  EXPECT_GT(std::stoul(n), 100u) << *got;
  EXPECT_NE(got->find("stored: [{ count: " + n + " }]"), std::string::npos) << *got;
}

}  // namespace
}  // namespace engine::ds
