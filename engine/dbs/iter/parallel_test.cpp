#include "engine/dbs/iter/parallel.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/ctx/planner.h"
#include "engine/ctx/workers.h"
#include "engine/dbs/iter/distinct.h"
#include "engine/doc/doc_test_env.h"
#include "engine/doc/process.h"
#include "engine/key/thing.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::dbs::iter {
namespace {

using doc::fixture::Exec;
using doc::fixture::put_records;
using doc::fixture::Store;
using doc::fixture::statement;
using doc::fixture::thing;
using doc::fixture::val;
using sql::Value;

// Stand-in flows: the record's value, and where it ran.
std::mutex g_mu;
// Written under g_mu while records run on several threads. Tests clear and read it without the
// lock, before a run starts and after it has returned.
std::set<std::thread::id> g_threads;
// Atomic because the flow may run on several workers at once.
std::atomic<int> g_calls{0};
doc::Outcome threaded_echo_flow(const ctx::ContextPtr&, const ctx::Options&, const StatementRef&, doc::ProcessedRecord r) {
  ++g_calls;
  {
    std::lock_guard lock(g_mu);
    g_threads.insert(std::this_thread::get_id());
  }
  // A record whose source isn't Plain still gives a row, an empty value, so row counts hold for it
  // too.
  if (auto* p = std::get_if<doc::ProcessedRecord::Plain>(&r.source)) return {p->value, true};
  return {Value(), true};
}
doc::Outcome t7_refusing_flow(const ctx::ContextPtr&, const ctx::Options&, const StatementRef&, doc::ProcessedRecord r) {
  // The id is tested first because a target that is a bare value may come without one.
  if (r.rid && r.rid->to_string() == "t:7") return {fail(err::Thrown("t:7 refuses"))};
  return {Value(true), true};
}

// Hands the targets to a new iterator in the order given and returns the rows, or the error that
// ended the statement. Whether the run is parallel depends on the query text and on the workers in
// `ctx`, not on this helper.
Result<Value> run(const ctx::ContextPtr& ctx, const ctx::Options& opt, std::string_view query,
                  std::vector<Iterable> targets, RecordFlow flow = &threaded_echo_flow) {
  sql::Statement s = statement(query);
  StatementRef stm = doc::fixture::ref(s);
  Iterator it;
  it.set_flow(flow);
  it.set_planner(ctx->query_planner());
  for (Iterable& t : targets) it.add_target(std::move(t));
  return it.output(ctx, opt, stm);
}

// Rows of a PARALLEL statement arrive in no fixed order, so both sides are sorted as text before
// they are compared. The result must be an array: the pointer isn't checked.
std::vector<std::string> sorted_rows(const Value& rows) {
  std::vector<std::string> out;
  for (const Value& r : *rows.get_if<sql::Array>()) out.push_back(r.to_string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Iterable> table(std::string tb) { return {Iterable{Iterable::Table{std::move(tb), false}}}; }

TEST(Parallel, SameRowsAsSequentialOnWorkerThreads) {
  Store s;
  put_records(s, "t", 300);
  Exec e(s);
  auto seq = run(e.ctx, e.opt, "SELECT * FROM t", table("t"));
  ASSERT_TRUE(seq) << seq.error().message();
  // Drops the threads noted by the first run, so that the check below sees those of the PARALLEL
  // run alone.
  g_threads.clear();
  std::vector<Iterable> targets = table("t");
  // Twenty bare values are mixed with the table's 300 records, so both kinds of target pass
  // through one run and 320 rows are expected.
  for (int i = 0; i < 20; ++i) targets.push_back(Iterable{Iterable::Value{val("{ v: " + std::to_string(i) + " }")}});
  auto par = run(e.ctx, e.opt, "SELECT * FROM t PARALLEL", std::move(targets));
  ASSERT_TRUE(par) << par.error().message();
  std::vector<std::string> want = sorted_rows(*seq);
  for (int i = 0; i < 20; ++i) want.push_back("{ v: " + std::to_string(i) + " }");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sorted_rows(*par), want);
  // The statement's own thread may run records as well, when a full channel makes it help. With it
  // removed, whatever is left in the set is a worker.
  g_threads.erase(std::this_thread::get_id());
  // With one processor the statement runs sequentially, on its own thread.
  if (!parallel::must_run_sequentially(*e.ctx)) {
    EXPECT_FALSE(g_threads.empty()) << "every record ran on the statement's thread";
  }

  // No targets: success, no rows. LIMIT: exactly that many rows.
  auto none = run(e.ctx, e.opt, "SELECT * FROM t PARALLEL", {});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->to_string(), "[]");
  auto five = run(e.ctx, e.opt, "SELECT * FROM t LIMIT 5 PARALLEL", table("t"));
  ASSERT_TRUE(five) << five.error().message();
  EXPECT_EQ(five->get_if<sql::Array>()->size(), 5u);
}

TEST(Parallel, FailuresEndTheStatementWithTheirOwnError) {
  Store s;
  put_records(s, "t", 100);
  {
    // Table u gets one readable and one unreadable record, committed before the statement's
    // environment is made so that its scan meets both.
    auto tx = s.tx();
    ASSERT_TRUE(tx->set(key::thing::encode("test", "test", "u", sql::Id(1)), val("{ id: u:1 }")));
    ASSERT_TRUE(tx->set(key::thing::encode("test", "test", "u", sql::Id(2)), kvs::Val{0xFF, 0x00, 0x13}));
    ASSERT_TRUE(tx->commit());
  }
  Exec e(s);
  // A record's own error.
  auto r = run(e.ctx, e.opt, "UPDATE t PARALLEL", table("t"), &t7_refusing_flow);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "An error occurred: t:7 refuses");
  // A record that cannot be read ends the run with the reader's error, as
  // it does sequentially, instead of success.
  auto seq = run(e.ctx, e.opt, "SELECT * FROM u", table("u"));
  auto par = run(e.ctx, e.opt, "SELECT * FROM u PARALLEL", table("u"));
  ASSERT_FALSE(seq);
  ASSERT_FALSE(par);
  // Comparing the two messages, not a fixed text, ties the parallel error to whatever the
  // sequential reader reports.
  EXPECT_EQ(par.error().message(), seq.error().message());
}

// Every tenth record fails its field check; concurrent records must never
// roll back to each other's save points.
std::atomic<int> g_refused{0};
// Runs the real document pipeline, so the writes and the rollback of a refused record are the ones
// under test. Successes and records already ignored pass through unchanged.
doc::Outcome tolerant_flow(const ctx::ContextPtr& c, const ctx::Options& o, const StatementRef& s,
                           doc::ProcessedRecord r) {
  doc::Outcome rec = doc::process(c, o, s, std::move(r));
  if (rec.out || rec.out.error().is(err::Kind::Ignore)) return rec;
  // Counted, and dropped so that the statement goes on with every record.
  ++g_refused;
  // The Ignore error leaves the record out of the rows without ending the statement, while
  // `matched` is passed on as the pipeline set it.
  return {fail(err::Ignore()), rec.matched};
}

TEST(Parallel, UpsertKeepsEachRecordsSavePointApart) {
  Store s;
  s.define("DEFINE TABLE t; DEFINE FIELD n ON t ASSERT bad != true");
  constexpr int kRecords = 10000;
  put_records(s, "t", kRecords, "bad: true");
  {
    Exec e(s);
    g_refused = 0;
    auto r = run(e.ctx, e.opt, "UPSERT t SET n = n + 1, seen = true PARALLEL", table("t"), &tolerant_flow);
    ASSERT_TRUE(r) << r.error().message();
    // Of 10000 records, 1000 are refused, which leaves 9000 rows.
    EXPECT_EQ(r->get_if<sql::Array>()->size(), std::size_t(kRecords - kRecords / 10));
    EXPECT_EQ(g_refused, kRecords / 10);
    // The loop below reads the records back through the store, so the statement's writes have to
    // be committed first.
    ASSERT_TRUE(e.tx->commit());
  }
  int wrong = 0;
  for (int i = 1; i <= kRecords; ++i) {
    Value rec = s.record("t:" + std::to_string(i));
    const bool bad = i % 10 == 0;
    const std::string n = rec.get_if<sql::Object>()->at("n").to_string();
    // Record 10 is refused and must keep n = 10 with no `seen`; record 11 must hold n = 12 and
    // `seen`. A lost update, a record run twice or a rollback that reached a neighbour would each
    // break one of these.
    if (n != std::to_string(bad ? i : i + 1) || rec.get_if<sql::Object>()->contains("seen") == bad) {
      // Every wrong record is counted, but only the first four are printed.
      if (++wrong < 5) ADD_FAILURE() << rec.to_string();
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The capacity is read once per process, so the run happens in a child.
TEST(Parallel, AChannelCapacityOfZeroCountsAsOne) {
  // In this style the child starts the test binary afresh, so a capacity already read by an
  // earlier test in this process isn't inherited. The child reports through its exit code: 0 when
  // all 50 rows came back.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("MARQUEE_MAX_CONCURRENT_TASKS", "0", 1);
        Store s;
        put_records(s, "t", 50);
        Exec e(s);
        auto r = run(e.ctx, e.opt, "SELECT * FROM t PARALLEL", table("t"));
        std::_Exit(r && r->get_if<sql::Array>()->size() == 50 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Answers, as the record's row, whether a PARALLEL statement met at this point would have to run
// sequentially.
doc::Outcome nested_flow(const ctx::ContextPtr& ctx, const ctx::Options&, const StatementRef&,
                         doc::ProcessedRecord) {
  return {Value(parallel::must_run_sequentially(*ctx)), true};
}

TEST(Parallel, AStatementMetOnAWorkerRunsSequentially) {
  Store s;
  put_records(s, "t", 20);
  Exec e(s);
  // Outside the pool the answer is false, so the "true" rows below come from where the records ran
  // and not from a pool too small to share.
  EXPECT_FALSE(parallel::must_run_sequentially(*e.ctx));
  auto r = run(e.ctx, e.opt, "SELECT * FROM t PARALLEL", table("t"), &nested_flow);
  ASSERT_TRUE(r);
  for (const Value& v : *r->get_if<sql::Array>()) EXPECT_EQ(v.to_string(), "true");
}

TEST(Parallel, APoolOfOneThreadRunsTheStatementSequentially) {
  Store s;
  put_records(s, "t", 200);
  Exec e(s);
  for (std::size_t threads : {1, 3}) {
    // A child context replaces just the pool; the rest of the environment stays that of `e`.
    ctx::Context c = ctx::Context::child(e.ctx);
    c.set_workers(std::make_shared<ctx::Workers>(threads));
    const ctx::ContextPtr ctx = ctx::Context::freeze(std::move(c));
    g_threads.clear();
    auto r = run(ctx, e.opt, "SELECT * FROM t PARALLEL", table("t"));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->get_if<sql::Array>()->size(), 200u);
    g_threads.erase(std::this_thread::get_id());
    // One thread: every record ran on the statement's thread and the set is empty. Three threads:
    // at least one record ran on a worker.
    EXPECT_EQ(g_threads.empty(), threads == 1) << threads << " threads";
  }
}

TEST(ChannelCollector, SendsInOrderWithBackPressureAndFailsWhenNobodyReceives) {
  // The batches sent: a fixed size, or doubling up to the largest.
  struct Case {
    // With sizes 3 and 20, batches of 3, 6 and 12 carry 21 values; the next doubling, 24, is cut
    // to 20, three of those make 81, and flush sends the last 19. A `largest` of 0 is raised to
    // `batch`, so the size stays fixed.
    std::size_t batch, largest;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {1, 0, std::vector<std::size_t>(100, 1)},
      {7, 0, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 2}},
      {3, 20, {3, 6, 12, 20, 20, 20, 19}},
  };
  for (const Case& k : cases) {
    // Room for one batch and a reader that sleeps after each make the collector meet a full
    // channel and wait, since it is given no `help`.
    auto [tx, rx] = base::channel::bounded<parallel::Batch>(1);
    std::vector<std::string> got;
    std::vector<std::size_t> sizes;
    std::thread reader([&, rx = std::move(rx)] {
      while (auto cs = rx.recv()) {
        sizes.push_back(cs->size());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        for (Candidate& c : cs->cs) got.push_back(std::get<Candidate::Value>(c.v).v.to_string());
      }
    });
    {
      // The collector owns the sender, and the end of this block destroys it. That closes the
      // channel, ends the reader's loop and lets the join return, so flush has to come before.
      parallel::ChannelCollector c(std::move(tx), {}, k.batch, {}, k.largest);
      for (int i = 0; i < 100; ++i) ASSERT_TRUE(c.collect(Candidate{Candidate::Value{Value(std::int64_t{i})}}));
      ASSERT_TRUE(c.flush());
    }
    reader.join();
    EXPECT_EQ(sizes, k.sizes) << k.batch << " up to " << k.largest;
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], std::to_string(i));
  }
  auto [tx, rx] = base::channel::bounded<parallel::Batch>(4);
  { auto gone = std::move(rx); }
  // With the default batch of 1 the first candidate is sent at once, so the error comes from
  // collect itself without a flush.
  parallel::ChannelCollector c(std::move(tx));
  auto r = c.collect(Candidate{Candidate::Value{Value(std::int64_t{1})}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "There was an error processing a value in parallel: sending into a closed channel");
}

// A planner that only asks for de-duplication and hands out given stages.
struct FakePlanner final : ctx::QueryPlanner {
  // Gives a result set with an entry for t, and counts the calls so that a test can tell how often
  // results were built.
  ctx::KnnBruteForceResults build_nearest_results() override {
    ++built;
    ctx::KnnBruteForceResults r;
    r.emplace("t", ctx::TableKnnResults::with_capacity(0));
    return r;
  }
  int built = 0;
};

ctx::ContextPtr with_planner(const ctx::ContextPtr& parent, std::shared_ptr<ctx::QueryPlanner> p) {
  ctx::Context c = ctx::Context::child(parent);
  c.set_query_planner(std::move(p));
  return ctx::Context::freeze(std::move(c));
}

TEST(Distinct, KeysAndRepeatedDeliveries) {
  auto key = Distinct::key(thing("person:1"));
  EXPECT_EQ(std::vector<std::uint8_t>(key.begin(), key.end()),
            (std::vector<std::uint8_t>{0x01, 0x06, 0x70, 0x65, 0x72, 0x73, 0x6F, 0x6E, 0x02, 0x00, 0x02}));
  Distinct d;
  sql::Thing a = thing("person:1"), b = thing("person:2");
  // insert returns true for an id it has already seen. A null id is never a repeat, however often
  // it comes, which is why bare values aren't de-duplicated.
  EXPECT_FALSE(d.insert(&a));
  EXPECT_FALSE(d.insert(&b));
  EXPECT_TRUE(d.insert(&a));
  EXPECT_FALSE(d.insert(nullptr));
  EXPECT_FALSE(d.insert(nullptr));

  Store s;
  put_records(s, "t", 3);
  Exec e(s);
  // Seven deliveries: three distinct records, two of them twice, and the value 1 twice.
  // De-duplication leaves five rows, because the equal values have no id to compare.
  auto targets = [] {
    std::vector<Iterable> v;
    for (const char* id : {"t:1", "t:2", "t:1", "t:3", "t:2"}) v.push_back(Iterable{Iterable::Thing{thing(id)}});
    v.push_back(Iterable{Iterable::Value{val("1")}});
    v.push_back(Iterable{Iterable::Value{val("1")}});
    return v;
  };
  auto dedup = std::make_shared<FakePlanner>();
  dedup->require_distinct();
  auto plain = std::make_shared<FakePlanner>();
  const std::vector<std::string> once{"1", "1", "{ id: t:1, n: 1 }", "{ id: t:2, n: 2 }", "{ id: t:3, n: 3 }"};
  for (const char* q : {"SELECT * FROM t", "SELECT * FROM t PARALLEL"}) {
    auto r = run(with_planner(e.ctx, dedup), e.opt, q, targets());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(sorted_rows(*r), once) << q;
    // Without the flag every delivery is processed.
    auto all = run(with_planner(e.ctx, plain), e.opt, q, targets());
    ASSERT_TRUE(all);
    EXPECT_EQ(all->get_if<sql::Array>()->size(), 7u) << q;
  }
  // The order of first deliveries is kept sequentially, and a LIMIT counts
  // only what was let through.
  auto first = run(with_planner(e.ctx, dedup), e.opt, "SELECT * FROM t LIMIT 3", targets());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->to_string(), "[{ id: t:1, n: 1 }, { id: t:2, n: 2 }, { id: t:3, n: 3 }]");
}

// An index access that answers one record twice.
class Twice {
 public:
  template <class B>
  Result<B> next_batch(const ctx::ContextPtr&, kvs::Transaction&, std::uint32_t) {
    B out = B::empty();
    // The first call delivers t:1, t:2 and t:1 again; later calls return an empty batch, which
    // ends the loop that pulls from it.
    if (done_++) return out;
    for (const char* id : {"t:1", "t:2", "t:1"})
      out.add(idx::planner::BatchEntry{std::make_shared<const sql::Thing>(thing(id)), {}, nullptr});
    return out;
  }

 private:
  int done_ = 0;
};

TEST(Distinct, AMultiIndexDeliveryIsProcessedOnce) {
  Store s;
  put_records(s, "t", 2);
  Exec e(s);
  sql::Statement st = statement("SELECT * FROM t");
  StatementRef stm = doc::fixture::ref(st);
  Iterator it;
  it.set_flow(&threaded_echo_flow);
  Distinct d;
  DistinctCollector c(e.ctx, e.opt, e.tx, stm, it, d);
  Twice index;
  g_calls = 0;
  ASSERT_TRUE(processor::index_loop(c, e.ctx, *e.tx, index));
  // Three entries were delivered but the flow ran twice: the second t:1 was stopped before it
  // reached the flow.
  EXPECT_EQ(g_calls, 2);
}

// The stage seen by each record, and the rows of each pass.
std::vector<std::string> g_stages;
// Appends to g_stages without a lock, so it suits runs that stay on one thread, as those over bare
// values without PARALLEL do. It also expects a Plain source: std::get throws on any other.
doc::Outcome stage_flow(const ctx::ContextPtr& c, const ctx::Options&, const StatementRef&, doc::ProcessedRecord r) {
  const auto& st = c->iteration_stage();
  std::string seen = !st ? "none" : std::holds_alternative<ctx::PlannerStage::CollectNearest>(st->stage.v) ? "collect"
                                  : std::get<ctx::PlannerStage::FinalPass>(st->stage.v).results ? "final with results"
                                                                                                : "final";
  g_stages.push_back(seen);
  return {std::get<doc::ProcessedRecord::Plain>(r.source).value, true};
}

TEST(Stages, CollectingPassesRunBeforeTheMainPassAndReturnNoRows) {
  Store s;
  Exec e(s);
  auto targets = [] { return std::vector<Iterable>{Iterable{Iterable::Value{val("1")}}, Iterable{Iterable::Value{val("2")}}}; };
  struct Case {
    std::vector<ctx::PlannerStage> stages;
    std::vector<std::string> seen;
    int built;
  } cases[] = {
      {{}, {"none", "none"}, 0},
      {{ctx::PlannerStage{ctx::PlannerStage::FinalPass{}}}, {"final", "final"}, 0},
      {{ctx::PlannerStage{ctx::PlannerStage::CollectNearest{}}, ctx::PlannerStage{ctx::PlannerStage::BuildNearest{}}},
       {"collect", "collect", "final with results", "final with results"},
       1},
  };
  for (Case& c : cases) {
    auto p = std::make_shared<FakePlanner>();
    p->set_stages(c.stages);
    g_stages.clear();
    auto r = run(with_planner(e.ctx, p), e.opt, "SELECT * FROM 1, 2", targets(), &stage_flow);
    ASSERT_TRUE(r) << r.error().message();
    // In the last case the flow runs four times, twice while collecting and twice in the final
    // pass, yet two rows come back: those of the collecting pass are dropped.
    EXPECT_EQ(r->to_string(), "[1, 2]");
    EXPECT_EQ(g_stages, c.seen);
    EXPECT_EQ(p->built, c.built);
    EXPECT_FALSE(p->next_stage()) << "every stage is handed out once";
  }
}

}  // namespace
}  // namespace engine::dbs::iter
