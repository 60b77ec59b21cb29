#include "engine/dbs/iter/iterator.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/dbs/iter/planning.h"
#include "engine/dbs/iter/processor.h"
#include "engine/doc/doc_test_env.h"
#include "engine/doc/process.h"
#include "engine/key/thing.h"

namespace engine::dbs::iter {
namespace {

using doc::fixture::Exec;
using doc::fixture::put_records;
using doc::fixture::Store;
using doc::fixture::statement;
using doc::fixture::thing;
using doc::fixture::val;
using sql::Value;

// Stand-ins for the record flow: the record's value as its output, counted.
int g_flow_calls = 0;
// The statement is ignored, so a WHERE has no effect under this flow. A record whose source is not
// Plain, such as a generated one, comes out as a NONE row.
doc::Outcome echo_flow(const ctx::ContextPtr&, const ctx::Options&, const StatementRef&, doc::ProcessedRecord r) {
  ++g_flow_calls;
  if (auto* p = std::get_if<doc::ProcessedRecord::Plain>(&r.source)) return {p->value, true};
  return {Value(), true};
}
// The text tells the two passes apart: a fallback Yield for table t gives "generated t", while a
// record that was read gives "plain".
doc::Outcome failing_flow(const ctx::ContextPtr&, const ctx::Options&, const StatementRef&, doc::ProcessedRecord r) {
  ++g_flow_calls;
  return {fail(err::unreachable(r.generate ? "generated " + *r.generate : "plain"))};
}

// Records what the collection hands on, without reading anything.
class Recorder final : public CandidateCollector {
 public:
  // The candidate is kept before the refusal, so `seen` also holds the one that was refused: with
  // fail_at 3 it ends at three entries.
  Result<void> collect(Candidate c) override {
    seen.push_back(std::move(c));
    if (fail_at && seen.size() == *fail_at) return fail(err::unreachable("collector refuses"));
    return {};
  }
  std::vector<Candidate> seen;
  // Counted from one; without a value nothing is refused.
  std::optional<std::size_t> fail_at;
};

std::string text(const Value& v) { return v.to_string(); }

// Nothing is checked here: the rows must be an array, and each row an object with an `id`, or a
// null pointer is followed.
std::string ids_of(const Value& rows) {
  std::string out;
  for (const Value& r : *rows.get_if<sql::Array>()) {
    if (!out.empty()) out += ",";
    out += text(r.get_if<sql::Object>()->at("id"));
  }
  return out;
}

// The statement's iterator run through `output` with a stand-in flow.
Result<Value> run(Exec& e, std::string_view query, std::vector<Iterable> targets, RecordFlow flow = &echo_flow) {
  sql::Statement s = statement(query);
  StatementRef stm = doc::fixture::ref(s);
  Iterator it;
  it.set_flow(flow);
  // The targets come from the caller and not from the query's FROM, so `SELECT * FROM 1` here runs
  // over whatever is passed in; the query supplies only its clauses.
  for (Iterable& t : targets) it.add_target(std::move(t));
  return it.output(e.ctx, e.opt, stm);
}

// Both clauses take whole numbers that fit 32 unsigned bits: 4294967295 is the last one accepted
// and 4294967296 is refused. Zero is accepted despite the wording of the message, and the string
// '3' is not converted.
TEST(Iterator, LimitAndStartTexts) {
  Store s;
  Exec e(s);
  struct Case {
    const char* query;
    const char* want;  // "" when it runs
  } cases[] = {
      {"SELECT * FROM 1 LIMIT 4294967295", ""},
      {"SELECT * FROM 1 LIMIT 0", ""},
      {"SELECT * FROM 1 LIMIT 4294967296", "Found 4294967296 but the LIMIT clause must evaluate to a positive integer"},
      {"SELECT * FROM 1 LIMIT '3'", "Found 3 but the LIMIT clause must evaluate to a positive integer"},
      {"SELECT * FROM 1 LIMIT 2.5", "Found 2.5f but the LIMIT clause must evaluate to a positive integer"},
      {"SELECT * FROM 1 LIMIT -1", "Found -1 but the LIMIT clause must evaluate to a positive integer"},
      {"SELECT * FROM 1 START -1", "Found -1 but the START clause must evaluate to a positive integer"},
      {"SELECT * FROM 1 START 4294967296", "Found 4294967296 but the START clause must evaluate to a positive integer"},
  };
  for (const Case& c : cases) {
    g_flow_calls = 0;
    auto r = run(e, c.query, {Iterable{Iterable::Value{val("{ a: 1 }")}}});
    // An empty `want` starts with its terminating zero, which marks a query expected to run.
    if (*c.want == 0) {
      EXPECT_TRUE(r) << c.query << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.query;
      EXPECT_EQ(r.error().message(), c.want) << c.query;
      EXPECT_EQ(g_flow_calls, 0) << c.query << ": nothing is iterated after a bad clause";
    }
  }
}

// The early stop counts the rows START skips as well as those LIMIT keeps: 5 + 10 = 15 records go
// through the flow, t:1 to t:5 are dropped and t:6 to t:15 are returned.
TEST(Iterator, LimitStartStopsEarly) {
  Store s;
  put_records(s, "t", 30);
  Exec e(s);
  g_flow_calls = 0;
  auto r = run(e, "SELECT * FROM t LIMIT 10 START 5", {Iterable{Iterable::Table{"t", false}}});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(g_flow_calls, 15);
  EXPECT_EQ(ids_of(*r), "t:6,t:7,t:8,t:9,t:10,t:11,t:12,t:13,t:14,t:15");
  // No early stop without LIMIT, and none for a statement that has none.
  g_flow_calls = 0;
  ASSERT_TRUE(run(e, "SELECT * FROM t START 5", {Iterable{Iterable::Table{"t", false}}}));
  EXPECT_EQ(g_flow_calls, 30);
}

// Plain EXPLAIN processes no record, while EXPLAIN FULL runs the iteration and reports its count,
// so LIMIT 2 still stops it after two. An order switches the early stop off, since the last record
// read may sort first.
TEST(Iterator, ExplainAndOrderReadWhatTheyNeed) {
  Store s;
  put_records(s, "t", 30);
  Exec e(s);
  struct Case {
    const char* query;
    int reads;
    const char* want;  // ids, or the last entry of the explanation
  } cases[] = {
      {"SELECT * FROM t EXPLAIN", 0, "{ detail: { type: 'Memory' }, operation: 'Collector' }"},
      {"SELECT * FROM t LIMIT 2 EXPLAIN FULL", 2, "{ detail: { count: 2 }, operation: 'Fetch' }"},
      {"SELECT * FROM t ORDER BY n EXPLAIN FULL", 30, "{ detail: { count: 30 }, operation: 'Fetch' }"},
      // ORDER BY sees every row before LIMIT cuts.
      {"SELECT * FROM t ORDER BY n DESC LIMIT 3", 30, "t:30,t:29,t:28"},
  };
  for (const Case& c : cases) {
    g_flow_calls = 0;
    auto r = run(e, c.query, {Iterable{Iterable::Table{"t", false}}});
    ASSERT_TRUE(r) << c.query << ": " << r.error().message();
    EXPECT_EQ(g_flow_calls, c.reads) << c.query;
    const auto& rows = *r->get_if<sql::Array>();
    ASSERT_FALSE(rows.empty()) << c.query;
    // One column serves both kinds of case: without EXPLAIN the ids of all rows are compared, with
    // it only the last entry, because the earlier ones describe the targets.
    EXPECT_EQ(std::string(c.query).find("EXPLAIN") == std::string::npos ? ids_of(*r) : text(rows.back()), c.want)
        << c.query;
  }
}

TEST(Iterator, SplitAndFetch) {
  Store s;
  {
    auto tx = s.tx();
    ASSERT_TRUE(tx->set(key::thing::encode("test", "test", "b", sql::Id(1)), val("{ id: b:1, name: 'bee' }")));
    ASSERT_TRUE(tx->commit());
  }
  Exec e(s);
  // The flow only echoes its values, so the splitting seen here is done on the collected rows. The
  // array of three gives three rows, the empty array removes its row, and the plain 4 passes as a
  // single row: 3 + 0 + 1 = 4 rows.
  auto split = run(e, "SELECT * FROM 1 SPLIT ON a",
                   {Iterable{Iterable::Value{val("{ a: [1, 2, 3], k: 'x' }")}},
                    Iterable{Iterable::Value{val("{ a: [], k: 'gone' }")}},
                    Iterable{Iterable::Value{val("{ a: 4, k: 'y' }")}}});
  ASSERT_TRUE(split) << split.error().message();
  EXPECT_EQ(text(*split), "[{ a: 1, k: 'x' }, { a: 2, k: 'x' }, { a: 3, k: 'x' }, { a: 4, k: 'y' }]");

  // Both fields link to the same record, but only the path named by FETCH is replaced; `c` keeps
  // the bare id.
  auto fetched = run(e, "SELECT * FROM 1 FETCH b", {Iterable{Iterable::Value{val("{ b: b:1, c: b:1 }")}}});
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_EQ(text(*fetched), "[{ b: { id: b:1, name: 'bee' }, c: b:1 }]");
}

TEST(Iterator, IndexWithoutExecutor) {
  Store s;
  Exec e(s);
  // The third member, `exe`, is left out and so stays null, which is the state the error reports.
  auto r = run(e, "SELECT * FROM t", {Iterable{Iterable::Index{"t", 0}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "The query was not executed due to a failed transaction. No QueryExecutor has been found.");
  // A failing target ends the run: the one before it was processed, the one
  // after it never is.
  g_flow_calls = 0;
  auto mid = run(e, "SELECT * FROM t",
                 {Iterable{Iterable::Value{val("1")}}, Iterable{Iterable::Index{"t", 0}},
                  Iterable{Iterable::Value{val("2")}}});
  ASSERT_FALSE(mid);
  EXPECT_EQ(g_flow_calls, 1);
}

// A record error of the fallback pass is the statement's error, as one of
// the main pass is.
TEST(Iterator, FallbackErrorIsReturned) {
  Store s;
  Exec e(s);
  sql::Statement st = statement("UPSERT t SET a = 1 WHERE false");
  StatementRef stm = doc::fixture::ref(st);
  Iterator it;
  it.set_flow(&failing_flow);
  // An UPSERT with WHERE over a table becomes a Table target with a Yield as fallback. The store
  // is empty, so the main pass matches nothing and the fallback has to run.
  ASSERT_TRUE(it.add_targets(stm, Value(sql::Table{"t"})));
  ASSERT_TRUE(it.fallback());
  g_flow_calls = 0;
  auto r = it.output(e.ctx, e.opt, stm);
  // The single call is the fallback's own record; the main pass found none to process.
  EXPECT_EQ(g_flow_calls, 1);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("generated t"), std::string::npos) << r.error().message();

  // With the echo flow the fallback record is the one row.
  Iterator ok;
  // An iterator is meant for one `output` call, so the second run of the statement gets its own.
  ok.set_flow(&echo_flow);
  ASSERT_TRUE(ok.add_targets(stm, Value(sql::Table{"t"})));
  auto rows = ok.output(e.ctx, e.opt, stm);
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_EQ(text(*rows), "[NONE]");
}

// The query gives only the statement's kind and whether it has a WHERE; the target is passed
// separately. Arrays are taken apart element by element, and an object counts through its `id`:
// one id, one object and a mock of two make four Defer entries. A single bad element fails the
// whole call, with that element in the text and not the array.
TEST(Iterator, TargetsByStatement) {
  struct Case {
    const char* query;
    const char* target;
    const char* want;  // operations, the fallback after "|", or the error
  } cases[] = {
      {"CREATE t", "t", "Iterate Yield"},
      {"CREATE t", "person:1", "Iterate Defer"},
      {"CREATE t", "[a:1, { id: b:2 }, |c:1..2|]", "Iterate Defer,Iterate Defer,Iterate Defer,Iterate Defer"},
      {"CREATE t", "t:1..3", "Can not execute statement using value 't:1..3'"},
      {"CREATE t", "[a:1, 3]", "Can not execute statement using value '3'"},
      {"CREATE t", "{ name: 'x' }", "Can not execute statement using value '{ name: 'x' }'"},
      {"UPDATE t", "t", "Iterate Table"},
      {"UPDATE t", "t:1", "Iterate Thing"},
      {"UPDATE t", "t:1..3", "Iterate Range"},
      {"DELETE t", "t", "Iterate Table"},
      {"UPSERT t", "t", "Iterate Yield"},
      {"UPSERT t", "t:1", "Iterate Defer"},
      {"UPSERT t WHERE a", "t", "Iterate Table|Iterate Yield"},
      {"UPSERT t WHERE a", "t:1", "Iterate Thing"},
      {"DELETE t", "'t'", "Can not execute statement using value ''t''"},
  };
  for (const Case& c : cases) {
    sql::Statement st = statement(c.query);
    StatementRef stm = doc::fixture::ref(st);
    Iterator it;
    // A bare name reads as a path; here it stands for the table.
    Value target = std::string_view(c.target) == "t" ? Value(sql::Table{"t"}) : val(c.target);
    auto r = it.add_targets(stm, std::move(target));
    // A mock is made record by record as it is read; listed, it is its records.
    if (r) r = it.expand_mocks(nullptr);
    std::string got;
    if (!r) {
      got = r.error().message();
    } else {
      for (const Iterable& i : it.entries()) got += (got.empty() ? "" : ",") + std::string(i.operation());
      if (it.fallback()) got += "|" + std::string(it.fallback()->operation());
    }
    EXPECT_EQ(got, c.want) << c.query << " over " << c.target;
  }
}

// With tables given, the ranges follow the order of that list, and for Both each table is read In
// before Out: t1:7, t1:8, t2:7, t2:8. Without tables, one direction is read across all tables
// before the other: all the 7s, then all the 8s.
TEST(Processor, EdgeRangesInOrder) {
  Store s;
  {
    auto tx = s.tx();
    const sql::Thing from = thing("person:1");
    for (const char* ft : {"t1", "t2", "t3"}) {
      for (sql::Dir d : {sql::Dir::In, sql::Dir::Out}) {
        // The id shows the direction in the results: 7 was stored as In, 8 as Out.
        sql::Thing other{ft, sql::Id(d == sql::Dir::In ? 7 : 8)};
        ASSERT_TRUE(tx->set(key::graph::encode(key::graph::make("test", "test", from.tb, from.id, d, other)),
                            kvs::Val{}));
      }
    }
    ASSERT_TRUE(tx->commit());
  }
  Exec e(s);
  struct Case {
    sql::Dir dir;
    sql::Tables what;
    const char* want;
  } cases[] = {
      {sql::Dir::Both, {{"t1"}, {"t2"}}, "t1:7,t1:8,t2:7,t2:8"},
      {sql::Dir::Out, {{"t2"}, {"t1"}}, "t2:8,t1:8"},
      {sql::Dir::In, {{"t3"}}, "t3:7"},
      {sql::Dir::Both, {}, "t1:7,t2:7,t3:7,t1:8,t2:8,t3:8"},
      {sql::Dir::Out, {}, "t1:8,t2:8,t3:8"},
  };
  for (const Case& c : cases) {
    Recorder rec;
    ASSERT_TRUE(processor::gather(rec, e.ctx, e.opt, Iterable{Iterable::Edges{sql::Edges{c.dir, thing("person:1"), c.what}}}));
    std::string got;
    for (Candidate& cand : rec.seen) {
      // The edge records themselves are not stored, only the graph keys; the id comes from the
      // key, so the order can be checked without them.
      auto r = processor::process(std::move(cand), e.opt, *e.tx);
      ASSERT_TRUE(r) << r.error().message();
      got += (got.empty() ? "" : ",") + r->rid->to_string();
    }
    EXPECT_EQ(got, c.want) << c.want;
  }
}

TEST(Processor, RangeBounds) {
  Store s;
  put_records(s, "t", 5);
  Exec e(s);
  struct Case {
    const char* range;
    const char* want;
  } cases[] = {
      {"t:2..=4", "t:2,t:3,t:4"}, {"t:2>..4", "t:3"}, {"t:2>..=2", ""}, {"t:2..2", ""},
      {"t:..2", "t:1"},           {"t:4..", "t:4,t:5"}, {"t:..", "t:1,t:2,t:3,t:4,t:5"},
  };
  for (const Case& c : cases) {
    sql::Thing rid = thing(c.range);
    const auto* r = std::get_if<sql::Box<sql::IdRange>>(&rid.id.v);
    ASSERT_TRUE(r) << c.range;
    for (bool keys_only : {false, true}) {
      Recorder rec;
      ASSERT_TRUE(processor::gather(rec, e.ctx, e.opt, Iterable{Iterable::Range{"t", **r, keys_only}}));
      std::string got;
      for (Candidate& cand : rec.seen) {
        // These are positions in the variant of Candidate, so adding or reordering its kinds
        // changes the numbers expected here.
        EXPECT_EQ(cand.v.index(), keys_only ? 1u : 9u) << c.range;
        auto p = processor::process(std::move(cand), e.opt, *e.tx);
        ASSERT_TRUE(p) << p.error().message();
        const Value& v = std::get<doc::ProcessedRecord::Plain>(p->source).value;
        EXPECT_EQ(v.is_null(), keys_only) << c.range;
        got += (got.empty() ? "" : ",") + p->rid->to_string();
      }
      EXPECT_EQ(got, c.want) << c.range << (keys_only ? " keys only" : "");
    }
  }
}

// Keys-only scans never look at stored values: a damaged record reads as
// NULL there, while every read of its value fails with the decoder's error.
TEST(Processor, KeysOnlyReadsNoValueAndBadBytesFail) {
  Store s;
  put_records(s, "t", 3);
  {
    auto tx = s.tx();
    // Replaces the middle one of the three records, leaving readable neighbours on both sides.
    ASSERT_TRUE(tx->set(key::thing::encode("test", "test", "t", sql::Id(2)), kvs::Val{0xFF, 0x00, 0x13}));
    ASSERT_TRUE(tx->commit());
  }
  Exec e(s);
  Recorder keys;
  ASSERT_TRUE(processor::gather(keys, e.ctx, e.opt, Iterable{Iterable::Table{"t", true}}));
  ASSERT_EQ(keys.seen.size(), 3u);
  for (Candidate& c : keys.seen) EXPECT_TRUE(processor::process(std::move(c), e.opt, *e.tx));

  Recorder pairs;
  ASSERT_TRUE(processor::gather(pairs, e.ctx, e.opt, Iterable{Iterable::Table{"t", false}}));
  // Collecting does not decode values: the damaged pair is handed on like the others, and the
  // error appears only in `process`.
  ASSERT_EQ(pairs.seen.size(), 3u);
  // The scan goes in key order, so index 1 is t:2. The next line reads the same record by its id,
  // which must fail in the same way.
  auto bad_pair = processor::process(std::move(pairs.seen[1]), e.opt, *e.tx);
  auto bad_thing = processor::process(Candidate{Candidate::Thing{thing("t:2")}}, e.opt, *e.tx);
  for (auto* r : {&bad_pair, &bad_thing}) {
    ASSERT_FALSE(*r);
    // The expected text is taken from the decoder, so the test holds however the decoder words its
    // error.
    auto want = eval::value_from_stored(std::vector<std::uint8_t>{0xFF, 0x00, 0x13});
    ASSERT_FALSE(want);
    EXPECT_EQ(r->error().message(), want.error().message());
  }

  // count() over a range is planned keys only; a field read is not.
  for (auto [query, keys_only] : {std::pair{"SELECT count() FROM t:1..3", true},
                                  std::pair{"SELECT n FROM t:1..3", false},
                                  std::pair{"SELECT count() FROM t:1..3 WHERE n", false}}) {
    sql::Statement st = statement(query);
    const auto& sel = *std::get<sql::Statement::Select>(st.v).v;
    auto p = PlanningContext::make(e.ctx, e.opt, sel);
    ASSERT_TRUE(p);
    auto k = p->range_keys_only("t");
    ASSERT_TRUE(k) << k.error().message();
    // A condition on `n` needs the stored value, so count() alone is not enough to plan a scan of
    // keys only.
    EXPECT_EQ(*k, keys_only) << query;
  }
}

// A WHERE tried on the stored bytes drops a record only when its key reads
// too: a key that does not, after keys of the same table that do, fails the
// statement as the record's own read fails it.
TEST(Iterator, WhereOnStoredBytesKeepsKeyErrors) {
  using kvs::Key;
  const Key good = *key::thing::encode("test", "test", "t", sql::Id(3));
  // Everything before the last twelve bytes is kept, so the altered keys still fall within the
  // scan of table t. One key gets other bytes in their place, the other is shortened within them.
  const std::size_t head = good.size() - 12;
  Key bad_index(good.begin(), good.begin() + head);
  for (std::uint8_t b : {0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 4}) bad_index.push_back(b);
  Key cut = good;
  cut.push_back(0x01);
  // Leaves the common head and the first five bytes after it.
  cut.erase(cut.begin() + head + 5, cut.end());
  for (const Key& bad : {bad_index, cut}) {
    Store s;
    put_records(s, "t", 3);
    {
      auto tx = s.tx();
      // The value is readable and does not satisfy n = -1, so a check that looked only at the
      // value would drop the record and hide the bad key.
      ASSERT_TRUE(tx->set(bad, val("{ n: 9 }")));
      ASSERT_TRUE(tx->commit());
    }
    Exec e(s);
    auto want = key::thing::decode(bad);
    // Makes sure the altered key really fails to decode before its error is used as the expected
    // one.
    ASSERT_FALSE(want);
    for (const char* query : {"SELECT * FROM t WHERE n = -1", "SELECT * FROM t WHERE n = -1 PARALLEL"}) {
      // The pipeline's own flow is needed, because echo_flow does not look at the WHERE.
      auto r = run(e, query, {Iterable{Iterable::Table{"t", false}}}, &doc::process);
      ASSERT_FALSE(r) << query;
      EXPECT_EQ(r.error().message(), want.error().message()) << query;
    }
  }
}

// A VERSION reaches every read, so this store refuses them all alike.
TEST(Processor, VersionGoesToEveryRead) {
  Store s;
  put_records(s, "t", 2);
  Exec e(s);
  e.opt.version = 1;
  std::vector<Iterable> targets = {
      Iterable{Iterable::Table{"t", false}},
      Iterable{Iterable::Table{"t", true}},
      Iterable{Iterable::Range{"t", *std::get<sql::Box<sql::IdRange>>(thing("t:1..3").id.v), false}},
      Iterable{Iterable::Range{"t", *std::get<sql::Box<sql::IdRange>>(thing("t:1..3").id.v), true}},
      Iterable{Iterable::Edges{sql::Edges{sql::Dir::Out, thing("t:1"), {}}}},
  };
  for (Iterable& t : targets) {
    // Taken before the target is moved into `gather`, as the messages below still need it.
    const std::string op(t.operation());
    Recorder rec;
    auto r = processor::gather(rec, e.ctx, e.opt, std::move(t));
    ASSERT_FALSE(r) << op;
    EXPECT_EQ(r.error().message(), "The underlying datastore does not support versioned queries") << op;
  }
  // A record id is read in `process` and not while collecting, so this read is checked apart from
  // the targets above.
  auto p = processor::process(Candidate{Candidate::Thing{thing("t:1")}}, e.opt, *e.tx);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "The underlying datastore does not support versioned queries");
}

TEST(Processor, StopsAndCollectorErrors) {
  Store s;
  put_records(s, "t", 5);
  Exec e(s);
  Recorder rec;
  rec.fail_at = 3;
  auto r = processor::gather(rec, e.ctx, e.opt, Iterable{Iterable::Table{"t", false}});
  ASSERT_FALSE(r);
  // The collector's error ends the scan at once: t:4 and t:5 are not handed on.
  EXPECT_EQ(rec.seen.size(), 3u);

  // NONE and NULL values are dropped; a cancelled context hands on nothing.
  Recorder values;
  for (const char* v : {"NONE", "NULL", "false", "0", "''"})
    ASSERT_TRUE(processor::gather(values, e.ctx, e.opt, Iterable{Iterable::Value{val(v)}}));
  // Only NONE and NULL are dropped; false, 0 and the empty string are values like any other.
  EXPECT_EQ(values.seen.size(), 3u);
  // The flag is raised on a child context because e.ctx is used again below, and before the
  // freeze, while the context can still be changed.
  ctx::Context c = ctx::Context::child(e.ctx);
  c.cancellation()->store(true);
  ctx::ContextPtr cancelled = ctx::Context::freeze(std::move(c));
  Recorder none;
  // Cancellation is not an error at this level: `gather` returns success and has simply handed on
  // nothing, so a caller has to look at the context to tell the two apart.
  ASSERT_TRUE(processor::gather(none, cancelled, e.opt, Iterable{Iterable::Value{val("1")}}));
  ASSERT_TRUE(processor::gather(none, cancelled, e.opt, Iterable{Iterable::Table{"t", false}}));
  EXPECT_TRUE(none.seen.empty());

  // In strict mode the catalogue check comes before any read.
  ctx::Options strict = e.opt;
  // Records exist under the namespace 'test', but it was not defined in the catalogue, which only
  // strict mode objects to.
  strict.strict = true;
  for (Iterable t : {Iterable{Iterable::Table{"t", false}}, Iterable{Iterable::Table{"t", true}}}) {
    Recorder rec2;
    auto nf = processor::gather(rec2, e.ctx, strict, std::move(t));
    ASSERT_FALSE(nf);
    EXPECT_EQ(nf.error().message(), "The namespace 'test' does not exist");
    EXPECT_TRUE(rec2.seen.empty());
  }
  // A Defer reads no stored record, yet strict mode still checks the catalogue for it.
  auto defer = processor::process(Candidate{Candidate::Defer{thing("t:1")}}, strict, *e.tx);
  ASSERT_FALSE(defer);
  EXPECT_EQ(defer.error().message(), "The namespace 'test' does not exist");
}

// An index access handing out fixed batches, counting the requests.
class Batches {
 public:
  // An empty batch is the sign that the access is used up. A prepared batch is handed out whole;
  // `size` is only compared with the 50 the loop is expected to ask for.
  template <class B>
  Result<B> next_batch(const ctx::ContextPtr&, kvs::Transaction&, std::uint32_t size) {
    EXPECT_EQ(size, 50u);
    ++requests;
    B out = B::empty();
    if (batches.empty()) return out;
    for (idx::planner::BatchEntry& e : batches.front()) out.add(std::move(e));
    batches.erase(batches.begin());
    return out;
  }
  std::vector<std::vector<idx::planner::BatchEntry>> batches;
  int requests = 0;
};

// Without `value` the hit carries only the id, and the record has to be read from the store.
idx::planner::BatchEntry hit(std::string_view id, const char* value = nullptr) {
  return idx::planner::BatchEntry{std::make_shared<const sql::Thing>(thing(id)), {},
                                  value ? std::make_shared<const Value>(val(value)) : nullptr};
}

// Cancels the context once it has seen `at` candidates.
class Canceller final : public CandidateCollector {
 public:
  // Keeps a share of the flag itself, so the context may be moved and frozen afterwards and still
  // be cancelled from here.
  Canceller(ctx::Context& c, std::size_t at) : flag_(c.cancellation()), at_(at) {}
  Result<void> collect(Candidate) override {
    // Candidates after that one are still accepted and counted, which shows how far the loop runs
    // on.
    if (++seen == at_) flag_->store(true);
    return {};
  }
  std::size_t seen = 0;

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
  std::size_t at_;
};

TEST(Processor, IndexBatches) {
  Store s;
  // Only t:1 is stored, so the value of t:2 can come only from its hit, and t:9 has none anywhere.
  put_records(s, "t", 1);
  Exec e(s);
  // Batches are removed as they are handed out, so each block below needs a new set.
  auto three = [] {
    Batches b;
    b.batches.push_back({hit("t:1"), hit("t:2", "{ cached: true }")});
    b.batches.push_back({hit("t:9")});
    return b;
  };
  {
    Batches b = three();
    Recorder rec;
    ASSERT_TRUE(processor::index_loop(rec, e.ctx, *e.tx, b));
    // Two requests bring hits and the third brings the empty batch that ends the loop.
    EXPECT_EQ(b.requests, 3);
    ASSERT_EQ(rec.seen.size(), 3u);
    std::vector<std::string> got;
    for (Candidate& c : rec.seen) {
      auto p = processor::process(std::move(c), e.opt, *e.tx);
      ASSERT_TRUE(p) << p.error().message();
      got.push_back(text(std::get<doc::ProcessedRecord::Plain>(p->source).value));
    }
    // Read from the store, carried by the hit, gone from the store.
    EXPECT_EQ(got, (std::vector<std::string>{"{ id: t:1, n: 1 }", "{ cached: true }", "NONE"}));
  }
  {
    // Cancelled on the first entry: the batch is finished, no next one.
    ctx::Context c = ctx::Context::child(e.ctx);
    Canceller stop(c, 1);
    ctx::ContextPtr cp = ctx::Context::freeze(std::move(c));
    Batches b = three();
    ASSERT_TRUE(processor::index_loop(stop, cp, *e.tx, b));
    // The flag is looked at between batches and not between entries: both hits of the first batch
    // arrive, and the second batch is not requested.
    EXPECT_EQ(stop.seen, 2u);
    EXPECT_EQ(b.requests, 1);
  }
  {
    Batches b = three();
    Recorder rec;
    rec.fail_at = 1;
    // Unlike a cancellation, a collector's error stops in the middle of a batch, so t:2 is not
    // handed on.
    EXPECT_FALSE(processor::index_loop(rec, e.ctx, *e.tx, b));
    EXPECT_EQ(rec.seen.size(), 1u);
  }
}

TEST(Processor, CandidateRecords) {
  Store s;
  put_records(s, "t", 1);
  Exec e(s);
  auto y = processor::process(Candidate{Candidate::Yield{"t"}}, e.opt, *e.tx);
  ASSERT_TRUE(y);
  EXPECT_EQ(y->generate, std::optional<std::string>("t"));
  // No id exists yet at this point; the record carries only the table for which one is to be made.
  EXPECT_FALSE(y->rid);
  auto m = processor::process(Candidate{Candidate::Mergeable{thing("t:1"), val("{ a: 1 }")}}, e.opt, *e.tx);
  ASSERT_TRUE(m);
  const auto& mg = std::get<doc::ProcessedRecord::Mergeable>(m->source);
  // t:1 is in the store, so NONE here proves that it was not read.
  EXPECT_TRUE(mg.value.is_none()) << "nothing is read for a mergeable";
  EXPECT_EQ(text(*mg.data), "{ a: 1 }");
  auto rel = processor::process(Candidate{Candidate::Relatable{thing("a:1"), thing("t:1"), thing("b:1"), std::nullopt}},
                                e.opt, *e.tx);
  ASSERT_TRUE(rel);
  // The value read is that of the edge, the middle id; a:1 and b:1 are not stored and are not
  // needed for it.
  EXPECT_EQ(text(std::get<doc::ProcessedRecord::Relatable>(rel->source).value), "{ id: t:1, n: 1 }");
  ctx::Options no_ns = e.opt;
  no_ns.ns = nullptr;
  auto th = processor::process(Candidate{Candidate::Thing{thing("t:1")}}, no_ns, *e.tx);
  ASSERT_FALSE(th);
  EXPECT_EQ(th.error().message(), "Specify a namespace to use");
  // A plain value involves no key, so it works without a namespace where the record id above
  // fails.
  EXPECT_TRUE(processor::process(Candidate{Candidate::Value{val("1")}}, no_ns, *e.tx));
}

}  // namespace
}  // namespace engine::dbs::iter
