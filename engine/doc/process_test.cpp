/*
 * These tests drive the record pipeline one record at a time, over a real store but with
 * evaluation played by a script. A test stores its starting records with put(), builds a Pass over
 * one watched transaction, hands a statement and a record to process(), then commits and reads the
 * store again. The text process() returns shows the value or the error, the watcher's list shows
 * how save points were taken and given up, and the committed records show which writes survived.
 * The purge tests also read the statements that the scripted evaluator was asked to run. Nothing
 * is shared between cases, as each builds its own store.
 */
#include "engine/doc/process.h"

#include "engine/doc/doc_test_env.h"
#include "engine/sql/payload.h"

namespace engine::doc {
namespace {

using namespace fixture;

// `fn::probe()` answers the next outcome of a script (the last one once
// the script runs out); the statements evaluation sends up are written
// down with the permission switch they ran under.
class ScriptedEvaluator final : public ctx::Evaluator {
 public:
  // Must hold at least one answer: function() subtracts one from its size, which would wrap around
  // on an empty script.
  std::vector<Result<Value>> script{Value()};
  std::size_t calls = 0;
  std::vector<std::string> statements;

  // Only writes the statement down and answers a default value, so whatever the statement would
  // have changed stays as it is in the store.
  Result<Value> subquery(const sql::Subquery& s, const ctx::ContextPtr&, const ctx::Options& opt,
                         const Doc*) override {
    statements.push_back(Value(sql::Subquery(s)).to_string() + (opt.perms ? " (perms)" : " (no perms)"));
    return Value();
  }
  Result<Value> block(const sql::Block&, const ctx::ContextPtr&, const ctx::Options&, const Doc*) override {
    // Fails instead of answering a value, so that a test which reaches a block by accident shows
    // it in its result.
    return fail(err::unreachable("no blocks here"));
  }
  Result<Value> function(const sql::Function&, const ctx::ContextPtr&, const ctx::Options&, const Doc*) override {
    // The index stops at the last answer. With two answers the calls read 0, 1, 1 and so on; with
    // one, a second attempt gets the same answer as the first.
    return script[std::min(calls++, script.size() - 1)];
  }
};

// One statement over a watched transaction; `ops` lists the save-point
// operations (or, with `all`, every operation) that reached the store.
struct Pass {
  std::shared_ptr<ScriptedEvaluator> ev = std::make_shared<ScriptedEvaluator>();
  // Shared with the watcher, which keeps its own pointer to the string and so doesn't depend on
  // this object's address.
  std::shared_ptr<std::string> ops = std::make_shared<std::string>();
  std::shared_ptr<kvs::Transaction> tx;
  ctx::ContextPtr ctx;
  ctx::Options opt{.fast_paths = ctx::FastPaths::all()};

  // With `all` the watcher lists operations under their own names too, which lets a test prove
  // that nothing reached the store. `tweak` gets the context while it can still be changed.
  explicit Pass(Store& s, bool all = false, const std::function<void(ctx::Context&)>& tweak = {}) {
    tx = s.watched_tx([ops = ops, all](std::string_view op) -> Result<void> {
      // Operations other than the three save-point ones map to an empty string, which the next
      // step drops, unless `all` is set.
      std::string_view shown = op == "new_save_point"           ? "set"
                               : op == "rollback_to_save_point"  ? "rollback"
                               : op == "release_last_save_point" ? "release"
                               : all                             ? op
                                                                 : "";
      if (!shown.empty()) *ops += (ops->empty() ? "" : " ") + std::string(shown);
      // Success for every operation: the watcher takes notes and makes nothing fail.
      return {};
    });
    ctx::Context c = ctx::Context::background();
    c.set_transaction(tx);
    c.set_evaluator(ev);
    // Has to come before the freeze, and after the defaults so that a test can override them.
    if (tweak) tweak(c);
    ctx = ctx::Context::freeze(std::move(c));
    ctx::Session session;
    session.ns = "test";
    session.db = "test";
    // Replaces the whole of `opt`, so a test that wants another switch has to set it after
    // construction, as the permission test does.
    opt = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, session);
  }

  // The record `id` of the statement, handed over as `handed`.
  std::string process(std::string_view text, std::string_view id, std::string_view handed = "NONE") {
    return process(text, ProcessedRecord{std::make_shared<const sql::Thing>(thing(id)), nullptr, std::nullopt,
                                         ProcessedRecord::Plain{val(handed)}});
  }
  // Folds value and error into one text, so a table of cases can compare both alike. The statement
  // is a named local because ref() only refers to it, and it has to live until the pipeline
  // returns.
  std::string process(std::string_view text, ProcessedRecord rec) {
    sql::Statement stm = statement(text);
    auto out = doc::process(ctx, opt, ref(stm), std::move(rec)).out;
    return out ? out->to_string() : out.error().message();
  }

  // Kept apart from process() so that a test can run more steps, or look at the operations, while
  // the transaction is still open.
  std::string commit() {
    auto c = tx->commit();
    return c ? "ok" : c.error().message();
  }
};

// Writes the value straight under its record key and commits it in a transaction of its own. The
// pipeline isn't involved, so no graph keys are written and a record may be stored in a shape a
// statement would not produce. Returns void because the ASSERT macros need that.
void put(Store& s, std::string_view id, std::string_view value) {
  auto t = s.tx();
  sql::Thing rid = thing(id);
  ASSERT_TRUE(t->set(key::thing::encode("test", "test", rid.tb, rid.id), val(value)));
  ASSERT_TRUE(t->commit());
}

std::string stored(Store& s, std::string_view id) {
  Value v = s.record(id);
  return v.to_string();
}

// Parses an expected object and prints it again, so that it is compared in the printer's own
// layout. Error messages and NONE don't start with a brace and pass through unchanged.
std::string shown(std::string_view v) { return v.starts_with("{") ? val(v).to_string() : std::string(v); }

// The text of err::Ignore. It appears for every skipped record, whether a WHERE clause, a
// permission, a missing record or a DELETE without output caused the skip.
constexpr std::string_view kIgnore = "Conditional clause is not truthy";

// `stored` and `handed` are separate so that a case can play a record written after the iterator
// looked: stored holds a value while handed says NONE.
TEST(Process, EachStatementsFlowOnAStoredOrMissingRecord) {
  struct Case {
    std::string_view stm;
    std::string_view stored;  // t:1, f:1 or edge:1 before; NONE: missing
    std::string_view handed;  // what the iterator read
    std::string_view out;
    std::string_view after;  // the record once committed
  };
  // Records are handed over as Plain here, without the row an INSERT would have built. That is why
  // INSERT INTO t { a: 1 } gives { id: t:1 } with no `a`, while ON DUPLICATE KEY UPDATE b = 3
  // still adds its `b` to the stored record.
  const Case cases[] = {
      {"SELECT * FROM t:1", "{ a: 1, id: t:1 }", "{ a: 1, id: t:1 }", "{ a: 1, id: t:1 }", "{ a: 1, id: t:1 }"},
      {"SELECT * FROM t:1 WHERE a = 2", "{ a: 1, id: t:1 }", "{ a: 1, id: t:1 }", kIgnore, "{ a: 1, id: t:1 }"},
      {"SELECT * FROM t:1", "NONE", "NONE", kIgnore, "NONE"},
      {"CREATE t:1 SET a = 1", "NONE", "NONE", "{ a: 1, id: t:1 }", "{ a: 1, id: t:1 }"},
      {"CREATE t:1 SET a = 2", "{ a: 1, id: t:1 }", "NONE", "Database record `t:1` already exists",
       "{ a: 1, id: t:1 }"},
      {"UPDATE t:1 SET a = 2", "NONE", "NONE", kIgnore, "NONE"},
      {"UPDATE t:1 SET a = 2", "{ a: 1, id: t:1 }", "{ a: 1, id: t:1 }", "{ a: 2, id: t:1 }", "{ a: 2, id: t:1 }"},
      {"UPDATE t:1 SET a = 2 WHERE a = 5", "{ a: 1, id: t:1 }", "{ a: 1, id: t:1 }", kIgnore, "{ a: 1, id: t:1 }"},
      // The create way has no WHERE.
      {"UPSERT t:1 SET a = 1 WHERE false", "NONE", "NONE", "{ a: 1, id: t:1 }", "{ a: 1, id: t:1 }"},
      {"UPSERT t:1 SET b = 2 WHERE false", "{ a: 1, id: t:1 }", "{ a: 1, id: t:1 }", kIgnore, "{ a: 1, id: t:1 }"},
      {"UPSERT t:1 SET b = 2", "{ a: 1, id: t:1 }", "{ a: 1, id: t:1 }", "{ a: 1, b: 2, id: t:1 }",
       "{ a: 1, b: 2, id: t:1 }"},
      // Stored after the iterator read it: the create way finds it and the
      // second attempt takes the update way.
      {"UPSERT t:1 SET b = 2", "{ a: 1, id: t:1 }", "NONE", "{ a: 1, b: 2, id: t:1 }", "{ a: 1, b: 2, id: t:1 }"},
      {"UPSERT t:1 CONTENT { b: 2 }", "{ a: 1, id: t:1 }", "NONE", "{ b: 2, id: t:1 }", "{ b: 2, id: t:1 }"},
      // A field error of the create way retries a merging UPSERT only.
      {"UPSERT f:1 SET x = 1", "{ id: f:1, n: 1 }", "NONE", "{ id: f:1, n: 1, x: 1 }", "{ id: f:1, n: 1, x: 1 }"},
      {"UPSERT f:1 CONTENT { x: 1 }", "{ id: f:1, n: 1 }", "NONE",
       "Found NONE for field `n`, with record `f:1`, but expected a int", "{ id: f:1, n: 1 }"},
      {"UPSERT f:1 SET x = 1 WHERE true", "{ id: f:1, n: 1 }", "NONE",
       "Found NONE for field `n`, with record `f:1`, but expected a int", "{ id: f:1, n: 1 }"},
      {"UPSERT f:2 SET x = 1", "NONE", "NONE", "Found NONE for field `n`, with record `f:2`, but expected a int",
       "NONE"},
      // UPSERT checks the table type on both ways, UPDATE not at all.
      {"UPSERT edge:1 SET a = 1", "NONE", "NONE",
       "Found record: `edge:1` which is not a relation, but expected a  RELATION", "NONE"},
      {"UPSERT edge:1 SET a = 1", "{ a: 0, id: edge:1 }", "{ a: 0, id: edge:1 }",
       "Found record: `edge:1` which is not a relation, but expected a  RELATION", "{ a: 0, id: edge:1 }"},
      {"UPDATE edge:1 SET a = 1", "{ a: 0, id: edge:1 }", "{ a: 0, id: edge:1 }", "{ a: 1, id: edge:1 }",
       "{ a: 1, id: edge:1 }"},
      {"DELETE t:1", "{ a: 1, id: t:1 }", "{ a: 1, id: t:1 }", kIgnore, "NONE"},
      {"DELETE t:1 RETURN BEFORE", "{ a: 1, id: t:1 }", "{ a: 1, id: t:1 }", "{ a: 1, id: t:1 }", "NONE"},
      {"DELETE t:1 WHERE a = 5", "{ a: 1, id: t:1 }", "{ a: 1, id: t:1 }", kIgnore, "{ a: 1, id: t:1 }"},
      {"DELETE t:1", "NONE", "NONE", kIgnore, "NONE"},
      {"RELATE a:1->t->b:1", "NONE", "NONE", "{ id: t:1 }", "{ id: t:1 }"},
      {"INSERT INTO t { a: 1 }", "NONE", "NONE", "{ id: t:1 }", "{ id: t:1 }"},
      // A taken key: refused, skipped with IGNORE, updated by ON DUPLICATE KEY UPDATE.
      {"INSERT INTO t { a: 2 }", "{ a: 1, id: t:1 }", "NONE", "Database record `t:1` already exists",
       "{ a: 1, id: t:1 }"},
      {"INSERT IGNORE INTO t { a: 2 }", "{ a: 1, id: t:1 }", "NONE", kIgnore, "{ a: 1, id: t:1 }"},
      {"INSERT INTO t { a: 2 } ON DUPLICATE KEY UPDATE b = 3", "{ a: 1, id: t:1 }", "NONE",
       "{ a: 1, b: 3, id: t:1 }", "{ a: 1, b: 3, id: t:1 }"},
  };
  for (const Case& c : cases) {
    Store s;
    s.define("DEFINE TABLE t; DEFINE TABLE edge TYPE RELATION; DEFINE TABLE f; DEFINE FIELD n ON f TYPE int;");
    // The record is found from the statement's text, and t:1 is the fallback. The INSERT cases
    // name no id and RELATE names only its ends, so they all land on t:1.
    sql::Thing rid = thing(c.stm.find("f:2") != std::string_view::npos ? "f:2"
                           : c.stm.find("f:1") != std::string_view::npos ? "f:1"
                           : c.stm.find("edge:1") != std::string_view::npos ? "edge:1"
                                                                            : "t:1");
    std::string id = Value(rid).to_string();
    // NONE has to leave the key absent. Writing it as a value would make the key taken, and the
    // create way would then fail.
    if (c.stored != "NONE") put(s, id, c.stored);
    Pass r(s);
    EXPECT_EQ(r.process(c.stm, id, c.handed), shown(c.out)) << c.stm << " on " << c.stored;
    // Commits after an error as well, so that `after` would expose any write a refused statement
    // left in the transaction.
    EXPECT_EQ(r.commit(), "ok");
    EXPECT_EQ(stored(s, id), shown(c.after)) << c.stm << " on " << c.stored;
  }
}

// The update permission is asked of the record as stored and again of the
// record as changed; failing either leaves the record as it was.
TEST(Process, UpdateAsksTheTablePermissionBeforeAndAfterItsChanges) {
  struct Case {
    std::string_view stm;
    std::string_view stored;
    std::string_view out;
  };
  // The limit is a < 5. Changing 1 to 2 passes both times; 1 to 9 fails on the changed record; 7
  // to 1 fails on the stored one, although the result alone would be allowed. UPSERT on an
  // existing record follows the same rule.
  const Case cases[] = {
      {"UPDATE p:1 SET a = 2", "{ a: 1, id: p:1 }", "{ a: 2, id: p:1 }"},
      {"UPDATE p:1 SET a = 9", "{ a: 1, id: p:1 }", kIgnore},
      {"UPDATE p:1 SET a = 1", "{ a: 7, id: p:1 }", kIgnore},
      {"UPSERT p:1 SET a = 9", "{ a: 1, id: p:1 }", kIgnore},
  };
  for (const Case& c : cases) {
    Store s;
    s.define("DEFINE TABLE p PERMISSIONS FOR select, create, delete FULL FOR update WHERE a < 5;");
    put(s, "p:1", c.stored);
    Pass r(s);
    r.opt.auth_enabled = true;
    EXPECT_EQ(r.process(c.stm, "p:1", c.stored), shown(c.out)) << c.stm << " on " << c.stored;
    EXPECT_EQ(r.commit(), "ok");
    // A refused change must leave the stored text, and an accepted one must store exactly what the
    // statement returned.
    EXPECT_EQ(stored(s, "p:1"), shown(c.out == kIgnore ? c.stored : c.out)) << c.stm << " on " << c.stored;
  }
}

// Both statements parse, but neither has a way through the record pipeline. The checks look for
// the start and the middle of the message only, leaving the rest of its wording free.
TEST(Process, StatementsWithoutAFlowAreRefused) {
  Store s;
  Pass r(s);
  for (std::string_view text : {"LIVE SELECT * FROM t", "SHOW CHANGES FOR TABLE t SINCE 1"}) {
    std::string got = r.process(text, "t:1");
    EXPECT_TRUE(got.starts_with("The database encountered unreachable logic: ")) << got;
    EXPECT_NE(got.find("Unexpected statement type: "), std::string::npos) << got;
  }
}

// fn::probe() in the RETURN clause runs after the record is stored, so
// what it answers decides the fate of the writes already made.
TEST(Process, SavePointsAndRetries) {
  // Makes the answer that asks for a second attempt against record `id`, as a failed create does
  // when it meets a record that already exists.
  auto retry = [](std::string_view id) -> Result<Value> {
    return fail(err::RetryWithId(sql::payload(thing(id))));
  };
  struct Case {
    std::string_view stm;
    std::vector<Result<Value>> script;
    std::string_view out;  // "" : any value
    std::string_view t1, t2, t3;
    std::string_view ops;
  };
  // Stored before every case with a = 0, so a = 1 afterwards can only come from an attempt that
  // was redirected to t:2.
  const std::string_view t2 = "{ a: 0, id: t:2 }";
  // There are at most two attempts. With the single answer retry("t:2"), the second attempt hears
  // the same request again, and the pipeline gives up with an internal error after rolling back
  // both. A retry on t:3, which doesn't exist, creates it.
  const Case cases[] = {
      {"UPSERT t:1 SET a = 1 RETURN VALUE fn::probe()", {Value(7)}, "7", "{ a: 1, id: t:1 }", t2, "NONE",
       "set release"},
      // The first attempt's t:1 is rolled back; t:2 is updated in its place.
      {"UPSERT t:1 SET a = 1 RETURN VALUE fn::probe()", {retry("t:2"), Value(7)}, "7", "NONE",
       "{ a: 1, id: t:2 }", "NONE", "set rollback set release"},
      {"UPSERT t:1 SET a = 1 RETURN VALUE fn::probe()", {retry("t:3"), Value(7)}, "7", "NONE", t2,
       "{ a: 1, id: t:3 }", "set rollback set release"},
      {"UPSERT t:1 SET a = 1 RETURN VALUE fn::probe()", {retry("t:2")}, "Internal error", "NONE", t2, "NONE",
       "set rollback set rollback"},
      {"UPSERT t:1 SET a = 1 RETURN VALUE fn::probe()", {fail(err::Thrown(std::string("boom")))},
       "An error occurred: boom", "NONE", t2, "NONE", "set rollback"},
      // A skipped record keeps its writes and gives up its save point.
      {"UPSERT t:1 SET a = 1 RETURN VALUE fn::probe()", {fail(err::Ignore())}, kIgnore, "{ a: 1, id: t:1 }", t2,
       "NONE", "set release"},
      // CREATE takes no save point: its first attempt stays, and the
      // second, on t:2, finds it stored.
      {"CREATE t:1 SET a = 1 RETURN VALUE fn::probe()", {retry("t:2"), Value(7)},
       "Database record `t:2` already exists", "{ a: 1, id: t:1 }", t2, "NONE", ""},
  };
  for (const Case& c : cases) {
    Store s;
    s.define("DEFINE TABLE t;");
    put(s, "t:2", t2);
    Pass r(s);
    r.ev->script = c.script;
    std::string got = r.process(c.stm, "t:1");
    if (c.out == "Internal error") {
      EXPECT_TRUE(got.starts_with("The database encountered unreachable logic: ") && got.ends_with("Internal error"))
          << got;
    } else {
      EXPECT_EQ(got, c.out) << c.stm;
    }
    // An exact match of the order matters: a rollback has to come before the next set, or the
    // second attempt would run on top of the first one's writes.
    EXPECT_EQ(*r.ops, c.ops) << got;
    EXPECT_EQ(r.commit(), "ok");
    EXPECT_EQ(stored(s, "t:1"), shown(c.t1)) << got;
    EXPECT_EQ(stored(s, "t:2"), shown(c.t2)) << got;
    EXPECT_EQ(stored(s, "t:3"), shown(c.t3)) << got;
  }
}

// A unique index value held by another record: the create way retries
// against that record only where the statement named no id of its own.
TEST(Process, AnIndexClashRetriesWhereNoIdWasNamed) {
  auto shared = [](std::string_view v) { return std::make_shared<const Value>(val(v)); };
  auto named = [](std::string_view id, ProcessedRecord::Plain p) {
    return ProcessedRecord{std::make_shared<const sql::Thing>(thing(id)), nullptr, std::nullopt, std::move(p)};
  };
  struct Case {
    std::string_view label;
    ProcessedRecord rec;
    std::string_view out;
    std::string_view t2;
  };
  // The message for the clash scripted below when no retry follows. Its index name, value and
  // record come from the arguments given to err::IndexExists.
  const std::string_view clash = "Database index `uniq` already contains 1, with record `t:2`";
  const std::string_view edge = "{ __: true, id: t:2, in: a:1, out: b:1 }";
  // Whether an id was named is read from the record, not from the statement. A bare table, an
  // insert row whose id is missing or NULL, and a relation without a row of its own count as
  // unnamed; a Plain record with an id and a row with id: 1 count as named.
  Case cases[] = {
      {"table target", ProcessedRecord{nullptr, nullptr, "t", ProcessedRecord::Plain{}}, "7", "{ a: 1, id: t:2 }"},
      {"named id", named("t:1", {}), clash, "{ a: 0, id: t:2 }"},
      {"insert without id",
       ProcessedRecord{std::make_shared<const sql::Thing>(thing("t:1")), nullptr, std::nullopt,
                       ProcessedRecord::Mergeable{Value(), shared("{ a: 1 }")}},
       "7", "{ a: 1, id: t:2 }"},
      {"insert with NULL id",
       ProcessedRecord{std::make_shared<const sql::Thing>(thing("t:1")), nullptr, std::nullopt,
                       ProcessedRecord::Mergeable{Value(), shared("{ id: NULL }")}},
       "7", "{ a: 1, id: t:2 }"},
      {"insert with id",
       ProcessedRecord{std::make_shared<const sql::Thing>(thing("t:1")), nullptr, std::nullopt,
                       ProcessedRecord::Mergeable{Value(), shared("{ id: 1 }")}},
       clash, "{ a: 0, id: t:2 }"},
      {"relation",
       ProcessedRecord{std::make_shared<const sql::Thing>(thing("t:1")), nullptr, std::nullopt,
                       ProcessedRecord::Relatable{thing("a:1"), Value(), thing("b:1"), nullptr}},
       "7", "{ __: true, a: 1, id: t:2, in: a:1, out: b:1 }"},
  };
  // Not const, because each case's record is moved into the pipeline and used once.
  for (Case& c : cases) {
    Store s;
    s.define("DEFINE TABLE t;");
    // The relation case needs an edge with the same ends, a:1 and b:1: a retry on an edge with
    // other ends would be refused by reset_record_data().
    put(s, "t:2", c.label == "relation" ? edge : "{ a: 0, id: t:2 }");
    Pass r(s);
    // No index is defined. The first attempt writes its record and then meets this scripted clash
    // in RETURN; a second attempt, if there is one, reads 7 and changes `a` of t:2 from 0 to 1.
    r.ev->script = {fail(err::IndexExists(sql::payload(thing("t:2")), std::string("uniq"), std::string("1"))),
                    Value(7)};
    EXPECT_EQ(r.process("UPSERT t SET a = 1 RETURN VALUE fn::probe()", std::move(c.rec)), c.out) << c.label;
    EXPECT_EQ(r.commit(), "ok");
    EXPECT_EQ(stored(s, "t:2"), shown(c.t2)) << c.label;
  }
}

// A save point left behind by a skipped record would be the one a later
// rollback undoes, leaving the writes of whoever set the one beneath.
TEST(Process, ASkippedRecordLeavesNoSavePointBehind) {
  Store s;
  s.define("DEFINE TABLE t;");
  put(s, "t:1", "{ a: 1, id: t:1 }");
  Pass r(s);
  // Stands for an outer statement's save point, with the write of t:x made under it.
  ASSERT_TRUE(r.tx->save_point(base::PointOp::Set));
  ASSERT_TRUE(r.tx->set(key::thing::encode("test", "test", "t", sql::Id(std::string("x"))), val("{ id: t:x }")));
  EXPECT_EQ(r.process("UPSERT t:1 SET b = 1 WHERE false", "t:1", "{ a: 1, id: t:1 }"), kIgnore);
  // Has to reach the outer save point and take t:x with it. If the skipped UPSERT had left its own
  // behind, only that one would be undone and t:x would be committed.
  ASSERT_TRUE(r.tx->save_point(base::PointOp::Rollback));
  EXPECT_EQ(r.commit(), "ok");
  EXPECT_EQ(stored(s, "t:x"), "NONE");
}

TEST(Process, ADoneContextSkipsTheRecordUntouched) {
  // Two ways for a context to be done: cancelled by its flag, or past a deadline of zero seconds
  // that has run out by the time the record arrives.
  const std::function<void(ctx::Context&)> ends[] = {
      [](ctx::Context& c) { c.cancellation()->store(true); },
      [](ctx::Context& c) { ASSERT_TRUE(c.add_timeout(base::time::Duration::from_secs(0))); },
  };
  for (const auto& end : ends) {
    Store s;
    // Lists every operation, so the empty list below means that not even a read or a save point
    // was made.
    Pass r(s, true, end);
    EXPECT_EQ(r.process("UPSERT t:1 SET a = 1", "t:1"), kIgnore);
    EXPECT_EQ(r.process("CREATE t:1 SET a = 1", "t:1"), kIgnore);
    EXPECT_EQ(*r.ops, "");
  }
}

// Obvious fault: the entry was to read any stored bytes as a record.
TEST(Process, UndecodableStoredBytesEndTheRecord) {
  Store s;
  s.define("DEFINE TABLE t;");
  const kvs::Val junk = {0xff, 0x13, 0x37};
  {
    auto t = s.tx();
    ASSERT_TRUE(t->set(key::thing::encode("test", "test", "t", sql::Id(std::int64_t{1})), kvs::Val(junk)));
    ASSERT_TRUE(t->commit());
  }
  auto decoded = eval::value_from_stored(junk);
  // Makes sure the bytes really can't be decoded; otherwise the comparison below would have no
  // error to expect.
  ASSERT_FALSE(decoded);
  Pass r(s);
  // The create way finds the key taken and the retry reads it back.
  EXPECT_EQ(r.process("UPSERT t:1 SET a = 1", "t:1"), decoded.error().message());
  // Only the first attempt took a save point. The second fails while reading the record, before it
  // sets one.
  EXPECT_EQ(*r.ops, "set rollback");
}

// Reads in a fresh transaction, so it sees only what was committed. A failed read is reported and
// then counts as absent.
bool has(Store& s, const key::graph::Graph& k) {
  auto t = s.tx(false);
  auto got = t->get(key::graph::encode(k));
  EXPECT_TRUE(got) << got.error().message();
  return got && got->has_value();
}

TEST(Purge, ADeletedEdgeTakesItsGraphKeysAlong) {
  Store s;
  s.define("DEFINE TABLE a; DEFINE TABLE b; DEFINE TABLE e TYPE RELATION;");
  const std::string_view edge = "{ __: true, id: e:1, in: a:1, out: b:1 }";
  put(s, "a:1", "{ id: a:1 }");
  put(s, "b:1", "{ id: b:1 }");
  put(s, "e:1", edge);
  const sql::Thing a = thing("a:1"), b = thing("b:1"), e = thing("e:1"), other = thing("e:2");
  // The four keys of one edge: one at each end record pointing to the edge, and two at the edge
  // pointing to its ends. purge() has to delete the same four.
  const key::graph::Graph keys[] = {
      key::graph::make("test", "test", "a", a.id, sql::Dir::Out, e),
      key::graph::make("test", "test", "e", e.id, sql::Dir::In, a),
      key::graph::make("test", "test", "e", e.id, sql::Dir::Out, b),
      key::graph::make("test", "test", "b", b.id, sql::Dir::In, e),
  };
  // Belongs to another edge, e:2, that also leaves a:1. It has to survive, which shows that
  // purge() deletes exact keys and not all the edges of a:1.
  const key::graph::Graph kept = key::graph::make("test", "test", "a", a.id, sql::Dir::Out, other);
  {
    auto t = s.tx();
    // The edge was stored with put(), so its graph keys have to be written by hand.
    for (const auto& k : keys) ASSERT_TRUE(t->set(key::graph::encode(k), kvs::Val{}));
    ASSERT_TRUE(t->set(key::graph::encode(kept), kvs::Val{}));
    ASSERT_TRUE(t->commit());
  }
  Pass r(s);
  // The edge is handed over in full because purge() reads the marker and both ends from the
  // document's initial value.
  EXPECT_EQ(r.process("DELETE e:1", "e:1", edge), kIgnore);
  EXPECT_EQ(r.commit(), "ok");
  EXPECT_EQ(stored(s, "e:1"), "NONE");
  for (const auto& k : keys) EXPECT_FALSE(has(s, k));
  EXPECT_TRUE(has(s, kept));
  EXPECT_EQ(stored(s, "a:1"), "{ id: a:1 }");
  // Edges hanging from the edge go as well.
  EXPECT_EQ(r.ev->statements, std::vector<std::string>{"(DELETE e:1<->?) (no perms)"});
}

// Obvious fault: the edges' DELETE ran under the requester's permissions,
// so an edge it may not delete outlived its end.
TEST(Purge, ADeletedRecordsEdgesGoWhateverTheirPermissions) {
  // None of these counts as an edge: the first has no marker, the second has a string where a
  // boolean true is needed, and the third lacks `out`. The DELETE for hanging edges must be sent
  // for all three.
  for (std::string_view record : {"{ id: a:1 }", "{ __: 'yes', id: a:1, in: b:1, out: c:1 }",
                                  "{ __: true, id: a:1, in: b:1 }"}) {
    Store s;
    s.define("DEFINE TABLE a;");
    put(s, "a:1", record);
    Pass r(s);
    EXPECT_EQ(r.process("DELETE a:1", "a:1", record), kIgnore);
    EXPECT_EQ(r.commit(), "ok");
    EXPECT_EQ(stored(s, "a:1"), "NONE") << record;
    EXPECT_EQ(r.ev->statements, std::vector<std::string>{"(DELETE a:1<->?) (no perms)"}) << record;
  }
}

}  // namespace
}  // namespace engine::doc
