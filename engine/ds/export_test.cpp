/*
 * Checks the export both end to end and in its parts. For whole databases, export_db asks a
 * started datastore for a job over a small bounded channel and hands it to run, where a second
 * thread drains the channel while the job writes; the result and the received chunks come back as
 * Exported. store_definition puts catalogue entries in place for such exports. Record rendering,
 * versioned batches and timestamps are tested by direct calls, and the batch test writes and
 * drains on one thread, so it has to drop the sender before it reads.
 */
#include "engine/ds/export.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/ds/ds_test_env.h"
#include "engine/key/catalogue.h"
#include "engine/key/thing.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/kvs/api.h"
#include "engine/rev/stored.h"
#include "engine/sql/statement/auth.h"
#include "engine/syn/expr.h"

namespace engine::ds {
namespace {

using fixture::Engine;
using fixture::Lines;

// The result and the received chunks are kept apart, so a failed export still shows what was sent
// before its error.
struct Exported {
  Result<void> result;
  std::vector<std::string> chunks;  // each as sent, its line feed included
  std::string text() const {
    std::string s;
    for (const auto& c : chunks) s += c;
    return s;
  }
};

// Runs the job while another thread drains the channel, as a client would.
Exported run(ExportJob job, ExportReceiver rx) {
  Exported e;
  // Started before the job runs: a full channel makes the sender wait, and without a reader run
  // would not return.
  std::thread reader([&] {
    for (;;) {
      // Fails once the channel is drained and the sender gone. The job drops its sender at the end
      // of run, after an error too, so this thread ends.
      auto c = rx.recv();
      if (!c) return;
      e.chunks.emplace_back(c->begin(), c->end());
    }
  });
  e.result = job.run();
  // The chunks belong to the reader thread until this join; afterwards they can be read without a
  // lock.
  reader.join();
  return e;
}

Exported export_db(Engine& e, ExportConfig config = {}) {
  // Room for four chunks, fewer than the six of an empty database, so an export through here
  // cannot complete without the reader working alongside.
  auto [tx, rx] = base::channel::bounded<ExportChunk>(4);
  auto job = e.ds->export_with_config(e.session, std::move(tx), std::move(config));
  EXPECT_TRUE(job) << job.error().message();
  if (!job) return {};
  return run(std::move(*job), std::move(rx));
}

// Six lines: rule, title, rule, blank, OPTION IMPORT; and blank. It is the start of each
// successful export and the whole of it when nothing else is stored or selected.
const std::string kOption =
    "-- ------------------------------\n-- OPTION\n-- ------------------------------\n\nOPTION IMPORT;\n\n";

// A definition built from its DEFINE text and written straight into the
// catalogue, whatever the statement itself does when it runs.
void store_definition(Engine& e, const std::string& text) {
  auto q = syn::parse(text);
  ASSERT_TRUE(q) << text << ": " << q.error().message();
  // Looks at the first statement alone; a text that starts with something other than a DEFINE
  // stops at the assertion below.
  const auto* d = std::get_if<sql::Statement::Define>(&q->statements.at(0).v);
  ASSERT_NE(d, nullptr) << text;
  auto tx = e.ds->transaction(kvs::TransactionType::Write, kvs::LockType::Optimistic);
  ASSERT_TRUE(tx);
  // The visitor picks the catalogue key that belongs to the definition's kind. Namespace and
  // database are fixed to "test", as in the session of Engine. A kind without a branch gives an
  // error, so a new one needs its key added here.
  Result<void> w = std::visit(
      [&](const auto& k) -> Result<void> {
        using K = std::decay_t<decltype(k)>;
        using S = sql::DefineStatement;
        if constexpr (std::is_same_v<K, S::Param>) return (*tx)->set(key::database::pa::encode("test", "test", k.v.name), k.v);
        else if constexpr (std::is_same_v<K, S::Function>) return (*tx)->set(key::database::fc::encode("test", "test", k.v.name), k.v);
        else if constexpr (std::is_same_v<K, S::User>) return (*tx)->set(key::database::us::encode("test", "test", k.v.name), k.v);
        else if constexpr (std::is_same_v<K, S::Access>) return (*tx)->set(key::database::ac::encode("test", "test", k.v.name), k.v);
        else return fail(err::Internal("not a kind these tests store"));
      },
      d->v->v);
  ASSERT_TRUE(w) << w.error().message();
  // Committed, because the export reads through a transaction of its own.
  ASSERT_TRUE((*tx)->commit());
}

TEST(Export, AnEmptyDatabaseIsTheOptionSectionAlone) {
  Engine e;
  Exported x = export_db(e);
  ASSERT_TRUE(x.result) << x.result.error().message();
  EXPECT_EQ(x.text(), kOption);
  // One chunk per line, each ending in a line feed.
  ASSERT_EQ(x.chunks.size(), 6u);
  for (const auto& c : x.chunks) EXPECT_TRUE(c.ends_with('\n'));
  // The 33 characters of the rule and the line feed.
  EXPECT_EQ(x.chunks[0].size(), 34u);
}

TEST(Export, TheSessionIsCheckedBeforeATransactionIsBegun) {
  Engine e;
  struct Case {
    std::optional<std::string> ns, db;
    std::string error;
  } cases[] = {
      {"test", std::nullopt, "Specify a database to use"},
      {std::nullopt, std::nullopt, "Specify a namespace to use"},
  };
  // The second case lacks both names and gets the namespace error, so the namespace is looked at
  // before the database.
  for (const Case& c : cases) {
    ctx::Session s = e.session;
    s.ns = c.ns;
    s.db = c.db;
    auto [tx, rx] = base::channel::unbounded<ExportChunk>();
    auto job = e.ds->export_(s, tx);
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error().message(), c.error);
  }
  ctx::Session expired = e.session;
  // Namespace and database are still set in this copy, so the expiry alone causes the refusal.
  expired.exp = 1;
  auto [tx, rx] = base::channel::unbounded<ExportChunk>();
  auto job = e.ds->export_(expired, tx);
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error().message(), "The session has expired");
}

TEST(Export, ASessionThatMayNotViewTheDatabaseGetsNothing) {
  Engine e;
  e.run("CREATE t:1");
  ctx::Session user = e.session;
  // An actor at record level, in the very namespace and database being exported: belonging to the
  // database is not enough. The refusal comes from export_ itself, so there is no job to run.
  user.auth = std::make_shared<const sql::Auth>(sql::Auth{
      sql::Actor{sql::Resource{"u:1", {}, sql::Level{sql::Level::Record{"test", "test", "u:1"}}}, {}}});
  auto [tx, rx] = base::channel::unbounded<ExportChunk>();
  auto job = e.ds->export_(user, tx);
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error().message(), "IAM error: Not enough permissions to perform this action");
}

TEST(Export, TheSnapshotIsTakenWhenTheExportIsAskedFor) {
  Engine e;
  e.run("CREATE t:1");
  auto [tx, rx] = base::channel::unbounded<ExportChunk>();
  auto job = e.ds->export_(e.session, std::move(tx));
  ASSERT_TRUE(job);
  // Written between asking for the job and running it. Were the transaction begun in run, both the
  // record t:2 and the field would show up in the text.
  e.run("CREATE t:2; DEFINE FIELD f ON t");
  Exported x = run(std::move(*job), std::move(rx));
  ASSERT_TRUE(x.result);
  EXPECT_NE(x.text().find("INSERT [ { id: t:1 } ];"), std::string::npos) << x.text();
  EXPECT_EQ(x.text().find("t:2"), std::string::npos) << x.text();
  EXPECT_EQ(x.text().find("DEFINE FIELD"), std::string::npos) << x.text();
}

TEST(Export, AJobDroppedUnrunSendsNothing) {
  Engine e;
  e.run("CREATE t:1");
  auto [tx, rx] = base::channel::unbounded<ExportChunk>();
  {
    // The inner scope ends the job unrun: its destructor cancels the transaction, and the sender
    // it holds is destroyed with it.
    auto job = e.ds->export_(e.session, std::move(tx));
    ASSERT_TRUE(job);
  }
  // The sender went with the job: the stream ends at once, empty.
  auto c = rx.recv(base::channel::Wait{base::channel::Clock::now() + std::chrono::seconds(5)});
  ASSERT_FALSE(c);
  // The five-second deadline keeps a sender that lived on from hanging the test, and the fault
  // tells the two apart: Closed means the stream ended, not that the wait ran out.
  EXPECT_EQ(c.error(), base::channel::Fault::Closed);
}

TEST(Export, TableBlocksHoldDefinitionsThenRecords) {
  Engine e;
  e.run("DEFINE TABLE person SCHEMALESS; DEFINE FIELD name ON person TYPE string; "
        "DEFINE INDEX by_name ON person FIELDS name; DEFINE EVENT hi ON person WHEN true THEN {}; "
        "CREATE person:1 SET name = 'a'; CREATE person:2 SET name = 'b'; RELATE person:1->knows->person:2; "
        "CREATE `select`:1");
  Exported x = export_db(e);
  ASSERT_TRUE(x.result) << x.result.error().message();
  const std::string text = x.text();
  // Cuts from a title to the next rule. The search for that rule starts 40 characters in, to pass
  // the rule that closes the block's own header; for "TABLE: person" that one begins at 17. A
  // title has to stay short enough for this. With no later rule the end is npos and the rest of
  // the text is taken.
  auto block = [&](const std::string& title) {
    auto at = text.find("-- " + title + "\n");
    EXPECT_NE(at, std::string::npos) << title << " in\n" << text;
    return at == std::string::npos ? std::string() : text.substr(at, text.find("\n-- ----", at + 40) - at);
  };
  EXPECT_NE(block("TABLE: person").find("DEFINE FIELD name ON person TYPE string"), std::string::npos);
  EXPECT_NE(block("TABLE: person").find("DEFINE INDEX by_name ON person FIELDS name"), std::string::npos);
  EXPECT_NE(block("TABLE: person").find("DEFINE EVENT hi ON person"), std::string::npos) << text;
  EXPECT_NE(block("TABLE DATA: person").find("INSERT [ { id: person:1, name: 'a' }, { id: person:2, name: 'b' } ];"),
            std::string::npos);
  // The comparison stops before the edge's key, which RELATE generates.
  EXPECT_NE(block("TABLE DATA: knows").find("INSERT RELATION [ { __: true, id: knows:"), std::string::npos);
  // A reserved word is written as an identifier.
  block("TABLE: `select`");
  // Called for the check inside block that the title is present; the returned text is not needed.
  block("TABLE DATA: `select`");
}

TEST(Export, ATableWithoutDefinitionsOrRecords) {
  Engine e;
  e.run("DEFINE TABLE empty");
  Exported x = export_db(e);
  ASSERT_TRUE(x.result);
  const std::string rule = "-- ------------------------------\n";
  // Four blank lines follow the DEFINE TABLE line, for the table itself, the fields, the indexes
  // and the events. The data block has the header's blank and the closing one, with no INSERT
  // between them. The exact text also pins the defaults the renderer spells out, such as TYPE ANY.
  EXPECT_EQ(x.text(), kOption + rule + "-- TABLE: empty\n" + rule + "\n" +
                          "DEFINE TABLE empty TYPE ANY SCHEMALESS PERMISSIONS NONE;\n\n\n\n\n" + rule +
                          "-- TABLE DATA: empty\n" + rule + "\n\n");
}

TEST(Export, TheConfigurationChoosesSectionsAndTables) {
  Engine e;
  e.run("DEFINE ANALYZER az TOKENIZERS blank; CREATE a:1; CREATE B:1");
  for (const char* def : {"DEFINE PARAM $p VALUE 1", "DEFINE FUNCTION fn::f() { 1 }",
                          "DEFINE USER u ON DATABASE PASSWORD 'x'",
                          "DEFINE ACCESS ac ON DATABASE TYPE JWT ALGORITHM HS512 KEY 'k'"})
    store_definition(e, def);
  auto has = [](const Exported& x, const std::string& s) { return x.text().find(s) != std::string::npos; };
  {
    Exported x = export_db(e);
    ASSERT_TRUE(x.result);
    // In their order.
    std::vector<std::size_t> at;
    for (const char* title : {"-- OPTION\n", "-- USERS\n", "-- ACCESSES\n", "-- PARAMS\n", "-- FUNCTIONS\n",
                              "-- ANALYZERS\n", "-- TABLE: B\n", "-- TABLE: a\n"})
      at.push_back(x.text().find(title));
    // An absent title gives npos, the largest size_t: in the middle it breaks the order, and at
    // the end the second condition catches it. Table B comes before a because the tables arrive in
    // byte order.
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << x.text();
    EXPECT_TRUE(has(x, "DEFINE PARAM $p VALUE 1 PERMISSIONS FULL;\n")) << x.text();
  }
  {
    ExportConfig c;
    c.functions = false;
    // The name b differs from the table B in case alone, and no table is called missing; neither
    // makes the export fail.
    c.tables.v = ExportTables::Listed{{"a", "b", "missing"}};
    Exported x = export_db(e, c);
    ASSERT_TRUE(x.result);
    EXPECT_FALSE(has(x, "FUNCTIONS"));
    EXPECT_TRUE(has(x, "-- PARAMS"));
    EXPECT_TRUE(has(x, "-- TABLE: a\n"));
    EXPECT_FALSE(has(x, "-- TABLE: B\n")) << "names compare with their case";
  }
  {
    ExportConfig c;
    c.records = false;
    Exported x = export_db(e, c);
    ASSERT_TRUE(x.result);
    EXPECT_TRUE(has(x, "-- TABLE: B\n"));
    EXPECT_FALSE(has(x, "TABLE DATA"));
  }
  {
    ExportConfig c;
    c.tables.v = ExportTables::Nothing{};
    // The store still holds definitions and records of these kinds, so a text equal to kOption
    // shows that the configuration silenced them, not an empty store.
    c.users = c.accesses = c.params = c.functions = c.analyzers = false;
    Exported x = export_db(e, c);
    ASSERT_TRUE(x.result);
    EXPECT_EQ(x.text(), kOption);
  }
}

TEST(Export, BatchesOfTheConfiguredSize) {
  Engine e;
  // The range includes 2500, which makes two full batches and half of a third.
  e.run("FOR $i IN 1..=2500 { CREATE type::thing('t', $i) }");
  Exported x = export_db(e);
  ASSERT_TRUE(x.result);
  std::vector<std::size_t> sizes;
  // These records hold no nested object, so one opening brace stands for one record.
  for (const auto& c : x.chunks)
    if (c.starts_with("INSERT [ ")) sizes.push_back(std::count(c.begin(), c.end(), '{'));
  // Rests on the batch size setting being 1000 in the test process.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1000, 500}));
}

TEST(Export, ReadsBackAsTheSameDatabase) {
  // The script imported into an empty store exports as the same script,
  // element definitions of collections included (their own ASSERT too).
  Engine e;
  // The script carries cases that are easy to lose: an ASSERT on tags[*], which must survive the
  // element definition that DEFINE FIELD tags writes by itself, nested arrays, an empty array, a
  // line feed inside a string, and a relation with a datetime.
  e.run("DEFINE TABLE person SCHEMAFULL PERMISSIONS FOR select FULL; DEFINE FIELD name ON person TYPE string; "
        "DEFINE FIELD tags ON person TYPE array<string>; "
        "DEFINE FIELD OVERWRITE tags[*] ON person TYPE string ASSERT string::len($value) > 0; "
        "DEFINE FIELD nums ON person TYPE option<array<array<int>>>; DEFINE INDEX n ON person FIELDS name UNIQUE; "
        "DEFINE ANALYZER az TOKENIZERS blank FILTERS lowercase; "
        "CREATE person:1 SET name = 'Ann\\nLee', tags = ['a']; CREATE person:2 SET name = 'Bo', tags = []; "
        "RELATE person:1->knows->person:2 SET since = d'2024-01-01T00:00:00Z'");
  Exported first = export_db(e);
  ASSERT_TRUE(first.result);
  Engine again;
  std::string script = first.text();
  // The import pulls its input: the first call hands over the whole script, the next an empty
  // optional, which marks the end. The flag lives in the lambda, hence mutable.
  auto imported = again.ds->process_import(again.session, nullptr, [&, done = false]() mutable -> ImportRead {
    if (done) return std::optional<std::string>();
    done = true;
    return std::optional<std::string>(script);
  });
  for (const std::string& line : fixture::lines(imported)) EXPECT_FALSE(line.starts_with("error")) << line;
  Exported second = export_db(again);
  ASSERT_TRUE(second.result);
  // Equal text covers the edge's generated id too, since the script carries it.
  EXPECT_EQ(second.text(), first.text());
}

TEST(Export, AClosedChannelEndsTheExport) {
  Engine e;
  e.run("CREATE t:1; CREATE u:1");
  // The reader leaves after eight chunks: the six of the OPTION section and two of the first
  // table's header. The two tables bring the script to 36 chunks (6 + 2 * 15), so with room for
  // just one more the job is still sending when the receiver goes.
  auto [tx, rx] = base::channel::bounded<ExportChunk>(1);
  auto job = e.ds->export_(e.session, std::move(tx));
  ASSERT_TRUE(job);
  std::size_t got = 0;
  // The receiver moves into the thread's function and is destroyed with it when the loop ends,
  // which closes the channel. Kept in the test body it would stay open, and run would wait on a
  // full channel for good.
  std::thread reader([rx = std::move(rx), &got]() mutable {
    while (got < 8 && rx.recv()) ++got;
  });
  auto r = job->run();
  reader.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "There was an error processing a value in parallel: sending into a closed channel");
}

TEST(Export, VersionedDataEndsAfterTheFirstDataHeaderOnThisStore) {
  Engine e;
  e.run("CREATE t:1; CREATE u:1");
  ExportConfig c;
  c.versions = true;
  Exported x = export_db(e, c);
  ASSERT_FALSE(x.result);
  EXPECT_EQ(x.result.error().message(), "The underlying datastore does not support versioned queries");
  // The structure of t went out before the failure, and its data header is the last thing sent.
  // Table u, which comes after t, is not reached.
  EXPECT_TRUE(x.text().ends_with("-- TABLE DATA: t\n-- ------------------------------\n\n")) << x.text();
  // Without records the version read is not attempted, so the same versions setting succeeds.
  c.records = false;
  EXPECT_TRUE(export_db(e, c).result);
}

// A text that does not parse is reported and goes on as a default value, so the remaining cases
// still run.
sql::Value val(const std::string& text) {
  auto v = syn::value(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : sql::Value();
}

TEST(Export, RecordEntries) {
  struct Case {
    std::string value;
    std::optional<bool> tombstone;
    std::optional<std::uint64_t> version;
    // The result is the returned line; record and relation are the single text expected in each
    // list, where an empty string stands for an empty list.
    std::string result, record, relation;
  } cases[] = {
      {"{ id: t:1, a: 1 }", {}, {}, "", "{ a: 1, id: t:1 }", ""},
      {"{ __: true, id: e:1, in: t:1, out: t:2 }", {}, {}, "", "", "{ __: true, id: e:1, in: t:1, out: t:2 }"},
      // Only a true marker with two record ids makes a relation.
      {"{ __: true, id: e:1, in: t:1, out: 'x' }", {}, {}, "", "{ __: true, id: e:1, in: t:1, out: 'x' }", ""},
      {"{ __: 1, id: e:1, in: t:1, out: t:2 }", {}, {}, "", "{ __: 1, id: e:1, in: t:1, out: t:2 }", ""},
      {"{ id: t:1 }", false, 1'704'067'200'001'500'000, "INSERT { id: t:1 } VERSION d'2024-01-01T00:00:00.001500Z';",
       "", ""},
      {"NONE", true, 5, "DELETE t:1;", "", ""},
      {"{ __: true, id: e:1, in: t:1, out: t:2 }", false, 0, "", "",
       "INSERT RELATION { __: true, id: e:1, in: t:1, out: t:2 } VERSION d'1970-01-01T00:00:00Z';"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> relations, records;
    // Table t and id 1 are passed in each case but show up in the DELETE line alone; elsewhere the
    // id comes out of the value, as e:1 does.
    std::string r = render_record_entry("t", sql::Id(std::int64_t(1)), val(c.value), relations, records, c.tombstone,
                                        c.version);
    EXPECT_EQ(r, c.result) << c.value;
    EXPECT_EQ(records, c.record.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.record}) << c.value;
    EXPECT_EQ(relations, c.relation.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.relation})
        << c.value;
  }
}

kvs::VersionedEntry entry(const std::string& tb, std::int64_t id, const std::string& value, std::uint64_t version,
                          bool deleted) {
  kvs::VersionedEntry e;
  // A real encoded key, because the writer decodes it to get the table and the id back.
  e.key = *key::thing::encode("test", "test", tb, sql::Id(id));
  // A deleted entry keeps val empty, which the writer takes as NONE; the value text is then not
  // parsed, so callers pass "".
  if (!deleted) {
    auto bytes = rev::to_stored_value(val(value));
    EXPECT_TRUE(bytes);
    if (bytes) e.val = std::move(*bytes);
  }
  e.version = version;
  e.deleted = deleted;
  return e;
}

TEST(Export, VersionedBatches) {
  auto lines = [](const std::vector<kvs::VersionedEntry>& entries, std::uint32_t size) {
    auto [tx, rx] = base::channel::unbounded<ExportChunk>();
    {
      // The sender moves into this scope and is destroyed with it; otherwise the recv loop below
      // would wait after the last line. The channel is unbounded so that one thread can write
      // everything before it reads.
      ExportSender sender = std::move(tx);
      EXPECT_TRUE(write_versioned_batch(sender, entries, size));
    }
    std::string s;
    while (auto c = rx.recv()) s.append(c->begin(), c->end());
    return s;
  };
  // Two versions and a deletion of one record share a group, since 3 is below the size of 10. The
  // deletion's own version does not appear in its line.
  EXPECT_EQ(lines({entry("t", 1, "{ id: t:1, v: 1 }", 1'000'000'000, false),
                   entry("t", 1, "{ id: t:1, v: 2 }", 2'000'000'000, false), entry("t", 1, "", 3'000'000'000, true)},
                  10),
            "BEGIN;\nINSERT { id: t:1, v: 1 } VERSION d'1970-01-01T00:00:01Z';\n"
            "INSERT { id: t:1, v: 2 } VERSION d'1970-01-01T00:00:02Z';\nDELETE t:1;\nCOMMIT;\n");
  const std::string edge = "{ __: true, id: e:1, in: t:1, out: t:2 }";
  // Both entries are relations: they open and close a first group that stays empty, and their
  // lines follow in a group of their own. A version of 1000 nanoseconds is written as .000001.
  EXPECT_EQ(lines({entry("e", 1, edge, 0, false), entry("e", 1, edge, 1'000, false)}, 10),
            "BEGIN;\nCOMMIT;\nBEGIN;\n"
            "INSERT RELATION { __: true, id: e:1, in: t:1, out: t:2 } VERSION d'1970-01-01T00:00:00Z';\n"
            "INSERT RELATION { __: true, id: e:1, in: t:1, out: t:2 } VERSION d'1970-01-01T00:00:00.000001Z';\n"
            "COMMIT;\n");
  // More entries than a group holds: a group per batch size.
  EXPECT_EQ(lines({entry("t", 1, "{ id: t:1 }", 0, false), entry("t", 2, "{ id: t:2 }", 0, false),
                   entry("t", 3, "{ id: t:3 }", 0, false)},
                  2),
            "BEGIN;\nINSERT { id: t:1 } VERSION d'1970-01-01T00:00:00Z';\n"
            "INSERT { id: t:2 } VERSION d'1970-01-01T00:00:00Z';\nCOMMIT;\n"
            "BEGIN;\nINSERT { id: t:3 } VERSION d'1970-01-01T00:00:00Z';\nCOMMIT;\n");
}

// Python's datetime is the oracle for the calendar; the fraction rule is
// the export's own (3, 6 or 9 digits).
TEST(Export, VersionTimestampsMatchPython) {
  // The negative samples need the floor: -86'400'000'000'001 is a day and a nanosecond before the
  // epoch, 1969-12-30T23:59:59.999999999Z. The limits of the type fall in the years 1677 and 2262,
  // and the last sample is the start of 2100 with a three-digit fraction.
  const std::int64_t samples[] = {0,
                                  1,
                                  -1,
                                  1'500'000,
                                  1'704'067'200'001'500'000,
                                  951'782'400'000'000'000,  // 2000-02-29
                                  INT64_MAX,
                                  INT64_MIN,
                                  -86'400'000'000'001,
                                  4'102'444'800'123'000'000};
  // Python's divmod floors, so s and f need no correction for negative input. The program is
  // passed to the shell in single quotes and so must not contain one itself.
  std::string program =
      "import datetime,sys\n"
      "for n in map(int, sys.argv[1:]):\n"
      "  s, f = divmod(n, 10**9)\n"
      "  t = datetime.datetime(1970,1,1) + datetime.timedelta(seconds=s)\n"
      "  x = t.strftime(\"%Y-%m-%dT%H:%M:%S\")\n"
      "  if f: x += \".\" + (\"%09d\" % f)[: 3 if f % 10**6 == 0 else 6 if f % 1000 == 0 else 9]\n"
      "  print(x + \"Z\")\n";
  std::string expected_cmd = "python3 -c '" + program + "'";
  // Arguments after the program of -c go to sys.argv, so a negative sample is not taken for an
  // option.
  for (std::int64_t n : samples) expected_cmd += " " + std::to_string(n);
  FILE* p = ::popen(expected_cmd.c_str(), "r");
  ASSERT_NE(p, nullptr) << "python3 is needed";
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // popen starts a shell, so the pipe opens even when python3 is absent; the exit status is what
  // reveals it.
  ASSERT_EQ(::pclose(p), 0) << "python3 is needed and must succeed";
  std::string got;
  for (std::int64_t n : samples) got += version_text(n) + "\n";
  EXPECT_EQ(got, out);
}

}  // namespace
}  // namespace engine::ds
