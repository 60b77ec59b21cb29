/*
 * Runs query texts through the executor against a RocksDB store in a temporary directory and
 * compares the responses. Starter hands out the transactions, records whether they were begun to
 * read or to write, and lets a test see or fail what they do in the backend. Query runs a text
 * with a new context and executor, so variables, USE and OPTION end with the run, while stored
 * definitions last as long as the Starter. Tests that must act between two statements, or keep a
 * second reference to the context, build an Executor by hand. The last tests put INFO statements
 * through the same harness.
 */
#include "engine/dbs/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/ctx/index_builder.h"
#include "engine/dbs/statement.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/test_support.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/syn/query.h"

namespace engine::dbs {
namespace {

using kvs::rocksdb::RocksdbDatastore;
using kvs::rocksdb::test::TempDir;

// Begins transactions on a real store, and can watch or fail every basic
// operation they make.
class Starter final : public kvs::TransactionStarter {
 public:
  // Declared before the store, so the directory exists when the store opens and is removed only
  // after the store is destroyed.
  TempDir dir;
  RocksdbDatastore ds = *RocksdbDatastore::open(dir / "db");
  // While this is empty, transactions go to the store unwrapped. It is looked at when a
  // transaction begins, so a test sets it before running the query it wants to watch.
  kvs::test::WatchedBackend::Seen seen;
  // Mutable because the executor holds its starter by const reference and calls the const
  // transaction().
  mutable std::vector<std::string> begun;  // "read" or "write", in order

  Result<std::shared_ptr<kvs::Transaction>> transaction(kvs::TransactionType write,
                                                        kvs::LockType) const override {
    const bool w = write == kvs::TransactionType::Write;
    begun.push_back(w ? "write" : "read");
    std::unique_ptr<kvs::BackendTransaction> back = ds.transaction(w, false);
    if (seen) back = std::make_unique<kvs::test::WatchedBackend>(std::move(back), seen);
    return std::make_shared<kvs::Transaction>(kvs::Transactor(std::move(back)));
  }
};

// A text that does not parse records a test failure and yields no statements; the caller then goes
// on with an empty query.
std::vector<sql::Statement> parse(std::string_view text) {
  auto q = syn::parse(text);
  if (!q) {
    ADD_FAILURE() << text << ": " << q.error().message();
    return {};
  }
  return std::move(q->statements);
}

struct Query {
  ctx::DatastoreParts parts;
  ctx::DatastoreSwitches switches{.fast_paths = ctx::FastPaths::all()};
  ctx::Session session;
  // Runs last before the context is frozen, so it can override what the parts and the session have
  // set.
  std::function<void(ctx::Context&)> adjust;

  Query() {
    session.ns = "test";
    session.db = "test";
  }

  // Moving the context into freeze leaves the executor with the only reference, which it needs to
  // change the context between statements. The fields are read anew on each run, so a test may
  // change parts, switches or session between two runs on one store.
  Result<std::vector<StatementResponse>> run(const Starter& s, std::string_view text) {
    ctx::Context c = *ctx::Context::for_query(parts);
    c.set_evaluator(evaluator());
    session.set_context_params(c);
    if (adjust) adjust(c);
    Executor ex(s, ctx::Context::freeze(std::move(c)), ctx::Options::new_for_session(switches, session));
    return ex.try_execute(parse(text));
  }
  // Flattens values and errors alike to text. An error of the whole query gets a prefix, which
  // tells it apart from a single statement answering with that error.
  std::vector<std::string> texts(const Starter& s, std::string_view text) {
    auto r = run(s, text);
    if (!r) return {"query failed: " + r.error().message()};
    std::vector<std::string> out;
    for (const StatementResponse& x : *r) out.push_back(x.result ? x.result->to_string() : x.result.error().message());
    return out;
  }
};

constexpr const char* kFailed = "The query was not executed due to a failed transaction";
constexpr const char* kCancelled = "The query was not executed due to a cancelled transaction";
constexpr const char* kTimedout = "The query was not executed because it exceeded the timeout";
const std::string kDetail = std::string(kFailed) + ". ";

struct Case {
  const char* query;
  std::vector<std::string> want;
};

TEST(Executor, AnswersEachStatementAsItsTransactionEnded) {
  // BEGIN, COMMIT, CANCEL and a successful OPTION add no response of their own. For "BEGIN; 1;
  // THROW 'x'; 2; COMMIT; 3" the held answer of 1 is rewritten to kFailed, THROW keeps its own
  // error, 2 is read but not run, and 3 runs on its own after the block: four responses. A RETURN
  // in a block drops the answers held so far and skips what follows up to COMMIT, so "BEGIN; 1;
  // RETURN 2; 3; COMMIT; 4" gives "2" and "4".
  const Case cases[] = {
      {"", {}},
      {"1; 2", {"1", "2"}},
      {"BEGIN; 1; 2; CANCEL", {kCancelled, kCancelled}},
      {"BEGIN; 1; 2; COMMIT", {"1", "2"}},
      {"BEGIN; COMMIT; 1", {"1"}},
      {"BEGIN; 1; THROW 'x'; 2; COMMIT; 3", {kFailed, "An error occurred: x", kFailed, "3"}},
      {"BEGIN; 1; BEGIN; 2; COMMIT",
       {kFailed, kDetail + "Tried to start a transaction while another transaction was open", kFailed}},
      {"BEGIN; 1; BEGIN; 2; COMMIT; 3",
       {kFailed, kDetail + "Tried to start a transaction while another transaction was open", kFailed, "3"}},
      {"BEGIN; 1", {kDetail + "Missing COMMIT statement"}},
      {"BEGIN; 1; 2", {kDetail + "Missing COMMIT statement", kDetail + "Missing COMMIT statement"}},
      {"BEGIN; 1; RETURN 1; 2; COMMIT", {"1"}},
      {"BEGIN; 1; RETURN 2; 3; CANCEL", {kCancelled}},
      {"BEGIN; 1; RETURN 2; 3; COMMIT; 4", {"2", "4"}},
      {"BEGIN; 1; IF true { RETURN 5 }; 2; COMMIT", {"5"}},
      {"IF true { RETURN 5 }; 6", {"5", "6"}},
      {"BEGIN; BREAK; 1; COMMIT", {"Break statement has been reached", kFailed}},
      {"BEGIN; 1; COMMIT; BEGIN; 2; CANCEL; 3", {"1", kCancelled, "3"}},
      {"BEGIN; 1; COMMIT; COMMIT",
       {"1", "The database encountered unreachable logic: engine/sql/statement:193: Unexpected statement type "
             "encountered: Commit(CommitStatement)"}},
      {"CANCEL",
       {"The database encountered unreachable logic: engine/sql/statement:193: Unexpected statement type "
        "encountered: Cancel(CancelStatement)"}},
      {"RETURN 1; 2", {"1", "2"}},
      {"LET $x = 1; RETURN $x", {"NONE", "1"}},
      {"LET $x = 1; LET $x = 2; $x", {"NONE", "NONE", "2"}},
      {"BEGIN; LET $x = 3; RETURN $x; COMMIT; $x", {"3", "3"}},
      {"LET $auth = 1; 2", {"'auth' is a protected variable and cannot be set", "2"}},
      {"LET $Auth = 1; $Auth", {"NONE", "1"}},
      {"OPTION IMPORT; 1", {"1"}},
      {"BEGIN; OPTION IMPORT; 1; COMMIT", {"1"}},
      {"USE NS other; $session.ns", {"NONE", "'other'"}},
      {"BEGIN; USE DB other; $session.db; COMMIT", {"NONE", "'other'"}},
      {"SLEEP 1ms; 1", {"NONE", "1"}},
      // Writes persist only when their transaction commits.
      {"DEFINE NAMESPACE a; DEFINE NAMESPACE a", {"NONE", "The namespace 'a' already exists"}},
      {"BEGIN; DEFINE NAMESPACE a; CANCEL; DEFINE NAMESPACE a", {kCancelled, "NONE"}},
      {"BEGIN; DEFINE NAMESPACE a; COMMIT; DEFINE NAMESPACE a", {"NONE", "The namespace 'a' already exists"}},
      {"BEGIN; DEFINE NAMESPACE a; THROW 1; COMMIT; DEFINE NAMESPACE a", {kFailed, "An error occurred: 1", "NONE"}},
      {"BEGIN; DEFINE NAMESPACE a; RETURN 1; DEFINE NAMESPACE b; COMMIT; DEFINE NAMESPACE b; DEFINE NAMESPACE a",
       {"1", "NONE", "The namespace 'a' already exists"}},
      {"BEGIN; DEFINE NAMESPACE a", {kDetail + "Missing COMMIT statement"}},
      {"LET $x = (DEFINE NAMESPACE a); DEFINE NAMESPACE a", {"NONE", "The namespace 'a' already exists"}},
      {"RETURN (DEFINE NAMESPACE a); DEFINE NAMESPACE a", {"NONE", "The namespace 'a' already exists"}},
      {"[(DEFINE NAMESPACE a)]; DEFINE NAMESPACE a", {"[NONE]", "The namespace 'a' already exists"}},
  };
  for (const Case& c : cases) {
    // A new store for each case, since many of them define the namespace 'a' and would otherwise
    // meet the one left by an earlier case.
    Starter s;
    Query q;
    EXPECT_EQ(q.texts(s, c.query), c.want) << c.query;
  }
}

TEST(Executor, OwnTransactionIsWriteableOnlyWhenTheStatementCanWrite) {
  Starter s;
  std::vector<std::string> ops;
  s.seen = [&](std::string_view op) -> Result<void> {
    if (op == "commit" || op == "cancel") ops.emplace_back(op);
    return {};
  };
  Query q;
  EXPECT_EQ(q.texts(s, "DEFINE NAMESPACE a; 1; SLEEP 1ms; INFO FOR DB; DEFINE NAMESPACE a"),
            (std::vector<std::string>{"NONE", "1", "NONE",
                                      "{ accesses: {  }, analyzers: {  }, configs: {  }, functions: {  }, models: {  }, "
                                      "params: {  }, tables: {  }, users: {  } }",
                                      "The namespace 'a' already exists"}));
  // INFO and SLEEP count as unable to write. The second DEFINE fails, but its transaction is
  // chosen before it runs and so is still a write.
  EXPECT_EQ(s.begun, (std::vector<std::string>{"write", "read", "read", "read", "write"}));
  // Pairs with begun by position: the first DEFINE commits, the three read transactions are
  // cancelled even though their statements succeeded, and the last is cancelled because its
  // statement failed.
  EXPECT_EQ(ops, (std::vector<std::string>{"commit", "cancel", "cancel", "cancel", "cancel"}));
}

// The block is not set to run again, so its conflict is answered at once instead of being retried.
TEST(Executor, ConflictingCommitFailsTheHeldResponses) {
  Starter s;
  Query q;
  ctx::Context c = *ctx::Context::for_query({});
  c.set_evaluator(evaluator());
  Executor first(s, ctx::Context::freeze(std::move(c)), ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, q.session));
  std::vector<sql::Statement> stmts = parse("BEGIN; DEFINE NAMESPACE a; 1; COMMIT; DEFINE NAMESPACE b");
  std::size_t i = 0;
  std::vector<std::string> second;
  // Relies on the executor pulling one statement at a time. When i is 3, DEFINE and 1 have already
  // run in the open block and COMMIT is about to be handed over, so the other query commits 'a'
  // first and the block's commit meets that write.
  auto r = first.execute_streaming([&]() -> std::optional<Result<sql::Statement>> {
    // Another query defines the same namespace while the block is open.
    if (i == 3) second = q.texts(s, "DEFINE NAMESPACE a");
    if (i == stmts.size()) return std::nullopt;
    return stmts[i++];
  });
  EXPECT_EQ(second, std::vector<std::string>{"NONE"});
  ASSERT_TRUE(r);
  // Two answers held by the block and one for DEFINE NAMESPACE b, which runs after it.
  ASSERT_EQ(r->size(), 3u);
  for (int k : {0, 1}) {
    ASSERT_FALSE((*r)[k].result);
    EXPECT_EQ((*r)[k].result.error().kind(), err::Kind::QueryNotExecutedDetail);
    EXPECT_TRUE((*r)[k].result.error().message().starts_with(kDetail)) << (*r)[k].result.error().message();
  }
  // One commit error replaces both held results, including that of 1, which wrote nothing.
  EXPECT_EQ((*r)[0].result.error().message(), (*r)[1].result.error().message());
  EXPECT_TRUE((*r)[2].result);
  // Here 'a' exists through the other query, and 'b' because the failed block did not stop the
  // statement after it.
  EXPECT_EQ(q.texts(s, "DEFINE NAMESPACE a; DEFINE NAMESPACE b"),
            (std::vector<std::string>{"The namespace 'a' already exists", "The namespace 'b' already exists"}));
}

TEST(Executor, RefusedOptionFailsTheQueryOnlyOutsideABlock) {
  Starter s;
  Query q;
  // Without a database the option is refused, which gives this test its failing OPTION.
  q.session.db.reset();
  EXPECT_EQ(q.texts(s, "1; OPTION IMPORT; 2"), std::vector<std::string>{"query failed: Specify a database to use"});
  // In a block the refusal is just one more response: the block is not abandoned, 2 still runs and
  // COMMIT succeeds.
  EXPECT_EQ(q.texts(s, "BEGIN; 1; OPTION IMPORT; 2; COMMIT"),
            (std::vector<std::string>{"1", "Specify a database to use", "2"}));
  // The failure becomes the one response of execute.
  ctx::Context c = *ctx::Context::for_query({});
  Executor ex(s, ctx::Context::freeze(std::move(c)), ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, q.session));
  auto all = ex.execute(parse("1; OPTION IMPORT"));
  // The answer of 1 is discarded although it had already run.
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].result.error().message(), "Specify a database to use");
}

TEST(Executor, AnonymousSessionUnderAuthenticationMayNotSleepOrSetOptions) {
  Starter s;
  Query q;
  q.switches.auth_enabled = true;
  auto r = q.run(s, "SLEEP 1ms; BEGIN; OPTION IMPORT; 1; COMMIT");
  ASSERT_TRUE(r);
  // SLEEP, the refused OPTION and 1; a refused option inside a block does get a response.
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].result.error().kind(), err::Kind::IamError);
  EXPECT_EQ((*r)[1].result.error().kind(), err::Kind::IamError);
  EXPECT_EQ((*r)[2].result->to_string(), "1");
  // Outside a block the same refusal ends the whole query, so there is no list of responses to
  // look into.
  auto refused = q.run(s, "1; OPTION IMPORT; 2");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), err::Kind::IamError);
}

TEST(Executor, ResponseTimesAndKinds) {
  Starter s;
  Query q;
  auto r = q.run(s, "SLEEP 30ms; BEGIN; SLEEP 30ms; THROW 1; 2; COMMIT");
  ASSERT_TRUE(r);
  // The first SLEEP, then the held SLEEP, THROW and the unrun 2 from the block.
  ASSERT_EQ(r->size(), 4u);
  for (const auto& x : *r) EXPECT_EQ(x.kind, ResponseKind::Standard);
  EXPECT_GE((*r)[0].time, base::time::Duration::from_millis(30));
  EXPECT_LT((*r)[0].time, base::time::Duration::from_secs(5));
  // A held response keeps the time it took; one never run took none.
  EXPECT_GE((*r)[1].time, base::time::Duration::from_millis(30));
  EXPECT_EQ((*r)[3].time, base::time::Duration());
}

TEST(Executor, ExpiryAnswersEveryLaterStatement) {
  Starter s;
  Query q;
  // Bounds the whole query, not each statement, and counts anew for each run.
  q.parts.query_timeout = base::time::Duration::from_millis(100);
  const auto start = std::chrono::steady_clock::now();
  // The second statement finds the deadline passed before a transaction is begun for it.
  EXPECT_EQ(q.texts(s, "SLEEP 10s; 1"), (std::vector<std::string>{kTimedout, kTimedout}));
  // SLEEP waits no longer than the deadline: far less than its ten seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // 1 had finished and is rewritten as held, SLEEP reports the timeout itself, 2 is skipped with
  // the block, and 3 meets the expired deadline on its own.
  EXPECT_EQ(q.texts(s, "BEGIN; 1; SLEEP 1s; 2; COMMIT; 3"),
            (std::vector<std::string>{kFailed, kTimedout, kFailed, kTimedout}));
  // A statement that finished after the deadline is answered as expired, and
  // its writes are discarded.
  EXPECT_EQ(q.texts(s, "BEGIN; DEFINE NAMESPACE a; SLEEP 1s; COMMIT"),
            (std::vector<std::string>{kFailed, kTimedout}));
  EXPECT_EQ(q.texts(s, "SLEEP 1s; DEFINE NAMESPACE b"), (std::vector<std::string>{kTimedout, kTimedout}));
  q.parts.query_timeout.reset();
  // Both succeed with the timeout lifted, which shows that neither earlier DEFINE reached the
  // store.
  EXPECT_EQ(q.texts(s, "DEFINE NAMESPACE a; DEFINE NAMESPACE b"), (std::vector<std::string>{"NONE", "NONE"}));
  // The flag is raised before the executor exists, so the query is cancelled from its first
  // statement.
  q.adjust = [](ctx::Context& c) { c.cancellation()->store(true); };
  EXPECT_EQ(q.texts(s, "1; 2"), (std::vector<std::string>{kCancelled, kCancelled}));
  // Inside a block the held responses report the cancelled transaction.
  EXPECT_EQ(q.texts(s, "BEGIN; 1; 2; COMMIT; 3"), (std::vector<std::string>{kCancelled, kCancelled, kCancelled}));
}

TEST(Executor, FailedCommitMakesHeldResponsesItsError) {
  Starter s;
  std::vector<std::string> ops;
  // The operation is recorded before it is failed, so ops also shows the refused commit.
  s.seen = [&](std::string_view op) -> Result<void> {
    ops.emplace_back(op);
    if (op == "commit") return fail(err::Tx(std::string("Resource busy")));
    return {};
  };
  Query q;
  const std::string text = kDetail + "There was a problem with a datastore transaction: Resource busy";
  EXPECT_EQ(q.texts(s, "BEGIN; 1; 2; COMMIT; 3"), (std::vector<std::string>{text, text, "3"}));
  // A single write for the block: its failed commit was not tried again.
  EXPECT_EQ(s.begun, (std::vector<std::string>{"write", "read"}));
  // The read-only statement's transaction was cancelled, never committed.
  EXPECT_EQ(ops, (std::vector<std::string>{"commit", "cancel"}));
}

TEST(Executor, StreamErrorEndsTheQueryAndFailsTheBlock) {
  Starter s;
  ctx::Context c = *ctx::Context::for_query({});
  c.set_evaluator(evaluator());
  ctx::Session session;
  Executor ex(s, ctx::Context::freeze(std::move(c)), ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, session));
  std::vector<sql::Statement> stmts = parse("1; BEGIN; 2");
  std::size_t i = 0;
  auto r = ex.execute_streaming([&]() -> std::optional<Result<sql::Statement>> {
    if (i < stmts.size()) return stmts[i++];
    // The increment lets the error be yielded just once. With three statements, i is 3 on the
    // fourth call and 4 afterwards, so one more call would land in the failure below.
    if (i++ == stmts.size()) return fail(err::QueryStream(std::string("broken pipe")));
    ADD_FAILURE() << "read past the error";
    return std::nullopt;
  });
  ASSERT_TRUE(r);
  // The value of 1 stands because its transaction had ended; 2 was held by the open block and
  // fails with it, and the stream's error comes last.
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].result->to_string(), "1");
  EXPECT_EQ((*r)[1].result.error().message(), kFailed);
  EXPECT_EQ((*r)[2].result.error().message(), "Received error while streaming query: broken pipe.");
}

TEST(Executor, SharedContextIsRefused) {
  Starter s;
  ctx::ContextPtr root = ctx::Context::freeze(*ctx::Context::for_query({}));
  ctx::ContextPtr other = root;  // held elsewhere
  ctx::Session session;
  session.ns = "test";
  Executor ex(s, root, ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, session));
  // Drops this test's own handle, leaving two references: the executor's and `other`.
  root.reset();
  const std::string prefix = "The database encountered unreachable logic: engine/dbs/executor:";
  const std::string suffix = ": Tried to unfreeze a Context with multiple references";
  auto r = ex.execute(parse("LET $x = 1; 1; USE NS a"));
  ASSERT_EQ(r.size(), 3u);
  // The numbers are literals the executor passes for LET, other statements and USE, not positions
  // in its source, so both sides must change together. No deadline is set here, so bound_statement
  // returns before its own check for a shared context, which would report another number.
  EXPECT_EQ(r[0].result.error().message(), prefix + "112" + suffix);
  EXPECT_EQ(r[1].result.error().message(), prefix + "140" + suffix);
  EXPECT_EQ(r[2].result.error().message(), prefix + "53" + suffix);
}

// What INFO FOR INDEX reads of a builder: the status of one registered build.
class FakeBuilder final : public ctx::IndexBuilder {
 public:
  std::optional<ctx::BuildingStatus> st;
  // Ignores its arguments and gives the same status for whichever index is asked about.
  std::optional<ctx::BuildingStatus> status(std::string_view, std::string_view, const sql::DefineIndexStatement&,
                                         const kvs::Transaction*) const override {
    return st;
  }
};

TEST(Info, IndexStatusFromTheBuilder) {
  Starter s;
  Query q;
  ASSERT_EQ(q.texts(s, "DEFINE INDEX i ON t FIELDS a"), std::vector<std::string>{"NONE"});
  // With no builder set, an unknown index gives the same empty object as a defined one.
  EXPECT_EQ(q.texts(s, "INFO FOR INDEX i ON t; INFO FOR INDEX nope ON t"), (std::vector<std::string>{"{  }", "{  }"}));
  auto builder = std::make_shared<FakeBuilder>();
  // The test keeps its own pointer to the builder, so a status set through it is seen by the next
  // run.
  q.parts.index_builder = builder;
  using P = ctx::BuildingStatus::Phase;
  // The count shows only while a build is under way: Built drops its 9, and Error gives its
  // message instead.
  const std::pair<std::optional<ctx::BuildingStatus>, std::string> cases[] = {
      {std::nullopt, "{  }"},
      {ctx::BuildingStatus{P::Initial, 3, ""}, "{ building: { count: 3, status: 'initial' } }"},
      {ctx::BuildingStatus{P::Updates, 7, ""}, "{ building: { count: 7, status: 'updates' } }"},
      {ctx::BuildingStatus{P::Built, 9, ""}, "{ building: { status: 'built' } }"},
      {ctx::BuildingStatus{P::Error, 0, "it broke"}, "{ building: { error: 'it broke', status: 'error' } }"},
  };
  for (const auto& [st, want] : cases) {
    builder->st = st;
    EXPECT_EQ(q.texts(s, "INFO FOR INDEX i ON t STRUCTURE"), std::vector<std::string>{want});
  }
  // The builder would still report the last case's error for this name, so the answer must come
  // from looking up the index definition.
  EXPECT_EQ(q.texts(s, "INFO FOR INDEX nope ON t"), std::vector<std::string>{"The index 'nope' does not exist"});
}

TEST(Info, VersionFailsBeforeAnyRead) {
  Starter s;
  Query q;
  int reads = 0;
  s.seen = [&](std::string_view op) -> Result<void> {
    // Commit and cancel are left out because the transaction is ended even when the statement
    // fails early.
    if (op != "commit" && op != "cancel") ++reads;
    return {};
  };
  EXPECT_EQ(q.texts(s, "INFO FOR DATABASE VERSION 5"),
            std::vector<std::string>{"Error while computing version: expected a datetime, but found 5"});
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(q.texts(s, "INFO FOR TABLE x"),
            std::vector<std::string>{"{ events: {  }, fields: {  }, indexes: {  }, lives: {  }, tables: {  } }"});
  // Shows that the counter does see reads, without which the zero above would prove nothing.
  EXPECT_GT(reads, 0);
}

}  // namespace
}  // namespace engine::dbs
