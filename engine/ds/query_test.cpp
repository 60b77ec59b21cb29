/*
 * Runs queries through the datastore's process entry and checks what comes back when a session, a
 * variable, a timeout or a conflicting commit stands in the way, and what is left on disk after a
 * SIGKILL. The kill tests work in pairs: a disabled body runs in a child process and prints a
 * number after each successful response, while the parent reads the numbers, kills the child,
 * opens the same store and looks for each reported item. The path of the store reaches the child
 * through an environment variable.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/dbs/executor.h"
#include "engine/ds/datastore.h"
#include "engine/ds/ds_test_env.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/fmt.h"
#include "engine/sql/statement/auth.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/value.h"
#include "engine/syn/query.h"

namespace engine::ds {
namespace {

using kvs::rocksdb::test::TempDir;
using namespace std::chrono_literals;

using fixture::Engine;
using fixture::Lines;
using fixture::value_text;

TEST(Process, SessionAndVariableChecksComeBeforeAnyStatement) {
  Engine e;
  // DEFINE would leave a trace if anything ran.
  const std::string q = "DEFINE NAMESPACE trace";
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());

  ctx::Session expired = e.session;
  // Five seconds in the past, so the check fails however the clock's second falls.
  expired.exp = now.count() - 5;
  auto parsed = syn::parse(q);
  ASSERT_TRUE(parsed);
  auto r = e.ds->process(*parsed, expired, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "The session has expired");

  ctx::Variables vars;
  // The harmless a shows that one protected name is enough to refuse the whole query.
  vars.emplace("a", sql::Value(std::int64_t{1}));
  vars.emplace("auth", sql::Value(std::int64_t{1}));
  EXPECT_EQ(e.run(q, nullptr, &vars), Lines{"failed: 'auth' is a protected variable and cannot be set"});

  // The fixture's session is anonymous, so turning authentication on is enough to have it refused.
  e.ds->set_auth_enabled(true);
  EXPECT_EQ(e.run(q), Lines{"failed: IAM error: Not enough permissions to perform this action"});
  e.ds->set_auth_enabled(false);

  // Still nothing there: this one succeeds.
  EXPECT_EQ(e.run(q), Lines{"NONE"});
}

TEST(Process, AnExpiryOfThisSecondIsStillValidAndVariablesAreBound) {
  Engine e;
  ctx::Session s = e.session;
  // One second ahead leaves room for the clock to tick over between this line and the check.
  s.exp = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() + 1;
  ctx::Variables vars;
  vars.emplace("x", sql::Value(std::int64_t{41}));
  auto q = syn::parse("$x + 1");
  ASSERT_TRUE(q);
  auto r = e.ds->process(*q, s, &vars);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 1u);
  ASSERT_TRUE((*r)[0].result);
  EXPECT_EQ(value_text(*(*r)[0].result), "42");
}

// The timeout covers the query as a whole. SLEEP uses up the 100 ms, and the plain 1 after it gets
// the same error although it would take no time.
TEST(Process, AQueryTimeoutAnswersEveryStatementLeft) {
  Engine e;
  e.ds->set_query_timeout(base::time::Duration::from_millis(100));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(e.run("SLEEP 10s; 1"), (Lines{"error: The query was not executed because it exceeded the timeout",
                                          "error: The query was not executed because it exceeded the timeout"}));
  // Far less than the ten seconds asked.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The timeout belongs to the datastore, not to one query, so it is lifted here to show that the
  // next query answers normally.
  e.ds->set_query_timeout(std::nullopt);
  EXPECT_EQ(e.run("1"), Lines{"1"});
}

// The block defines the namespace and then sleeps 300 ms with its write uncommitted. At about 100
// ms the main thread defines the same one and commits first, so the block's COMMIT meets the
// conflict.
TEST(Process, AConflictingCommitAnswersTheBlockWithTheConflict) {
  Engine e;
  Lines block;
  std::thread t([&] { block = e.run("BEGIN; DEFINE NAMESPACE a; SLEEP 300ms; COMMIT"); });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(e.run("DEFINE NAMESPACE a"), Lines{"NONE"});
  t.join();
  // One answer each for DEFINE and SLEEP; BEGIN and COMMIT add none. Both carry the conflict,
  // though each statement had run by itself without an error.
  ASSERT_EQ(block.size(), 2u);
  for (const auto& l : block)
    EXPECT_TRUE(l.starts_with("error: The query was not executed due to a failed transaction. There was a problem with a "
                              "datastore transaction: "))
        << l;
}

// The body the kill test runs in a child: namespaces one query each, every
// index printed once its response came back successful.
TEST(KillBody, DISABLED_DefineNamespaces) {
  // The DISABLED_ prefix keeps the test framework from running this in an ordinary run. Without
  // the variable there is no store to write to, and the test stops.
  const char* path = std::getenv("PINEBOX_KILL_STORE");
  ASSERT_NE(path, nullptr);
  Engine e(path);
  ASSERT_TRUE(e.ds);
  for (int i = 0; i < 10'000; ++i) {
    auto lines = e.run("DEFINE NAMESPACE ns" + std::to_string(i));
    // Stopping at the first other answer keeps the promise the parent tests: a printed number
    // means a successful response.
    if (lines != Lines{"NONE"}) break;
    std::string out = std::to_string(i) + "\n";
    // A direct write leaves nothing in a buffer of the process, where SIGKILL would destroy it. A
    // short or failed write ends the loop.
    if (::write(1, out.data(), out.size()) != static_cast<ssize_t>(out.size())) break;
  }
}

TEST(Kill, EveryNamespaceReportedDoneSurvivesAKill) {
  TempDir dir;
  std::string path = dir / "db";
  auto child = kvs::rocksdb::test::spawn_body("KillBody.DISABLED_DefineNamespaces", {{"PINEBOX_KILL_STORE", path}});
  ASSERT_GT(child.pid, 0);
  std::string got;
  char buf[4096];
  // Kill once a fair number are done (or after a while, whichever first).
  auto until = std::chrono::steady_clock::now() + 20s;
  // The clock is looked at only between reads, and a read waits until the child writes something
  // or closes its end.
  while (std::count(got.begin(), got.end(), '\n') < 300 && std::chrono::steady_clock::now() < until) {
    ssize_t n = ::read(child.out, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::kill(child.pid, SIGKILL);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  // Numbers may still sit in the pipe that the child wrote before it died. They count as reported
  // too, so they are read until the end of the output.
  for (ssize_t n; (n = ::read(child.out, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(child.out);
  // A child that ended by itself would make this a test of an orderly exit, not of a kill.
  EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";

  std::vector<std::string> done;
  // Only lines closed by a newline count. From "311\n31" just 311 is taken, since the 31 may be
  // the start of a longer number cut off by the kill.
  std::size_t from = 0;
  // The child's output also holds the test framework's own lines.
  for (std::size_t nl; (nl = got.find('\n', from)) != std::string::npos; from = nl + 1) {
    std::string line = got.substr(from, nl - from);
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) done.push_back("ns" + line);
  }
  ASSERT_FALSE(done.empty()) << "the child reported nothing";

  // The child has been waited for by now, so no other process has the store open.
  auto ds = Datastore::open(path);
  ASSERT_TRUE(ds) << ds.error().message();
  auto tx = (*ds)->transaction(kvs::TransactionType::Read, kvs::LockType::Optimistic);
  ASSERT_TRUE(tx);
  for (const auto& ns : done) {
    auto r = (*tx)->get_ns(ns);
    EXPECT_TRUE(r) << ns << ": " << r.error().message();
  }
  (void)(*tx)->cancel();
}


// The body of the second kill test: records one CREATE each, every number
// printed once its response came back successful.
TEST(KillBody, DISABLED_CreateRecords) {
  const char* path = std::getenv("PINEBOX_KILL_STORE");
  ASSERT_NE(path, nullptr);
  Engine e(path);
  ASSERT_TRUE(e.ds);
  for (int i = 0; i < 100'000; ++i) {
    const std::string n = std::to_string(i);
    auto lines = e.run("CREATE t:" + n + " SET n = " + n + ", text = 'record " + n + "'");
    // The whole record is compared, so a number is printed only if the response shows each field
    // as it was sent.
    if (lines != Lines{"[{ id: t:" + n + ", n: " + n + ", text: 'record " + n + "' }]"}) break;
    std::string out = n + "\n";
    if (::write(1, out.data(), out.size()) != static_cast<ssize_t>(out.size())) break;
  }
}

// Runs `body` in a child, kills it with SIGKILL once `enough` numbers are
// reported (or after a while) and returns the numbers it reported.
std::vector<std::string> run_and_kill(const std::string& body, const std::string& path, long enough) {
  auto child = kvs::rocksdb::test::spawn_body(body, {{"PINEBOX_KILL_STORE", path}});
  EXPECT_GT(child.pid, 0);
  // ASSERT_GT cannot be used in a function that returns a value, so the failure is recorded above
  // and the return is written out. Going on with a pid of zero or below would send the kill to a
  // group of processes.
  if (child.pid <= 0) return {};
  std::string got;
  char buf[4096];
  auto until = std::chrono::steady_clock::now() + 20s;
  while (std::count(got.begin(), got.end(), '\n') < enough && std::chrono::steady_clock::now() < until) {
    ssize_t n = ::read(child.out, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::kill(child.pid, SIGKILL);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  // As in the namespace test, what was written before the kill but not yet read still counts.
  for (ssize_t n; (n = ::read(child.out, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(child.out);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";
  std::vector<std::string> done;
  std::size_t from = 0;
  // The child's output also holds the test framework's own lines.
  for (std::size_t nl; (nl = got.find('\n', from)) != std::string::npos; from = nl + 1) {
    std::string line = got.substr(from, nl - from);
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) done.push_back(line);
  }
  return done;
}

TEST(Kill, EveryRecordReportedCreatedSurvivesAKill) {
  TempDir dir;
  std::string path = dir / "db";
  const auto done = run_and_kill("KillBody.DISABLED_CreateRecords", path, 300);
  ASSERT_FALSE(done.empty()) << "the child reported nothing";

  Engine e(path);
  ASSERT_TRUE(e.ds);
  // Read back by id, in one query, so that a record lost in the middle shows.
  std::string ids;
  // Numbers 0 and 1 give "t:0, t:1", in the order they were reported.
  for (const auto& n : done) ids += (ids.empty() ? "t:" : ", t:") + n;
  const auto lines = e.run("SELECT VALUE [n, text] FROM " + ids);
  ASSERT_EQ(lines.size(), 1u);
  std::string want = "[";
  // Builds the same text from the reported numbers, such as [[0, 'record 0'], [1, 'record 1']].
  // While want holds only its opening bracket no comma is put in. A missing, changed or misplaced
  // record makes the two texts differ.
  for (const auto& n : done) want += (want.size() > 1 ? ", [" : "[") + n + ", 'record " + n + "']";
  want += "]";
  EXPECT_EQ(lines[0], want);
}

}  // namespace
}  // namespace engine::ds
