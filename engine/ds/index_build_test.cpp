// Background index builds through the datastore: their status, the queue
// of changes that arrive meanwhile, writers that stay open across a build,
// failures, removal and a crash in the middle of one.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/ds/datastore.h"
#include "engine/ds/ds_test_env.h"
#include "engine/idx/builder.h"
#include "engine/key/codec.h"
#include "engine/key/index.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/table_commits.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/stored.h"

namespace engine::ds::index_build_test {
namespace {

using fixture::Engine;
using fixture::Held;
using fixture::Lines;
using namespace std::chrono_literals;
using Pairs = std::map<std::vector<std::uint8_t>, std::vector<std::uint8_t>>;

idx::IndexBuilder& builder(Datastore& ds) { return static_cast<idx::IndexBuilder&>(*ds.parts().index_builder); }

std::string one(const Lines& l) { return l.size() == 1 ? l[0] : "(" + std::to_string(l.size()) + " answers)"; }

std::string info(Engine& e, const std::string& ix, const std::string& tb) {
  return one(e.run("INFO FOR INDEX " + ix + " ON " + tb));
}

// INFO FOR INDEX once it answers `want`, or its last answer after a minute.
// Waits while the build moves on: a loaded machine (a sanitizer build on
// two busy cores) may take minutes over a large queue, but a build whose
// status stays the same for a minute is stuck.
std::string wait_for(Engine& e, const std::string& ix, const std::string& tb, const std::string& want) {
  std::string got;
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
    std::string now = info(e, ix, tb);
    if (now != got) until = std::chrono::steady_clock::now() + 60s;
    got = std::move(now);
    if (got == want || got.find("'error'") != std::string::npos) return got;
    std::this_thread::sleep_for(5ms);
  }
  return got;
}

const std::string kBuilt = "{ building: { status: 'built' } }";
std::string updates(int n) { return "{ building: { count: " + std::to_string(n) + ", status: 'updates' } }"; }

// The index's keys, each without the index's own prefix, and their values.
Pairs under(Datastore& ds, const std::string& tb, const std::string& ix) {
  Pairs out;
  auto tx = *ds.transaction(kvs::TransactionType::Read, kvs::LockType::Optimistic);
  auto prefix = *key::index::index_prefix("test", "test", tb, ix);
  auto end = prefix;
  end.push_back(0xFF);
  auto all = tx->getr(kvs::Range{prefix, end});
  EXPECT_TRUE(all) << all.error().message();
  (void)tx->cancel();
  if (!all) return out;
  for (auto& [k, v] : *all) out.emplace(std::vector<std::uint8_t>(k.begin() + prefix.size(), k.end()), v);
  return out;
}

// Only the entries: the queue and the marker lie after "!".
Pairs entries(const Pairs& all) {
  Pairs out;
  for (const auto& [k, v] : all)
    if (!k.empty() && k[0] == '*') out.emplace(k, v);
  return out;
}

// The queue's changes and records: after "!ia" and "!ip".
std::size_t queue_keys(const Pairs& all) {
  std::size_t n = 0;
  for (const auto& [k, v] : all) n += k.size() >= 3 && k[0] == '!' && k[1] == 'i' && (k[2] == 'a' || k[2] == 'p');
  return n;
}

// CREATE of records t:from .. t:to-1 with a = i % modulus, in chunks of one query.
void create(Engine& e, const std::string& tb, int from, int to, int modulus = 97) {
  for (int at = from; at < to; at += 5000) {
    std::string q = "INSERT INTO " + tb + " [";
    for (int i = at; i < std::min(to, at + 5000); ++i)
      q += (i > at ? ", " : "") + std::string("{ id: ") + std::to_string(i) + ", a: " + std::to_string(i % modulus) + " }";
    q += "] RETURN NONE";
    ASSERT_EQ(e.run(q), Lines{"[]"});
  }
}

TEST(IndexBuild, StatusFromStartedToBuiltAndWritersHeldOpen) {
  fixture::BoundedEngine e;
  ASSERT_EQ(e.run("DEFINE INDEX inline ON t FIELDS a; INFO FOR INDEX inline ON t"), (Lines{"NONE", "{  }"}));
  idx::IndexBuilder& b = builder(*e.ds);
  b.hold_updates(true);
  {
    Held define(e);
    ASSERT_EQ(define.last("DEFINE INDEX i ON t FIELDS a CONCURRENTLY"), "NONE");
    EXPECT_EQ(define.last("INFO FOR INDEX i ON t"), "{ building: { status: 'started' } }");
    define.commit();
  }
  EXPECT_EQ(wait_for(e, "i", "t", updates(0)), updates(0));
  b.hold_updates(false);
  EXPECT_EQ(wait_for(e, "i", "t", kBuilt), kBuilt);

  // 300 records, two committed changes, then two writers left open.
  create(e, "u", 0, 300);
  b.hold_updates(true);
  ASSERT_EQ(e.run("DEFINE INDEX k ON u FIELDS a CONCURRENTLY"), Lines{"NONE"});
  ASSERT_EQ(wait_for(e, "k", "u", updates(0)), updates(0));
  ASSERT_EQ(e.run("UPDATE u:1 SET a = 1000 RETURN NONE; UPDATE u:2 SET a = 2000 RETURN NONE"), (Lines{"[]", "[]"}));
  Held commits(e), cancels(e);
  ASSERT_EQ(commits.last("UPDATE u:3 SET a = 3000 RETURN NONE"), "[]");
  ASSERT_EQ(cancels.last("UPDATE u:4 SET a = 4000 RETURN NONE"), "[]");
  b.hold_updates(false);
  EXPECT_EQ(wait_for(e, "k", "u", updates(302)), updates(302));
  // The open writers' changes come next: nothing moves until they end.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(info(e, "k", "u"), updates(302));
  EXPECT_TRUE(one(e.run("SELECT * FROM u WHERE a = 1000 EXPLAIN")).starts_with("[{ detail: { table: 'u' }, operation: 'Iterate Table' }"));
  commits.commit();
  EXPECT_EQ(wait_for(e, "k", "u", updates(303)), updates(303));
  cancels.cancel();
  EXPECT_EQ(wait_for(e, "k", "u", kBuilt), kBuilt);
  for (const char* a : {"1000", "2000", "3000", "4000", "4", "3"})
    EXPECT_EQ(e.run(std::string("SELECT VALUE id FROM u WHERE a = ") + a),
              e.run(std::string("SELECT VALUE id FROM u WITH NOINDEX WHERE a = ") + a))
        << a;
  EXPECT_EQ(one(e.run("SELECT VALUE id FROM u WHERE a = 4")), "[u:4, u:101, u:198, u:295]");
  EXPECT_NE(one(e.run("SELECT * FROM u WHERE a = 1000 EXPLAIN")).find("Iterate Index"), std::string::npos);
  EXPECT_EQ(queue_keys(under(*e.ds, "u", "k")), 0u);
  // Built: a change is indexed at once.
  ASSERT_EQ(e.run("UPDATE u:5 SET a = 5000 RETURN NONE"), Lines{"[]"});
  EXPECT_EQ(one(e.run("SELECT VALUE id FROM u WHERE a = 5000")), "[u:5]");
}

TEST(IndexBuild, AnEqualDefinitionIsRefusedWhileItBuildsAnotherCommentBuildsToo) {
  fixture::BoundedEngine e;
  create(e, "t", 0, 10);
  idx::IndexBuilder& b = builder(*e.ds);
  b.hold_updates(true);
  ASSERT_EQ(e.run("DEFINE INDEX idx ON t FIELDS a CONCURRENTLY"), Lines{"NONE"});
  ASSERT_EQ(wait_for(e, "idx", "t", updates(0)), updates(0));
  EXPECT_EQ(e.run("DEFINE INDEX OVERWRITE idx ON t FIELDS a CONCURRENTLY"),
            Lines{"error: Database index `idx` is currently building"});
  EXPECT_EQ(info(e, "idx", "t"), updates(0));
  {
    Held h(e);
    sql::DefineIndexStatement def = **h.tx().get_tb_index("test", "test", "t", "idx");
    auto again = b.build(h.ctx(), h.opt(), def);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "Database index `idx` is currently building");
    def.comment = "other";
    EXPECT_TRUE(b.build(h.ctx(), h.opt(), def));
    h.commit();
    ASSERT_TRUE(b.status("test", "test", def));
  }
  b.hold_updates(false);
  EXPECT_EQ(wait_for(e, "idx", "t", kBuilt), kBuilt);
}

// A unique index whose background build meets a value records share ends
// in error, but holds every record's values, and its table's writers keep
// it from then on: a write of a value another record holds is refused as by
// a built unique index, before the store is opened again and after (which
// builds it again, to the same error), whichever of the sharers gives the
// value up first. Nothing is queued, and the queries leave it aside.
TEST(IndexBuild, AUniqueIndexWhoseBuildMetADuplicateRefusesDuplicatesFromThenOn) {
  kvs::rocksdb::test::TempDir dir;
  const std::string path = dir / "db";
  const std::string failed =
      "{ building: { error: 'Database index `u` already contains 2, with record `t:1`', status: 'error' } }";
  auto refused = [](int a, const char* holder) {
    return "error: Database index `u` already contains " + std::to_string(a) + ", with record `" + holder + "`";
  };
  struct Write {
    std::string statement, answer;
  };
  auto expect_kept = [&](Engine& e, const std::vector<Write>& writes) {
    ASSERT_EQ(wait_for(e, "u", "t", failed), failed);
    for (const Write& w : writes) EXPECT_EQ(one(e.run(w.statement)), w.answer) << w.statement;
    EXPECT_EQ(queue_keys(under(*e.ds, "t", "u")), 0u);
    EXPECT_EQ(info(e, "u", "t"), failed);
    EXPECT_TRUE(one(e.run("SELECT * FROM t WHERE a = 5 EXPLAIN"))
                    .starts_with("[{ detail: { table: 't' }, operation: 'Iterate Table' }"));
  };
  {
    fixture::BoundedEngine e(path);
    create(e, "t", 0, 1000, 1000);
    ASSERT_EQ(e.run("UPDATE t:1 SET a = 2 RETURN NONE"), Lines{"[]"});
    ASSERT_EQ(e.run("UPDATE t:900 SET a = 2 RETURN NONE"), Lines{"[]"});
    ASSERT_EQ(e.run("DEFINE INDEX u ON t FIELDS a UNIQUE CONCURRENTLY"), Lines{"NONE"});
    ASSERT_EQ(wait_for(e, "u", "t", failed), failed);
    EXPECT_EQ(entries(under(*e.ds, "t", "u")).size(), 1000u);
    expect_kept(e, {{"UPDATE t:3 SET a = 7 RETURN NONE", refused(7, "t:7")},
                    {"CREATE t:5000 SET a = 9 RETURN NONE", refused(9, "t:9")},
                    {"UPSERT t:6 SET a = 8 RETURN NONE", refused(8, "t:8")},
                    {"UPDATE t:4 SET a = 4004 RETURN NONE", "[]"},
                    {"UPDATE t:5 SET a = 4 RETURN NONE", "[]"},
                    {"CREATE t:5001 SET a = 5 RETURN NONE", "[]"},
                    {"SELECT VALUE id FROM t WITH NOINDEX WHERE a IN [4, 5, 7, 9] ORDER BY id",
                     "[t:5, t:7, t:9, t:5001]"}});
  }
  fixture::BoundedEngine e(path);
  expect_kept(e, {{"UPDATE t:6 SET a = 4 RETURN NONE", refused(4, "t:5")},
                  {"CREATE t:5002 SET a = 5 RETURN NONE", refused(5, "t:5001")},
                  {"UPDATE t:3 SET a = 6 RETURN NONE", refused(6, "t:6")},
                  {"DELETE t:6 RETURN NONE", "[]"},
                  {"UPDATE t:3 SET a = 6 RETURN NONE", "[]"},
                  // t:1, t:2 and t:900 hold 2: it stays taken while any does.
                  {"UPDATE t:900 SET a = 900 RETURN NONE", "[]"},
                  {"UPDATE t:1 SET a = 1 RETURN NONE", "[]"},
                  {"CREATE t:5003 SET a = 2 RETURN NONE", refused(2, "t:2")},
                  {"UPDATE t:4 SET a = 2 RETURN NONE", refused(2, "t:2")}});
  EXPECT_EQ(one(e.run("SELECT count() FROM t GROUP ALL")),
            "[{ count: " + std::to_string(entries(under(*e.ds, "t", "u")).size()) + " }]");
  // Its duplicate gone, a rebuild completes it, and the queries read it.
  ASSERT_EQ(e.run("REBUILD INDEX u ON t"), Lines{"NONE"});
  ASSERT_EQ(wait_for(e, "u", "t", kBuilt), kBuilt);
  EXPECT_EQ(one(e.run("SELECT count() FROM t GROUP ALL")),
            "[{ count: " + std::to_string(entries(under(*e.ds, "t", "u")).size()) + " }]");
  EXPECT_EQ(one(e.run("SELECT VALUE id FROM t WHERE a = 6")), "[t:3]");
  EXPECT_NE(one(e.run("SELECT * FROM t WHERE a = 6 EXPLAIN")).find("Iterate Index"), std::string::npos);
  ASSERT_EQ(e.run("REMOVE INDEX u ON t"), Lines{"NONE"});
  EXPECT_TRUE(under(*e.ds, "t", "u").empty());
}

TEST(IndexBuild, AFullTextIndexBuiltInTheBackgroundTakesTheQueuedChanges) {
  fixture::BoundedEngine e;
  ASSERT_EQ(e.run("DEFINE ANALYZER simple TOKENIZERS blank FILTERS lowercase; "
                  "CREATE d:1 SET title = 'hello world' RETURN NONE; CREATE d:2 SET title = 'hello there' RETURN NONE; "
                  "CREATE d:3 SET title = 'other' RETURN NONE"),
            (Lines{"NONE", "[]", "[]", "[]"}));
  builder(*e.ds).hold_updates(true);
  ASSERT_EQ(e.run("DEFINE INDEX ft ON d FIELDS title SEARCH ANALYZER simple BM25 CONCURRENTLY"), Lines{"NONE"});
  ASSERT_EQ(wait_for(e, "ft", "d", updates(0)), updates(0));
  ASSERT_EQ(e.run("UPDATE d:1 SET title = 'bye' RETURN NONE; DELETE d:2; CREATE d:4 SET title = 'hello again' RETURN NONE"),
            (Lines{"[]", "[]", "[]"}));
  builder(*e.ds).hold_updates(false);
  EXPECT_EQ(wait_for(e, "ft", "d", kBuilt), kBuilt);
  EXPECT_EQ(e.run("SELECT VALUE id FROM d WHERE title @@ 'hello'; SELECT VALUE id FROM d WHERE title @@ 'bye'"),
            (Lines{"[d:4]", "[d:1]"}));
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(IndexBuild, TwoChangesOfOneRecordQueueTwiceAndNameTheFirst) {
  fixture::BoundedEngine e;
  e.session.ns = "main";
  e.session.db = "main";
  ASSERT_EQ(e.run("CREATE snippets:a SET title = 'a' RETURN NONE"), Lines{"[]"});
  builder(*e.ds).hold_updates(true);
  ASSERT_EQ(e.run("DEFINE INDEX snippet_title_index ON snippets FIELDS title CONCURRENTLY"), Lines{"NONE"});
  ASSERT_EQ(wait_for(e, "snippet_title_index", "snippets", updates(0)), updates(0));
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(e.run("CREATE snippets:" + std::to_string(i) + " SET title = 'x' RETURN NONE"), Lines{"[]"});
  ASSERT_EQ(e.run("UPDATE snippets:a SET title = 'b' RETURN NONE; UPDATE snippets:a SET title = 'c' RETURN NONE"),
            (Lines{"[]", "[]"}));
  const std::string path = e.dir / "db";
  e.ds.reset();

  const Pairs pairs = fixture::ldb_scan(path);
  std::vector<std::uint8_t> prefix = bytes("/*main");
  for (std::string_view part : {"*main", "*snippets", "+snippet_title_index"}) {
    prefix.push_back(0);
    prefix.insert(prefix.end(), part.begin(), part.end());
  }
  prefix.push_back(0);
  auto with = [&](std::vector<std::uint8_t> tail) {
    auto k = prefix;
    k.insert(k.end(), tail.begin(), tail.end());
    return k;
  };
  std::size_t ia = 0, ip = 0;
  for (const auto& [k, v] : pairs) {
    if (k.size() < prefix.size() + 3 || !std::equal(prefix.begin(), prefix.end(), k.begin())) continue;
    const std::string tag(k.begin() + prefix.size(), k.begin() + prefix.size() + 3);
    ia += tag == "!ia";
    ip += tag == "!ip";
  }
  EXPECT_EQ(ia, 7u);
  EXPECT_EQ(ip, 6u);
  EXPECT_TRUE(pairs.contains(with({'!', 'i', 'a', 0, 0, 0, 5})));
  EXPECT_TRUE(pairs.contains(with({'!', 'i', 'a', 0, 0, 0, 6})));
  const auto first = pairs.find(*key::index::ip("main", "main", "snippets", "snippet_title_index", sql::Id("a")));
  ASSERT_NE(first, pairs.end());
  EXPECT_EQ(first->second, (std::vector<std::uint8_t>{0x01, 0x05}));
}

void expect_as_inline(Engine& e, const std::string& tb, const std::string& ix, const std::string& fields = "a");

TEST(IndexBuild, TheScanWaitsForWritersBegunBeforeTheDefinition) {
  fixture::BoundedEngine e;
  create(e, "t", 0, 300);
  auto reader = *e.ds->transaction(kvs::TransactionType::Read, kvs::LockType::Optimistic);
  Held old(e);
  ASSERT_EQ(old.last("UPDATE t:1 SET a = 5000 RETURN NONE; DELETE t:2; CREATE t:9999 SET a = 7 RETURN NONE"), "[]");
  ASSERT_EQ(e.run("DEFINE INDEX i ON t FIELDS a CONCURRENTLY"), Lines{"NONE"});
  // The writer read the table's indexes without i, so it queues nothing.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(info(e, "i", "t"), "{ building: { status: 'started' } }");
  // Its writes were made by the definitions the new one replaced: its
  // commit fails, and the build goes on once it has ended.
  auto ended = old.tx().commit();
  ASSERT_FALSE(ended);
  EXPECT_TRUE(ended.error().retryable()) << ended.error().message();
  // An open reader holds nothing up.
  EXPECT_EQ(wait_for(e, "i", "t", kBuilt), kBuilt);
  (void)reader->cancel();
  expect_as_inline(e, "t", "i");
  EXPECT_EQ(one(e.run("SELECT VALUE id FROM t WHERE a = 5000")), "[]");
  EXPECT_EQ(one(e.run("SELECT VALUE id FROM t WHERE a = 7")), "[t:7, t:104, t:201, t:298]");
}

// A writer whose snapshot predates the build's last range finds the index
// built and writes it directly; its removal of the old entry must not miss
// the entry that range wrote.
TEST(IndexBuild, ADirectWriteOverAnOutdatedEntryFailsItsCommit) {
  fixture::BoundedEngine e;
  create(e, "t", 0, 10);
  builder(*e.ds).hold_updates(true);
  ASSERT_EQ(e.run("DEFINE INDEX i ON t FIELDS a CONCURRENTLY"), Lines{"NONE"});
  ASSERT_EQ(wait_for(e, "i", "t", updates(0)), updates(0));
  ASSERT_EQ(e.run("UPDATE t:1 SET a = 1000 RETURN NONE"), Lines{"[]"});
  Held late(e);
  ASSERT_EQ(late.last("SELECT VALUE a FROM ONLY t:1"), "1000");
  builder(*e.ds).hold_updates(false);
  ASSERT_EQ(wait_for(e, "i", "t", kBuilt), kBuilt);
  ASSERT_EQ(late.last("UPDATE t:1 SET a = 2000 RETURN NONE"), "[]");
  EXPECT_FALSE(late.tx().commit());
  for (const char* a : {"1", "1000", "2000"})
    EXPECT_EQ(e.run(std::string("SELECT VALUE id FROM t WHERE a = ") + a),
              e.run(std::string("SELECT VALUE id FROM t WITH NOINDEX WHERE a = ") + a))
        << a;
  expect_as_inline(e, "t", "i");
}

// A definition that builds from the table's stored records (an index, a
// view) or drops what their writers write (an index's entries, the table)
// and a writer of one of its records, each open while the other commits:
// the one whose snapshot lacks the other's change fails its commit, and
// once it has run again the index and the view answer as the records do.
TEST(IndexBuild, ADefinitionAndAWriterOfItsTableNeverBothCommitUnseen) {
  struct Definition {
    const char* name;
    const char* before;
    const char* text;
    bool view;
  };
  const Definition definitions[] = {
      {"an index", "", "DEFINE INDEX i ON t FIELDS a", false},
      {"an index defined again", "DEFINE INDEX i ON t FIELDS a", "DEFINE INDEX OVERWRITE i ON t FIELDS a", false},
      {"an index removed", "DEFINE INDEX i ON t FIELDS a", "REMOVE INDEX i ON t", false},
      {"a view", "", "DEFINE TABLE v AS SELECT a FROM t", true},
      {"the table removed", "DEFINE INDEX i ON t FIELDS a", "REMOVE TABLE t", false},
  };
  const char* const writers[] = {"UPDATE t:1 SET a = 500 RETURN NONE", "CREATE t:900 SET a = 500 RETURN NONE",
                                 "DELETE t:2"};
  for (const Definition& d : definitions)
    for (const char* w : writers)
      for (const bool definition_open : {false, true}) {
        SCOPED_TRACE(std::string(d.name) + ", " + w + (definition_open ? ", the definition open" : ", the writer open"));
        fixture::BoundedEngine e;
        create(e, "t", 0, 20, 7);
        if (*d.before) {
          ASSERT_EQ(e.run(d.before), Lines{"NONE"});
        }
        Held open(e);
        ASSERT_EQ(open.last(definition_open ? d.text : w), definition_open ? "NONE" : "[]");
        ASSERT_NE(one(e.run(definition_open ? w : d.text)).rfind("error", 0), 0u);
        auto ended = open.tx().commit();
        EXPECT_FALSE(ended) << "both committed, each from a snapshot without the other";
        if (!ended) {
          EXPECT_TRUE(ended.error().retryable()) << ended.error().message();
          ASSERT_NE(one(e.run(definition_open ? d.text : w)).rfind("error", 0), 0u);
        }
        const auto agree = [&](const char* when) {
          for (const char* a : {"1", "4", "500", "1001", "1004", "1500"})
            EXPECT_EQ(e.run(std::string("SELECT VALUE id FROM t WHERE a = ") + a),
                      e.run(std::string("SELECT VALUE id FROM t WITH NOINDEX WHERE a = ") + a))
                << when << ", a = " << a;
          if (d.view) {
            EXPECT_EQ(e.run("SELECT VALUE a FROM v ORDER BY a"), e.run("SELECT VALUE a FROM t ORDER BY a")) << when;
          }
        };
        agree("after both");
        // Every record moves away from what an index kept of it, and the
        // index is defined again where it was removed: an entry left
        // behind would answer for a record that no longer holds it.
        ASSERT_EQ(e.run("UPDATE t SET a += 1000 RETURN NONE"), Lines{"[]"});
        ASSERT_EQ(e.run("DEFINE INDEX IF NOT EXISTS i ON t FIELDS a"), Lines{"NONE"});
        agree("after every record moved");
      }
}

// Writers of a table's records, each statement of its own run again on a
// conflict, beside its index and a view over it defined and removed in
// turn: once all have answered, the index and the view answer as the
// records do.
TEST(IndexBuild, DefinitionsInTurnBesideWritersLeaveTheIndexAndViewAsTheRecords) {
  fixture::BoundedEngine e;
  create(e, "t", 0, 2000, 13);
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (unsigned w = 0; w < 3; ++w)
    writers.emplace_back([&, w] {
      std::mt19937 rng(w);
      while (!stop) {
        const std::string id = "t:" + std::to_string(rng() % 2200), a = std::to_string(rng() % 20);
        switch (rng() % 3) {
          case 0: e.run("UPDATE " + id + " SET a = " + a + " RETURN NONE"); break;
          case 1: e.run("CREATE " + id + " SET a = " + a + " RETURN NONE"); break;
          default: e.run("DELETE " + id); break;
        }
      }
    });
  const char* const turns[] = {"DEFINE INDEX i ON t FIELDS a", "DEFINE TABLE v AS SELECT a FROM t",
                               "REMOVE INDEX i ON t", "REMOVE TABLE v"};
  // A definition that ran out its bound (a hold never let go) ends the
  // loop: the others would each wait as long.
  Lines timed_out;
  for (int i = 0; i < 42 && timed_out.empty(); ++i)
    if (Lines got = e.run(turns[i % 4]); got == Lines{fixture::kStatementTimedOut}) timed_out = got;
  stop = true;
  for (auto& w : writers) w.join();
  ASSERT_TRUE(timed_out.empty()) << "a definition ran out its bound";
  ASSERT_EQ(e.run("DEFINE INDEX IF NOT EXISTS i ON t FIELDS a"), Lines{"NONE"});
  ASSERT_EQ(e.run("DEFINE TABLE IF NOT EXISTS v AS SELECT a FROM t"), Lines{"NONE"});
  for (int a = 0; a < 20; ++a)
    EXPECT_EQ(e.run("SELECT VALUE id FROM t WHERE a = " + std::to_string(a)),
              e.run("SELECT VALUE id FROM t WITH NOINDEX WHERE a = " + std::to_string(a)))
        << a;
  EXPECT_EQ(e.run("SELECT VALUE a FROM v ORDER BY a"), e.run("SELECT VALUE a FROM t ORDER BY a"));
}

// A table whose name shares `tb`'s slot of the tables' commit locks, or
// with `same` false one whose slot is another.
std::string in_slot_of(const std::string& tb, bool same) {
  const auto slot = [](const std::string& t) { return kvs::table_ref("test", "test", t) % kvs::TableCommits::kSlots; };
  for (int i = 0;; ++i)
    if (std::string m = "mate" + std::to_string(i); (slot(m) == slot(tb)) == same) return m;
}

// A definition or a whole-table write beside a tight writer of another
// table that shares its slot answers as it does alone: the slot makes them
// wait for each other's commit, never fail each other's check.
TEST(IndexBuild, AStatementBesideASlotMatesWriterAnswersAsAlone) {
  struct Case {
    const char* name;
    const char* before;
    const char* text;
    // What a client beside sends in a loop, given its table.
    std::string (*beside)(const std::string&);
  };
  const std::string mate = in_slot_of("t", true), apart = in_slot_of("t", false);
  // What the client beside sends in a loop, to the slot-mate or to a table
  // of another slot.
  const auto writes = [](const std::string& tb) { return "UPSERT " + tb + ":1 SET x = rand() RETURN NONE"; };
  const auto defines = [](const std::string& tb) { return "DEFINE FIELD OVERWRITE g ON " + tb + " TYPE option<int>"; };
  const Case cases[] = {
      {"DEFINE INDEX", "", "DEFINE INDEX i ON t FIELDS a", writes},
      {"REBUILD INDEX", "DEFINE INDEX i ON t FIELDS a", "REBUILD INDEX i ON t", writes},
      {"a view", "", "DEFINE TABLE v AS SELECT a FROM t", writes},
      {"REMOVE INDEX", "DEFINE INDEX i ON t FIELDS a", "REMOVE INDEX i ON t", writes},
      {"REMOVE TABLE", "DEFINE INDEX i ON t FIELDS a", "REMOVE TABLE t", writes},
      {"a whole-table UPDATE", "", "UPDATE t SET a += 1 RETURN NONE", defines},
  };
  // The statement's answer and time on a store of its own of the same
  // records, with `beside` sent in a loop meanwhile (none: alone).
  struct Run {
    Lines got;
    std::chrono::steady_clock::duration took{};
    int during = 0;
  };
  // Enough for each statement to outlast many of the client's commits; the
  // sanitizers' builds make each record many times dearer.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kRecords = 3000;
#else
  constexpr int kRecords = 20000;
#endif
  const auto run = [](const Case& c, const std::string& beside) {
    fixture::BoundedEngine e;
    Run r;
    create(e, "t", 0, kRecords, 13);
    if (*c.before) {
      EXPECT_EQ(e.run(c.before), Lines{"NONE"});
    }
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread client;
    if (!beside.empty()) {
      EXPECT_EQ(e.run(beside).size(), 1u);
      client = std::thread([&] {
        while (!stop) {
          e.run(beside);
          ++sent;
        }
      });
      // It runs beside the client's statements from its first try.
      for (const auto until = std::chrono::steady_clock::now() + 10s;
           sent < 3 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
      EXPECT_GE(sent, 3) << "the client beside never answered";
    }
    const int before = sent;
    const auto began = std::chrono::steady_clock::now();
    r.got = e.run(c.text);
    r.took = std::chrono::steady_clock::now() - began;
    r.during = sent - before;
    stop = true;
    if (client.joinable()) client.join();
    return r;
  };
  const auto ok = [](const Run& r) { return r.got.size() == 1 && r.got[0].rfind("error", 0) != 0; };
  const auto seconds = [](std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " beside " + c.beside(mate));
    // The time it is held to: the longer of its run alone and its run
    // beside the same client of a table in another slot, on the same cores,
    // just before. A loaded machine can stretch any one run of a fraction
    // of a second past twice another: a run held up by the slot-mate is
    // held up in every round, one stretched by the machine seldom twice.
    std::string rounds;
    bool held_to_bound = false;
    for (int round = 0; round < 3 && !held_to_bound; ++round) {
      const Run alone = run(c, "");
      const Run apart_run = run(c, c.beside(apart));
      ASSERT_TRUE(ok(alone) && ok(apart_run)) << (alone.got.empty() ? "" : alone.got[0]) << " / "
                                              << (apart_run.got.empty() ? "" : apart_run.got[0]);
      const Run mated = run(c, c.beside(mate));
      ASSERT_EQ(mated.got.size(), 1u);
      ASSERT_TRUE(ok(mated)) << mated.got[0];
      held_to_bound = mated.took <= 2 * std::max(alone.took, apart_run.took);
      rounds += "; " + std::to_string(seconds(mated.took)) + " s beside " + std::to_string(mated.during) +
                " of the slot-mate's statements, " + std::to_string(seconds(alone.took)) + " s alone, " +
                std::to_string(seconds(apart_run.took)) + " s beside another slot's";
    }
    EXPECT_TRUE(held_to_bound) << "past twice its time apart in every round" << rounds;
  }
}

// A statement that stopped a build and then did not commit leaves the index
// defined and marked: its build starts over.
TEST(IndexBuild, AStopThatDoesNotCommitBuildsTheIndexAgain) {
  fixture::BoundedEngine e;
  create(e, "t", 0, 300);
  for (const std::string stop : {"REMOVE INDEX i ON t", "REMOVE TABLE t", "DEFINE INDEX OVERWRITE i ON t FIELDS a"}) {
    builder(*e.ds).hold_updates(true);
    ASSERT_EQ(e.run("DEFINE INDEX OVERWRITE i ON t FIELDS a CONCURRENTLY"), Lines{"NONE"}) << stop;
    ASSERT_EQ(wait_for(e, "i", "t", updates(0)), updates(0)) << stop;
    ASSERT_EQ(e.run("UPDATE t:1 SET a = 1000 RETURN NONE"), Lines{"[]"});
    e.run("BEGIN; " + stop + "; CANCEL");
    builder(*e.ds).hold_updates(false);
    EXPECT_EQ(wait_for(e, "i", "t", kBuilt), kBuilt) << stop;
    EXPECT_NE(one(e.run("SELECT * FROM t WHERE a = 1000 EXPLAIN")).find("Iterate Index"), std::string::npos) << stop;
    EXPECT_EQ(one(e.run("SELECT VALUE id FROM t WHERE a = 1000")), "[t:1]") << stop;
    expect_as_inline(e, "t", "i");
    ASSERT_EQ(e.run("REMOVE INDEX inline ON t; UPDATE t:1 SET a = 1 RETURN NONE"), (Lines{"NONE", "[]"}));
  }
}

// A build indexes each record as it is stored, and so does a REBUILD of
// it: no field's VALUE runs again and no event fires; a change queued
// meanwhile is its own writer's, made once.
TEST(IndexBuild, ARecordStaysAsStoredThroughItsBuilds) {
  fixture::BoundedEngine e;
  ASSERT_EQ(e.run("DEFINE FIELD n ON t VALUE $value + 1; DEFINE FIELD s ON t VALUE time::now();"
                  "DEFINE EVENT logged ON t WHEN $event = 'UPDATE' THEN (CREATE log SET n = $after.n)"),
            (Lines{"NONE", "NONE", "NONE"}));
  ASSERT_EQ(e.run("FOR $i IN 1..=300 { CREATE type::thing('t', $i) SET n = 1 }"), Lines{"NONE"});
  // Every record but the one written during the build.
  const std::string untouched = "SELECT VALUE [id, n, s] FROM t WHERE id != t:1";
  const Lines stored = e.run(untouched);
  ASSERT_EQ(one(e.run("SELECT count() FROM t WHERE n = 2 GROUP ALL")), "[{ count: 300 }]");
  builder(*e.ds).hold_updates(true);
  ASSERT_EQ(e.run("DEFINE INDEX i ON t FIELDS n CONCURRENTLY"), Lines{"NONE"});
  ASSERT_EQ(wait_for(e, "i", "t", updates(0)), updates(0));
  ASSERT_EQ(e.run("UPDATE t:1 SET n = 5 RETURN VALUE n"), Lines{"[6]"});
  builder(*e.ds).hold_updates(false);
  ASSERT_EQ(wait_for(e, "i", "t", kBuilt), kBuilt);
  EXPECT_EQ(e.run(untouched), stored);
  ASSERT_EQ(e.run("REBUILD INDEX i ON t"), Lines{"NONE"});
  ASSERT_EQ(wait_for(e, "i", "t", kBuilt), kBuilt);
  EXPECT_EQ(e.run(untouched), stored);
  EXPECT_EQ(e.run("SELECT VALUE n FROM t:1"), Lines{"[6]"});
  EXPECT_EQ(e.run("SELECT VALUE n FROM log"), Lines{"[6]"});
  for (const char* n : {"2", "6"})
    EXPECT_EQ(e.run(std::string("SELECT VALUE id FROM t WHERE n = ") + n),
              e.run(std::string("SELECT VALUE id FROM t WITH NOINDEX WHERE n = ") + n))
        << n;
  EXPECT_NE(one(e.run("SELECT * FROM t WHERE n = 6 EXPLAIN")).find("Iterate Index"), std::string::npos);
}

// A statement that stops a build sees the index's keys as they were when
// it began. A writer that queued a change into the stopped build after that
// must not leave its queue entry for the next build of the index.
TEST(IndexBuild, AChangeQueuedAfterTheStopBeganFailsTheStop) {
  fixture::BoundedEngine e;
  create(e, "t", 0, 300);
  builder(*e.ds).hold_updates(true);
  ASSERT_EQ(e.run("DEFINE INDEX i ON t FIELDS a CONCURRENTLY"), Lines{"NONE"});
  ASSERT_EQ(wait_for(e, "i", "t", updates(0)), updates(0));
  Held writer(e);
  ASSERT_EQ(writer.last("UPDATE t:1 SET a = 1000 RETURN NONE"), "[]");
  Held stop(e);
  writer.commit();
  ASSERT_EQ(stop.last("REBUILD INDEX i ON t"), "NONE");
  EXPECT_FALSE(stop.tx().commit());
  builder(*e.ds).hold_updates(false);
  EXPECT_EQ(wait_for(e, "i", "t", kBuilt), kBuilt);
  EXPECT_EQ(one(e.run("SELECT VALUE id FROM t WHERE a = 1000")), "[t:1]");
  expect_as_inline(e, "t", "i");
}

TEST(IndexBuild, RemovingTheIndexStopsItsBuildAndLeavesNoKey) {
  fixture::BoundedEngine e;
  create(e, "t", 0, 2000);
  builder(*e.ds).hold_updates(true);
  ASSERT_EQ(e.run("DEFINE INDEX i ON t FIELDS a CONCURRENTLY"), Lines{"NONE"});
  ASSERT_EQ(e.run("UPDATE t:1 SET a = 5 RETURN NONE"), Lines{"[]"});
  // A batch the build commits after the removal's snapshot began fails the
  // removal's commit and starts the build over; removed again, it goes.
  Lines removed;
  for (int tries = 0; tries < 20; ++tries) {
    removed = e.run("REMOVE INDEX i ON t");
    if (removed != Lines{"NONE"} && one(removed).find("Resource busy") != std::string::npos) continue;
    break;
  }
  ASSERT_EQ(removed, Lines{"NONE"});
  EXPECT_TRUE(under(*e.ds, "t", "i").empty());
  // Defined again, it builds from the start.
  builder(*e.ds).hold_updates(false);
  ASSERT_EQ(e.run("DEFINE INDEX i ON t FIELDS a CONCURRENTLY"), Lines{"NONE"});
  EXPECT_EQ(wait_for(e, "i", "t", kBuilt), kBuilt);
  EXPECT_EQ(entries(under(*e.ds, "t", "i")).size(), 2000u);
  ASSERT_EQ(e.run("REMOVE TABLE t"), Lines{"NONE"});
  EXPECT_TRUE(under(*e.ds, "t", "i").empty());
}

// The index's entries once built, against those an inline build over the
// same fields writes over the same final records.
void expect_as_inline(Engine& e, const std::string& tb, const std::string& ix, const std::string& fields) {
  ASSERT_EQ(e.run("DEFINE INDEX inline ON " + tb + " FIELDS " + fields), Lines{"NONE"});
  const Pairs built = under(*e.ds, tb, ix);
  EXPECT_EQ(queue_keys(built), 0u);
  const Pairs want = under(*e.ds, tb, "inline");
  EXPECT_EQ(built.size(), want.size());
  EXPECT_TRUE(built == want) << "the entries differ";
  // A number a record: an entry a record.
  if (fields == "a") {
    EXPECT_EQ(one(e.run("SELECT count() FROM " + tb + " GROUP ALL")),
              "[{ count: " + std::to_string(entries(want).size()) + " }]");
  }
}

TEST(IndexBuild, EightWritersDuringABuildEndAsAnInlineBuild) {
  fixture::BoundedEngine e;
  constexpr int kRecords = 100'000;
  create(e, "t", 0, kRecords);
  ASSERT_EQ(e.run("DEFINE INDEX i ON t FIELDS a CONCURRENTLY"), Lines{"NONE"});
  std::atomic<bool> built{false};
  std::atomic<int> ops{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&, w] {
      std::mt19937 rng(w);
      auto any = [&] { return std::to_string(rng() % kRecords); };
      int fresh = kRecords + w * 100'000;
      // Runs on past `built` for a little, so that direct writes meet the
      // last queued ones.
      for (int n = 0, after = 0; n < 3000 && (!built || ++after <= 20); ++n) {
        const std::string v = std::to_string(rng() % 200);
        switch (rng() % 5) {
          case 0: e.run("CREATE t:" + std::to_string(fresh++) + " SET a = " + v + " RETURN NONE"); break;
          case 1: e.run("DELETE t:" + any()); break;
          case 2: e.run("BEGIN; UPDATE t:" + any() + " SET a = " + v + "; CREATE t:" + std::to_string(fresh++) + " SET a = 1; CANCEL"); break;
          default: e.run("UPDATE t:" + any() + " SET a = " + v + " RETURN NONE"); break;
        }
        ++ops;
      }
    });
  }
  EXPECT_EQ(wait_for(e, "i", "t", kBuilt), kBuilt);
  built = true;
  const int during = ops.load();
  for (auto& t : writers) t.join();
  EXPECT_GT(during, 8);
  expect_as_inline(e, "t", "i");
}

// ---- builds beside writers of their table, and builds that end in error

// One record's fields for the indexes of every kind: a vector v of four
// numbers, a number a, a text body of two words, each word "k" and two
// digits, so that a word's text is found in a body only as that word, and
// tags, 16 numbers that no other record holds: record `id`'s change `seq`
// (from 0) holds id * 100000 + seq * 16 + 0 .. 15, modulo 100000.
std::string fields_of(std::mt19937& rng, std::int64_t id, unsigned seq) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  char b[200];
  const double x = u(rng), y = u(rng), z = u(rng), w = u(rng);
  const auto a = static_cast<unsigned>(rng() % 20), first = static_cast<unsigned>(rng() % 20),
             second = static_cast<unsigned>(rng() % 20);
  std::snprintf(b, sizeof b, "v = [%.6f, %.6f, %.6f, %.6f], a = %u, body = 'k%02u k%02u', tags = [", x, y, z, w, a,
                first, second);
  std::string out = b;
  for (unsigned j = 0; j < 16; ++j)
    out += (j ? ", " : "") + std::to_string(id * 100000 + (seq * 16 + j) % 100000);
  return out + "]";
}

// The same for a change of record `id` with tags no earlier call gave it.
std::string fields_of(std::mt19937& rng, std::int64_t id) {
  static std::atomic<unsigned> seq{1};
  return fields_of(rng, id, seq++);
}

void create_fields(Engine& e, int n) {
  std::mt19937 rng(7);
  for (int at = 0; at < n; at += 1000) {
    std::string q;
    for (int i = at; i < std::min(n, at + 1000); ++i)
      q += "CREATE t:" + std::to_string(i) + " SET " + fields_of(rng, i, 0) + " RETURN NONE;";
    for (const std::string& l : e.run("BEGIN;" + q + "COMMIT;")) ASSERT_EQ(l, "[]");
  }
}

struct IndexKind {
  const char* name;
  // Defines index i on t, in the background.
  std::string define;
  // Whether the index answers as the scan does over t's n records, and is
  // read for it once built.
  void (*answers_as_scan)(Engine& e, int n, bool built);
};

std::string knn_query(int n, const std::string& op) {
  return "SELECT id, vector::distance::knn() AS d FROM t WHERE v <|" + std::to_string(n) + op +
         "|> [0.5, 0.5, 0.5, 0.5] ORDER BY id";
}

void uses_index(Engine& e, bool built, const std::string& query) {
  const std::string plan = one(e.run(query + " EXPLAIN"));
  EXPECT_EQ(plan.find("Iterate Table") == std::string::npos, built) << query << ": " << plan;
}

// Each sampled record's tag finds it alone (of t:0 to t:n-1, those there
// are), and the index holds an entry
// for each of every record's tags: one kept at a tag its record no longer
// holds shows. An entry costs the build more than a change costs a writer,
// who queues one change for all 16.
void tags_answer_as_scan(Engine& e, int n, bool built) {
  for (int i = 0; i < n; i += std::max(1, n / 20)) {
    const std::string tag = one(e.run("SELECT VALUE tags[3] FROM ONLY t:" + std::to_string(i)));
    if (tag == "NONE") continue;  // a record removed
    const std::string q = "SELECT VALUE id FROM t WHERE tags CONTAINS " + tag;
    EXPECT_EQ(one(e.run(q)), "[t:" + std::to_string(i) + "]") << tag;
    EXPECT_EQ(e.run(q), e.run("SELECT VALUE id FROM t WITH NOINDEX WHERE tags CONTAINS " + tag));
  }
  if (built) {
    EXPECT_EQ(entries(under(*e.ds, "t", "i")).size(), 16u * static_cast<std::size_t>(n));
  }
  uses_index(e, built, "SELECT VALUE id FROM t WHERE tags CONTAINS 300003");
}

const IndexKind kKinds[] = {
    {"plain", "DEFINE INDEX OVERWRITE i ON t FIELDS tags CONCURRENTLY", tags_answer_as_scan},
    {"full-text",
     "DEFINE ANALYZER IF NOT EXISTS words TOKENIZERS blank; "
     "DEFINE INDEX OVERWRITE i ON t FIELDS body SEARCH ANALYZER words BM25 CONCURRENTLY",
     [](Engine& e, int, bool built) {
       for (int w = 0; w < 20; ++w) {
         char word[8];
         std::snprintf(word, sizeof word, "k%02d", w);
         const Lines got = e.run(std::string("SELECT VALUE id FROM t WHERE body @@ '") + word + "' ORDER BY id");
         // A match has no scan to answer it: it answers the index's absence.
         if (!built)
           EXPECT_EQ(got, Lines{std::string("error: There was no suitable index supporting the expression "
                                            "'body @@ '") + word + "''"});
         else {
           const Lines want = e.run(std::string("SELECT VALUE id FROM t WHERE body CONTAINS '") + word + "' ORDER BY id");
           EXPECT_EQ(got, want) << word;
           // Record by record, each found by its document id.
           EXPECT_EQ(e.run(std::string("SELECT VALUE id FROM t WITH NOINDEX WHERE body @@ '") + word + "' ORDER BY id"),
                     want)
               << word;
         }
       }
       uses_index(e, built, "SELECT VALUE id FROM t WHERE body @@ 'k03'");
     }},
    // Every record is among the n nearest, at the distance of its stored
    // vector: one left out, or kept at a vector it no longer holds, shows.
    {"HNSW", "DEFINE INDEX OVERWRITE i ON t FIELDS v HNSW DIMENSION 4 DIST EUCLIDEAN M 16 EFC 40 CONCURRENTLY",
     [](Engine& e, int n, bool built) {
       const Lines got = e.run(knn_query(n, ",40"));
       EXPECT_EQ(got, e.run(knn_query(n, ",EUCLIDEAN")));
       EXPECT_EQ(one(e.run("SELECT count() FROM (" + knn_query(n, ",40") + ") GROUP ALL")),
                 "[{ count: " + std::to_string(n) + " }]");
       uses_index(e, built, knn_query(n, ",40"));
     }},
    {"unique", "DEFINE INDEX OVERWRITE i ON t FIELDS tags UNIQUE CONCURRENTLY", tags_answer_as_scan},
    {"M-tree", "DEFINE INDEX OVERWRITE i ON t FIELDS v MTREE DIMENSION 4 DIST EUCLIDEAN CONCURRENTLY",
     [](Engine& e, int n, bool built) {
       EXPECT_EQ(e.run(knn_query(n, "")), e.run(knn_query(n, ",EUCLIDEAN")));
       uses_index(e, built, knn_query(n, ""));
     }},
};

const IndexKind& kind(std::string_view name) {
  for (const IndexKind& k : kKinds)
    if (k.name == name) return k;
  std::abort();
}

bool defined(const Lines& l) { return !l.empty() && l.back() == "NONE" && l.front() == "NONE"; }

// INFO FOR INDEX once it answers built or error, or its last answer after
// `bound`: the status keeps moving while writers queue changes, so the
// bound is on the whole build.
std::string wait_ended(Engine& e, std::chrono::seconds bound) {
  std::string got;
  for (auto until = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < until;) {
    got = info(e, "i", "t");
    if (got == kBuilt || got.find("'error'") != std::string::npos) return got;
    std::this_thread::sleep_for(5ms);
  }
  return got;
}

// The processor time the whole process has had. Pinned to one core, it is
// the time that core gave the build and its writers, whatever else the
// machine runs beside them.
double process_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Two writers, each looping single-record UPDATEs of t's n records until
// stopped, or of their own records (the even ones, the odd ones); every
// UPDATE must answer. Each is timed by the processor time the whole process
// had while it ran: pinned to one core, what the core gave the writers, the
// build and the store meanwhile, whatever else the machine runs. An UPDATE
// that waits for the build waits while the build runs, so the wait counts.
class TightWriters {
 public:
  TightWriters(Engine& e, int n, bool own_records = false) {
    for (unsigned w = 0; w < 2; ++w)
      threads_.emplace_back([this, &e, n, w, own_records] {
        std::mt19937 rng(100 + w);
        // Each writer's changes of a record hold tags of their own.
        unsigned changes = w;
        while (!stop_) {
          const unsigned id = own_records ? rng() % (n / 2) * 2 + w : rng() % n;
          const std::string q =
              "UPDATE t:" + std::to_string(id) + " SET " + fields_of(rng, id, changes += 2) + " RETURN NONE";
          const double start = process_seconds();
          const Lines got = e.run(q);
          const double took = process_seconds() - start;
          {
            std::lock_guard l(mu_);
            longest_ = std::max(longest_, took);
            if (got != Lines{"[]"} && failed_.empty()) failed_ = q + ": " + one(got);
          }
          ++writes_;
        }
      });
  }
  ~TightWriters() { stop(); }
  // Waits until they have written `more` times since this call, at most a
  // minute; whether they did.
  bool wrote(int more) {
    const int until_writes = writes_ + more;
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
      if (writes_ >= until_writes) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // The longest UPDATE since the last call.
  double longest() {
    std::lock_guard l(mu_);
    return std::exchange(longest_, 0.0);
  }
  // The first UPDATE that did not answer, once they have stopped.
  std::string stop() {
    stop_ = true;
    for (auto& t : threads_) t.join();
    threads_.clear();
    return failed_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> writes_{0};
  std::mutex mu_;
  double longest_ = 0;
  std::string failed_;
  std::vector<std::thread> threads_;
};

// Pins every thread of the process, and those they start, to one of the
// processors it may run on, until it goes: a build and two tight writers
// then share one core, as on a slow machine.
class OnOneCore {
 public:
  OnOneCore() {
    CPU_ZERO(&before_);
    EXPECT_EQ(::sched_getaffinity(0, sizeof before_, &before_), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &before_)) {
        CPU_SET(c, &one);
        break;
      }
    EXPECT_TRUE(all(one));
  }
  ~OnOneCore() { all(before_); }

 private:
  static bool all(const cpu_set_t& set) {
    bool ok = true;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
      ok = ::sched_setaffinity(std::stoi(task.path().filename().string()), sizeof set, &set) == 0 && ok;
    return ok;
  }
  cpu_set_t before_;
};

// The process's processor seconds from `define` to the build's end, and
// that end. It waits until the build ends, or has had `bound` processor
// seconds, or `wall` seconds have passed: a build that only waits is still
// caught.
std::pair<double, std::string> timed_build(Engine& e, const std::string& define, double bound,
                                           std::chrono::seconds wall) {
  const double start = process_seconds();
  if (!defined(e.run(define))) return {0, "not defined"};
  std::string got;
  for (auto until = std::chrono::steady_clock::now() + wall; std::chrono::steady_clock::now() < until;) {
    got = info(e, "i", "t");
    if (got == kBuilt || got.find("'error'") != std::string::npos || process_seconds() - start > bound) break;
    std::this_thread::sleep_for(5ms);
  }
  return {process_seconds() - start, std::move(got)};
}

// A background build beside two tight writers of its table, all on one
// core, defined over the index built inline, as in a store that had it:
// it ends, within a few times the same build alone in the same run, however
// much faster the writers queue their changes than a build applies them;
// the index then finds every record as the scan does, and the writers'
// later changes reach it directly. Each run is a store of its own. A
// full-text index defined again has new trees under the replaced ones'
// names, whose cached nodes the tree caches tell apart by their build.
TEST(IndexBuild, BuildsBesideTwoTightWritersOfTheTableOnOneCoreEndAndAnswerAsTheScan) {
  struct Case {
    const char* kind;
    int records;
  };
#if defined(__SANITIZE_ADDRESS__)
  const Case cases[] = {{"HNSW", 300}, {"HNSW", 1000}, {"full-text", 300}, {"plain", 300},
                        {"unique", 300}, {"M-tree", 300}};
#else
  const Case cases[] = {{"HNSW", 1000}, {"HNSW", 5000}, {"full-text", 1000}, {"plain", 1000},
                        {"unique", 1000}, {"M-tree", 1000}};
#endif
  const OnOneCore pinned;
  // Each case on its own: one that fails ends only itself.
  for (const Case& c : cases) [&] {
      const IndexKind& k = kind(c.kind);
      SCOPED_TRACE(std::string(c.kind) + " over " + std::to_string(c.records));
      std::string inline_build = k.define;
      inline_build.erase(inline_build.find(" CONCURRENTLY"));
      auto store = [&](fixture::BoundedEngine& e) {
        create_fields(e, c.records);
        ASSERT_TRUE(defined(e.run(inline_build)));
      };
      double alone = 0;
      {
        fixture::BoundedEngine e;
        store(e);
        auto [took, ended] = timed_build(e, k.define, 600, 600s);
        ASSERT_EQ(ended, kBuilt);
        alone = took;
      }
      // Writers take two thirds of the core, and the queue's changes cost at
      // most one more build's work; the rest is margin. Counted in the
      // core's time, so another process taking the core for a while does
      // not count; the wall's bound leaves room for that.
      const double bound = 8 * alone + 5;
      const auto wall = std::chrono::seconds(static_cast<int>(4 * bound) + 60);
      for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        fixture::BoundedEngine e;
        store(e);
        TightWriters writers(e, c.records);
        ASSERT_TRUE(writers.wrote(20));
        auto [took, ended] = timed_build(e, k.define, bound, wall);
        EXPECT_EQ(ended, kBuilt);
        EXPECT_LE(took, bound) << "alone " << alone << " s";
        // Their writes from here reach the index at once.
        EXPECT_TRUE(writers.wrote(20));
        EXPECT_EQ(writers.stop(), "");
        ASSERT_EQ(ended, kBuilt);
        k.answers_as_scan(e, c.records, true);
        EXPECT_EQ(queue_keys(under(*e.ds, "t", "i")), 0u);
      }
  }();
}

// t's n records with every kind's fields, and their index i of kind `k`
// being built, held at the start of its update phase.
void held_at_updates(fixture::BoundedEngine& e, const IndexKind& k, int n) {
  create_fields(e, n);
  builder(*e.ds).hold_updates(true);
  ASSERT_TRUE(defined(e.run(k.define)));
  ASSERT_EQ(wait_for(e, "i", "t", updates(0)), updates(0));
}

// A commit of the index's marker between a try's snapshot and its commit,
// made from the build's own thread just before the try commits: the store
// fails the try as it fails one that a writer beat.
class BeatenTries {
 public:
  // Beats the tries for which `beat` (given the try's number, from 1) says
  // so, of the build of index `ix` on `tb`.
  BeatenTries(Engine& e, std::function<bool(int)> beat, std::string tb = "t", std::string ix = "i")
      : b_(builder(*e.ds)) {
    b_.before_commit([this, &e, beat = std::move(beat), tb = std::move(tb), ix = std::move(ix)] {
      if (!beat(++tries_)) return;
      auto tx = *e.ds->transaction(kvs::TransactionType::Write, kvs::LockType::Optimistic);
      EXPECT_TRUE(tx->set(key::index::ib("test", "test", tb, ix), kvs::Val{}));
      EXPECT_TRUE(tx->commit());
      ++beaten_;
    });
  }
  ~BeatenTries() { b_.before_commit(nullptr); }
  int beaten() const { return beaten_; }
  int tries() const { return tries_; }

 private:
  idx::IndexBuilder& b_;
  std::atomic<int> tries_{0}, beaten_{0};
};

// Every first try of a batch or a range is beaten: each runs again, and the
// index is complete, as an inline build would make it.
TEST(IndexBuild, ABatchOrRangeWhoseCommitIsBeatenRunsAgain) {
  constexpr int kRecords = 600;  // three batches of the scan
  for (const IndexKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    fixture::BoundedEngine e;
    create_fields(e, kRecords);
    BeatenTries beaten(e, [](int n) { return n % 2 == 1; });
    builder(*e.ds).hold_updates(true);
    ASSERT_TRUE(defined(e.run(k.define)));
    ASSERT_EQ(wait_for(e, "i", "t", updates(0)), updates(0));
    // More queued changes than the close takes, some records' twice: they
    // go in ranges before it.
    std::mt19937 rng(3);
    for (int i = 0; i < 180; ++i)
      ASSERT_EQ(e.run("UPDATE t:" + std::to_string(i * 7 % 160) + " SET " +
                      fields_of(rng, i * 7 % 160, i + 1) + " RETURN NONE"),
                Lines{"[]"});
    builder(*e.ds).hold_updates(false);
    ASSERT_EQ(wait_for(e, "i", "t", kBuilt), kBuilt);
    // The scan's three batches, the ranges and the close: each commit's
    // first try beaten, its second through.
    EXPECT_GE(beaten.beaten(), 5);
    EXPECT_EQ(beaten.tries(), 2 * beaten.beaten());
    k.answers_as_scan(e, kRecords, true);
    if (std::string_view(k.name) == "plain") expect_as_inline(e, "t", "i", "tags");
  }
}

// A writer that queues a record's change while a range applies an earlier
// change of the same record, and commits before the range does: it finds
// the record's first number kept, writes nothing the range writes, and the
// range commits at its first try.
TEST(IndexBuild, AWriterQueueingBesideARangeOfItsRecordMeetsNothingOfIt) {
  fixture::BoundedEngine e;
  create(e, "t", 0, 60);
  builder(*e.ds).hold_updates(true);
  ASSERT_EQ(e.run("DEFINE INDEX i ON t FIELDS a CONCURRENTLY"), Lines{"NONE"});
  ASSERT_EQ(wait_for(e, "i", "t", updates(0)), updates(0));
  // Numbers 0 to 49 make the first range; 50 stays open and holds the
  // second back until t:1's change 51 is committed and its first range is.
  ASSERT_EQ(e.run("UPDATE t:1 SET a = 1001 RETURN NONE"), Lines{"[]"});
  for (int i = 10; i < 59; ++i)
    ASSERT_EQ(e.run("UPDATE t:" + std::to_string(i) + " SET a = 5 RETURN NONE"), Lines{"[]"});
  Held open(e);
  ASSERT_EQ(open.last("UPDATE t:5 SET a = 1005 RETURN NONE"), "[]");
  ASSERT_EQ(e.run("UPDATE t:1 SET a = 2001 RETURN NONE"), Lines{"[]"});
  builder(*e.ds).hold_updates(false);
  // The scan counted the 60 records first.
  ASSERT_EQ(wait_for(e, "i", "t", updates(110)), updates(110));
  // Queued as number 52, past the second range, and committed as that
  // range is about to commit.
  Held late(e);
  ASSERT_EQ(late.last("UPDATE t:1 SET a = 3001 RETURN NONE"), "[]");
  std::atomic<int> commits{0};
  builder(*e.ds).before_commit([&] {
    if (commits++ == 0) {
      EXPECT_TRUE(late.tx().commit());
    }
  });
  open.commit();
  EXPECT_EQ(wait_for(e, "i", "t", kBuilt), kBuilt);
  builder(*e.ds).before_commit(nullptr);
  // The second range and the last, each once.
  EXPECT_EQ(commits.load(), 2);
  for (const char* a : {"1001", "2001", "3001", "1005", "5"})
    EXPECT_EQ(e.run(std::string("SELECT VALUE id FROM t WHERE a = ") + a),
              e.run(std::string("SELECT VALUE id FROM t WITH NOINDEX WHERE a = ") + a))
        << a;
  expect_as_inline(e, "t", "i");
}

// A build whose every try is beaten ends in error once its tries are spent,
// soon, and its index is left aside by its table's writers from then on.
// Left aside by the queries as while it builds, it answers what the scan
// answers:
// a nearest-neighbour condition that only a vector index serves is
// measured record by record with the index's distance, never an empty
// answer.
TEST(IndexBuild, AnIndexWhoseBuildEndedInErrorAnswersAsTheScan) {
  constexpr int kRecords = 300;
  for (const IndexKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    fixture::BoundedEngine e;
    held_at_updates(e, k, kRecords);
    ASSERT_FALSE(HasFatalFailure());
    // While it builds.
    k.answers_as_scan(e, kRecords, false);
    ASSERT_EQ(e.run("UPDATE t:1 SET v = [0.5, 0.5, 0.5, 0.5], a = 1, body = 'k01', tags = [90000001] RETURN NONE"),
              Lines{"[]"});
    // Its range beaten at every try.
    {
      BeatenTries beaten(e, [](int) { return true; });
      builder(*e.ds).hold_updates(false);
      const std::string failed = wait_for(e, "i", "t", kBuilt);
      EXPECT_NE(failed.find("status: 'error'"), std::string::npos) << failed;
      EXPECT_NE(failed.find("Resource busy"), std::string::npos) << failed;
      EXPECT_EQ(beaten.beaten(), 10);
    }
    // Its queue is gone and the index is left aside by its table's writers
    // as by the queries: nothing more is queued.
    EXPECT_EQ(queue_keys(under(*e.ds, "t", "i")), 0u);
    ASSERT_EQ(e.run("UPDATE t:2 SET v = [0.6, 0.5, 0.5, 0.5], a = 2, body = 'k02', tags = [90000002] RETURN NONE"),
              Lines{"[]"});
    EXPECT_EQ(queue_keys(under(*e.ds, "t", "i")), 0u);
    k.answers_as_scan(e, kRecords, false);
  }
}

// ---- what a build ends with, whatever meets it

// One step of a case: statements with the answers they must give, or a
// turn of the build, of a transaction the case holds open, or of the store.
struct Step {
  enum class Op { Answers, Records, Hold, Release, Ends, Fails, Steady, Same, Plan, Open, Commit, Cancel, Beat, Reopen,
                  Queue };
  Op op;
  std::string text;
  Lines want = {};
  bool on = false;
  // For Open: statements run once that transaction has ended, before the
  // builds learn of it, and their answers.
  std::string then = {};
  Lines then_want = {};
};
Step answers(std::string text, Lines want) { return {Step::Op::Answers, std::move(text), std::move(want)}; }
// Records t:0 to t:n-1 with every kind's fields.
Step records(int n) { return {Step::Op::Records, std::to_string(n)}; }
Step hold() { return {Step::Op::Hold, ""}; }
Step release() { return {Step::Op::Release, ""}; }
// The build ends so (or gets there), as INFO FOR INDEX says.
Step ends(std::string status) { return {Step::Op::Ends, std::move(status)}; }
// The build ends in error, its message holding `text`.
Step fails(std::string text) { return {Step::Op::Fails, std::move(text)}; }
// INFO FOR INDEX says so, and still does a little later.
Step steady(std::string status) { return {Step::Op::Steady, std::move(status)}; }
// A SELECT ... WHERE answers through its plan as WITH NOINDEX does, with
// the fast paths on and off.
Step same(std::string query) { return {Step::Op::Same, std::move(query)}; }
// Whether the plan of a SELECT ... WHERE reads the index.
Step plan(std::string query, bool index) { return {Step::Op::Plan, std::move(query), {}, index}; }
// Statements of a transaction held open, the last answering `want`.
Step open(std::string text, std::string want = "[]") { return {Step::Op::Open, std::move(text), {std::move(want)}}; }
// The same, and `then` run the moment it ends, before the builds learn of
// it.
Step open(std::string text, std::string want, std::string then, Lines then_want) {
  return {Step::Op::Open, std::move(text), {std::move(want)}, false, std::move(then), std::move(then_want)};
}
// The held transaction opened `n`th (from 0) commits, or is cancelled.
Step commit(int n) { return {Step::Op::Commit, std::to_string(n)}; }
Step cancel(int n) { return {Step::Op::Cancel, std::to_string(n)}; }
// Every commit of the build is beaten from here, or no more.
Step beat(bool on) { return {Step::Op::Beat, "", {}, on}; }
Step reopen() { return {Step::Op::Reopen, ""}; }
// No change is queued for the index.
Step queue_empty() { return {Step::Op::Queue, ""}; }

std::string failed(const std::string& message) {
  return "{ building: { error: '" + message + "', status: 'error' } }";
}

struct BuildCase {
  const char* name;
  const char* ix;
  const char* tb;
  std::vector<Step> steps;
};

void play(const BuildCase& c) {
  kvs::rocksdb::test::TempDir dir;
  const std::string path = dir / "db";
  auto e = std::make_unique<fixture::BoundedEngine>(path);
  std::vector<std::unique_ptr<Held>> held;
  std::unique_ptr<BeatenTries> beaten;
  const std::string ix = c.ix, tb = c.tb;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + ": " + s.text);
    switch (s.op) {
      case Step::Op::Answers: EXPECT_EQ(e->run(s.text), s.want); break;
      case Step::Op::Records: create_fields(*e, std::stoi(s.text)); break;
      case Step::Op::Hold: builder(*e->ds).hold_updates(true); break;
      case Step::Op::Release: builder(*e->ds).hold_updates(false); break;
      case Step::Op::Ends: EXPECT_EQ(wait_for(*e, ix, tb, s.text), s.text); break;
      case Step::Op::Fails: {
        const std::string got = wait_for(*e, ix, tb, kBuilt);
        EXPECT_NE(got.find("status: 'error'"), std::string::npos) << got;
        EXPECT_NE(got.find(s.text), std::string::npos) << got;
        break;
      }
      case Step::Op::Steady:
        EXPECT_EQ(info(*e, ix, tb), s.text);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(info(*e, ix, tb), s.text);
        break;
      case Step::Op::Same: {
        std::string scan = s.text;
        scan.replace(scan.find(" WHERE "), 7, " WITH NOINDEX WHERE ");
        const Lines want = e->run(scan);
        EXPECT_EQ(e->run(s.text), want);
        e->ds->set_fast_paths(ctx::FastPaths::none());
        EXPECT_EQ(e->run(s.text), want);
        EXPECT_EQ(e->run(scan), want);
        e->ds->set_fast_paths(ctx::FastPaths::all());
        break;
      }
      case Step::Op::Plan: {
        const std::string p = one(e->run(s.text + " EXPLAIN"));
        EXPECT_EQ(p.find("Iterate Table") == std::string::npos, s.on) << p;
        break;
      }
      case Step::Op::Open:
        held.push_back(std::make_unique<Held>(*e));
        if (!s.then.empty())
          held.back()->tx().on_completion([&e, &s](bool) { EXPECT_EQ(e->run(s.then), s.then_want) << s.then; });
        EXPECT_EQ(held.back()->last(s.text), s.want.front());
        break;
      case Step::Op::Commit: held[std::stoul(s.text)]->commit(); break;
      case Step::Op::Cancel: held[std::stoul(s.text)]->cancel(); break;
      case Step::Op::Beat:
        if (s.on) beaten = std::make_unique<BeatenTries>(*e, [](int) { return true; }, tb, ix);
        else beaten.reset();
        break;
      case Step::Op::Reopen: {
        held.clear();
        beaten.reset();
        e.reset();
        e = std::make_unique<fixture::BoundedEngine>(path);
        break;
      }
      case Step::Op::Queue: EXPECT_EQ(queue_keys(under(*e->ds, tb, ix)), 0u); break;
    }
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// CREATEs of u:100 on, each with a value of its own in `field`, and their
// answers.
std::pair<std::string, Lines> creates(int n, const std::string& field = "v") {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += "CREATE u:" + std::to_string(100 + i) + " SET " + field + " = " + std::to_string(100 + i) + " RETURN NONE;";
  return {text, Lines(static_cast<std::size_t>(n), "[]")};
}

// Whatever meets a build, it ends with the table's answer: a unique index
// ends in error only for a value two records hold at its close, however
// the duplicate reached it (the stored records, its queue, a range, the
// close) and wherever its ranges were cut, and is then left aside by every
// plan while its writers refuse the value; a statement that is cancelled or
// refused leaves a build as it was; a change the index would refuse is
// refused while it builds too; and a build that fails for another reason
// leaves its index to nobody until the store builds it again.
TEST(IndexBuild, ABuildEndsWithWhatItsTableSaysWhateverMeetsIt) {
  const std::string define = "DEFINE INDEX uv ON u FIELDS v UNIQUE CONCURRENTLY";
  const std::string stored = "CREATE u:1 SET v = 1 RETURN NONE; CREATE u:2 SET v = 1 RETURN NONE; "
                             "CREATE u:3 SET v = 3 RETURN NONE";
  const Lines three = {"[]", "[]", "[]"};
  const std::string dup1 = "Database index `uv` already contains 1, with record `u:1`";
  const std::string dup3 = "Database index `uv` already contains 3, with record `u:3`";
  const std::string by_v1 = "SELECT VALUE id FROM u WHERE v = 1 ORDER BY id";
  const std::string v1 = "SELECT * FROM u WHERE v = 1";
  const std::string cancelled = "error: The query was not executed due to a cancelled transaction";
  const auto [many, many_answers] = creates(150);
  const auto [many_tags, many_tags_answers] = creates(150, "tags");
  // A record's change that keeps one of its values: taken off before the
  // new ones go on, it stays.
  auto keeps_one = [&](const char* name, bool ranges) {
    std::vector<Step> s = {answers("CREATE u:1 SET tags = [1, 2] RETURN NONE", {"[]"}), hold(),
                           answers("DEFINE INDEX ut ON u FIELDS tags UNIQUE CONCURRENTLY", {"NONE"}),
                           ends(updates(0)), answers("UPDATE u:1 SET tags = [2, 3] RETURN NONE", {"[]"})};
    if (ranges) s.push_back(answers(many_tags, many_tags_answers));
    for (Step x : {release(), ends(kBuilt), same("SELECT VALUE id FROM u WHERE tags CONTAINS 2"),
                   same("SELECT VALUE id FROM u WHERE tags CONTAINS 1"),
                   answers("CREATE u:2 SET tags = [2] RETURN NONE",
                           {"error: Database index `ut` already contains 2, with record `u:1`"})})
      s.push_back(std::move(x));
    return BuildCase{name, "ut", "u", std::move(s)};
  };
  // A unique index whose build met the value u:1 and u:2 share, and u:2
  // has given it up since.
  const std::vector<Step> failed_unique = {answers(stored, three), answers(define, {"NONE"}), ends(failed(dup1)),
                                           answers("UPDATE u:2 SET v = 2 RETURN NONE", {"[]"})};
  auto after_failed_unique = [&](std::string stop) {
    std::vector<Step> s = failed_unique;
    for (Step x : {answers("BEGIN; " + stop + "; CANCEL", {cancelled}), steady(failed(dup1)),
                   plan("SELECT * FROM u WHERE v = 2", false), same("SELECT VALUE id FROM u WHERE v = 2"),
                   answers("CREATE u:4 SET v = 3 RETURN NONE", {"error: " + dup3})})
      s.push_back(std::move(x));
    return s;
  };
  auto over_built = [&](const char* ix, const char* tb, std::string define_it, std::string stop, std::string query) {
    return BuildCase{ix, ix, tb,
                     {answers("DEFINE ANALYZER an TOKENIZERS blank", {"NONE"}),
                      answers(std::string("CREATE ") + tb + ":1 SET a = 1, t = 'a b' RETURN NONE; CREATE " + tb +
                                  ":2 SET a = 2, t = 'b' RETURN NONE",
                              {"[]", "[]"}),
                      answers(define_it, {"NONE"}), ends(kBuilt), answers("BEGIN; " + stop + "; CANCEL", {cancelled}),
                      steady(kBuilt), plan(query, true), same(query)}};
  };
  const std::string hnsw = std::string(kind("HNSW").define), mtree = std::string(kind("M-tree").define);
  const std::string dimension = "error: Incorrect vector dimension (3). Expected a vector of 4 dimension.";
  const std::string not_a_vector = "error: The value cannot be converted to a vector: a";
  const BuildCase cases[] = {
      {"a value two stored records share, met by the scan",
       "uv",
       "u",
       {answers(stored, three), answers(define, {"NONE"}), ends(failed(dup1)), same(by_v1), plan(v1, false),
        answers("CREATE u:4 SET v = 1 RETURN NONE", {"error: " + dup1}), queue_empty()}},
      {"a value a queued change gives a second record, met by the close",
       "uv",
       "u",
       {answers("CREATE u:1 SET v = 1 RETURN NONE", {"[]"}), hold(), answers(define, {"NONE"}), ends(updates(0)),
        answers("CREATE u:2 SET v = 1 RETURN NONE", {"[]"}), release(), ends(failed(dup1)), same(by_v1),
        plan(v1, false), answers("CREATE u:4 SET v = 1 RETURN NONE", {"error: " + dup1}), queue_empty()}},
      {"the same, met by a range",
       "uv",
       "u",
       {answers("CREATE u:1 SET v = 1 RETURN NONE", {"[]"}), hold(), answers(define, {"NONE"}), ends(updates(0)),
        answers("CREATE u:2 SET v = 1 RETURN NONE", {"[]"}), answers(many, many_answers), release(),
        ends(failed(dup1)), same(by_v1), plan(v1, false),
        answers("CREATE u:4 SET v = 1 RETURN NONE", {"error: " + dup1}), queue_empty()}},
      {"a value two records share when the build begins, given up before its close",
       "uv",
       "u",
       {answers(stored, three), hold(), answers(define, {"NONE"}), ends(updates(0)),
        answers("UPDATE u:2 SET v = 2 RETURN NONE", {"[]"}), release(), ends(kBuilt), same(by_v1),
        same("SELECT VALUE id FROM u WHERE v = 2"), plan(v1, true),
        answers("CREATE u:4 SET v = 1 RETURN NONE", {"error: " + dup1})}},
      // u:2 takes 1 and is committed after u:1 gives 1 up, but u:3's writer,
      // open between them, cuts the range there: no committed state of the
      // table held 1 twice.
      {"a value given up in commit order before it is taken, across the ranges' cut",
       "uv",
       "u",
       {answers("CREATE u:1 SET v = 1 RETURN NONE; CREATE u:2 SET v = 2 RETURN NONE; CREATE u:3 SET v = 30 RETURN NONE",
                three),
        hold(), answers(define, {"NONE"}), ends(updates(0)), open("UPDATE u:2 SET v = 1 RETURN NONE"),
        open("UPDATE u:3 SET v = 40 RETURN NONE"), answers("UPDATE u:1 SET v = 10 RETURN NONE", {"[]"}), commit(0),
        release(), ends(updates(4)), commit(1), ends(kBuilt), same(by_v1), plan(v1, true),
        answers("CREATE u:4 SET v = 1 RETURN NONE",
                {"error: Database index `uv` already contains 1, with record `u:2`"})}},
      // Meanwhile the others see the built index, and its writers keep it.
      {"a REBUILD of a built unique index, in a transaction still open",
       "uv",
       "u",
       {answers("CREATE u:1 SET v = 1 RETURN NONE", {"[]"}), answers(define, {"NONE"}), ends(kBuilt),
        open("REBUILD INDEX uv ON u", "NONE"), steady(kBuilt), answers("CREATE u:2 SET v = 2 RETURN NONE", {"[]"}),
        answers("CREATE u:3 SET v = 1 RETURN NONE", {"error: " + dup1}), queue_empty(), cancel(0), steady(kBuilt),
        same("SELECT VALUE id FROM u WHERE v = 2"), plan("SELECT * FROM u WHERE v = 2", true)}},
      // A writer that begins once the REBUILD has committed queues its change
      // for the new build, however soon.
      {"a writer at once after a REBUILD of a running build commits",
       "uv",
       "u",
       {answers("CREATE u:1 SET v = 1 RETURN NONE", {"[]"}), hold(), answers(define, {"NONE"}), ends(updates(0)),
        open("REBUILD INDEX uv ON u", "NONE", "CREATE u:2 SET v = 2 RETURN NONE", {"[]"}), commit(0), release(),
        ends(kBuilt), same("SELECT VALUE id FROM u WHERE v = 2"), plan("SELECT * FROM u WHERE v = 2", true),
        answers("CREATE u:3 SET v = 2 RETURN NONE",
                {"error: Database index `uv` already contains 2, with record `u:2`"})}},
      keeps_one("a record's change that keeps one of its values, in the close", false),
      keeps_one("the same, in a range", true),
      {"a cancelled REMOVE INDEX of a unique index whose build met a duplicate", "uv", "u",
       after_failed_unique("REMOVE INDEX uv ON u")},
      {"a cancelled REBUILD of it", "uv", "u", after_failed_unique("REBUILD INDEX uv ON u")},
      {"a cancelled DEFINE INDEX OVERWRITE ... CONCURRENTLY of it", "uv", "u",
       after_failed_unique("DEFINE INDEX OVERWRITE uv ON u FIELDS v UNIQUE CONCURRENTLY")},
      {"a refused inline DEFINE INDEX OVERWRITE of a unique index whose build met a duplicate",
       "uv",
       "u",
       {answers(stored, three), answers(define, {"NONE"}), ends(failed(dup1)),
        answers("DEFINE INDEX OVERWRITE uv ON u FIELDS v UNIQUE", {"error: " + dup1}), steady(failed(dup1)),
        answers("CREATE u:4 SET v = 1 RETURN NONE", {"error: " + dup1}), same(by_v1), plan(v1, false)}},
      over_built("pa", "p", "DEFINE INDEX pa ON p FIELDS a CONCURRENTLY", "REBUILD INDEX pa ON p",
                 "SELECT VALUE id FROM p WHERE a = 2"),
      over_built("pa", "p", "DEFINE INDEX pa ON p FIELDS a CONCURRENTLY",
                 "DEFINE INDEX OVERWRITE pa ON p FIELDS a CONCURRENTLY", "SELECT VALUE id FROM p WHERE a = 2"),
      over_built("pt", "p", "DEFINE INDEX pt ON p FIELDS t SEARCH ANALYZER an BM25 CONCURRENTLY",
                 "REBUILD INDEX pt ON p", "SELECT VALUE id FROM p WHERE t @@ 'b' ORDER BY id"),
      over_built("pt", "p", "DEFINE INDEX pt ON p FIELDS t SEARCH ANALYZER an BM25 CONCURRENTLY",
                 "DEFINE INDEX OVERWRITE pt ON p FIELDS t SEARCH ANALYZER an BM25 CONCURRENTLY",
                 "SELECT VALUE id FROM p WHERE t @@ 'b' ORDER BY id"),
      {"an HNSW index's change of a vector it would refuse, queued",
       "i",
       "t",
       {records(300), hold(), answers(hnsw, {"NONE"}), ends(updates(0)),
        answers("UPDATE t:5 SET v = [1, 2, 3] RETURN NONE", {dimension}),
        answers("UPDATE t:6 SET v = [1, 2, 'a', 3] RETURN NONE", {not_a_vector}), queue_empty(),
        answers("UPDATE t:7 SET v = NONE RETURN NONE", {"[]"}), release(), ends(kBuilt), queue_empty(),
        same("SELECT VALUE id FROM t WHERE v <|300,EUCLIDEAN|> [0.5, 0.5, 0.5, 0.5] ORDER BY id")}},
      {"an M-tree index's", "i", "t",
       {records(300), hold(), answers(mtree, {"NONE"}), ends(updates(0)),
        answers("UPDATE t:5 SET v = [1, 2, 3] RETURN NONE", {dimension}),
        answers("UPDATE t:6 SET v = [1, 2, 'a', 3] RETURN NONE", {not_a_vector}), queue_empty(), release(),
        ends(kBuilt), queue_empty()}},
      // Its queue goes unapplied: u:1 gave 1 up and u:3 took 6 in it.
      {"a unique build that fails for its commits, beaten at every try",
       "uv",
       "u",
       {answers("CREATE u:1 SET v = 1 RETURN NONE; CREATE u:2 SET v = 2 RETURN NONE", {"[]", "[]"}), hold(),
        answers(define, {"NONE"}), ends(updates(0)), answers("UPDATE u:1 SET v = 5 RETURN NONE", {"[]"}),
        answers("CREATE u:3 SET v = 6 RETURN NONE", {"[]"}), beat(true), release(), fails("Resource busy"),
        beat(false), answers("CREATE u:4 SET v = 1 RETURN NONE", {"[]"}),
        answers("CREATE u:5 SET v = 6 RETURN NONE", {"[]"}), queue_empty(), plan("SELECT * FROM u WHERE v = 6", false),
        same("SELECT VALUE id FROM u WHERE v = 6 ORDER BY id"), reopen(),
        ends(failed("Database index `uv` already contains 6, with record `u:3`")),
        answers("CREATE u:6 SET v = 6 RETURN NONE",
                {"error: Database index `uv` already contains 6, with record `u:3`"}),
        answers("CREATE u:7 SET v = 2 RETURN NONE",
                {"error: Database index `uv` already contains 2, with record `u:2`"}),
        same("SELECT VALUE id FROM u WHERE v = 6 ORDER BY id")}},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    play(c);
  }
}

// The records of t, by their ids' text.
std::multiset<std::string> records_of_t(Engine& e) {
  const std::string all = one(e.run("SELECT VALUE id FROM t"));
  std::multiset<std::string> out;
  if (all.size() <= 2) return out;
  for (std::size_t at = 1; at < all.size() - 1;) {
    const std::size_t end = std::min(all.find(", ", at), all.size() - 1);
    out.insert(all.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// The records that index i's own entries of its documents name: the
// reverse entries of a full-text or an M-tree index's document ids, an
// HNSW index's entries by record.
std::multiset<std::string> named_by_index(Datastore& ds, std::string_view kind) {
  std::multiset<std::string> out;
  const bool by_doc_id = kind == "full-text" || kind == "M-tree";
  const std::vector<std::uint8_t> tag = bytes(by_doc_id ? "!bi" : "!hi");
  for (const auto& [k, v] : under(ds, "t", "i")) {
    if (k.size() <= tag.size() || !std::equal(tag.begin(), tag.end(), k.begin())) continue;
    if (by_doc_id) {
      auto rid = rev::from_stored_value<sql::Thing>(v);
      EXPECT_TRUE(rid) << rid.error().message();
      if (rid) out.insert(fixture::value_text(sql::Value(std::move(*rid))));
    } else {
      key::KeyReader r(std::span<const std::uint8_t>(k).subspan(tag.size()));
      auto id = key::decode<sql::Id>(r);
      EXPECT_TRUE(id) << id.error().message();
      if (id) out.insert(fixture::value_text(sql::Value(sql::Thing{"t", std::move(*id)})));
    }
  }
  return out;
}

// Index i, once built, holds exactly t's records: its answers are the
// scan's, a kNN of k = all finds every record, its documents (ANALYZE
// INDEX's count of document ids, where it answers one, and the records
// its entries of them name) are the records, and a plain or unique
// index's entries are those an inline build writes over the same records,
// 16 tags a record.
void expect_holds_the_table(Engine& e, const IndexKind& k) {
  const std::multiset<std::string> records = records_of_t(e);
  const int n = static_cast<int>(records.size());
  k.answers_as_scan(e, n, true);
  const std::string_view name = k.name;
  if (name == "plain" || name == "unique") {
    std::string inline_build = k.define;
    inline_build.replace(inline_build.find("OVERWRITE i ON"), 14, "inline ON");
    inline_build.erase(inline_build.find(" CONCURRENTLY"));
    ASSERT_EQ(e.run(inline_build), Lines{"NONE"});
    EXPECT_TRUE(entries(under(*e.ds, "t", "i")) == entries(under(*e.ds, "t", "inline"))) << "the entries differ";
    EXPECT_EQ(entries(under(*e.ds, "t", "i")).size(), 16 * records.size());
    ASSERT_EQ(e.run("REMOVE INDEX inline ON t"), Lines{"NONE"});
    return;
  }
  const std::multiset<std::string> named = named_by_index(*e.ds, name);
  std::vector<std::string> extra, missing;
  std::ranges::set_difference(named, records, std::back_inserter(extra));
  std::ranges::set_difference(records, named, std::back_inserter(missing));
  EXPECT_TRUE(extra.empty() && missing.empty())
      << "named by the index, not in the table: " << ::testing::PrintToString(extra)
      << "; in the table, not named: " << ::testing::PrintToString(missing);
  if (name == "HNSW") return;
  const std::string analyzed = one(e.run("ANALYZE INDEX i ON t"));
  EXPECT_NE(analyzed.find("doc_ids: { keys_count: " + std::to_string(n) + ","), std::string::npos) << analyzed;
}

// A background build beside two tight writers of its table, all on one
// core, over the index built inline as in a store that had it: no
// statement of theirs waits for the build much longer than the longest
// they took with the index kept inline, measured first in the same store,
// while the build still ends and answers as the scan.
TEST(IndexBuild, ABuildBesideTightWritersHoldsNoneOfTheirStatementsLong) {
  struct Case {
    const char* kind;
    int records;
  };
#if defined(__SANITIZE_ADDRESS__)
  const Case cases[] = {{"HNSW", 1000}, {"M-tree", 1000}, {"full-text", 500}, {"plain", 500}, {"unique", 500}};
#else
  const Case cases[] = {{"HNSW", 10000}, {"M-tree", 5000}, {"full-text", 2000}, {"plain", 2000}, {"unique", 2000}};
#endif
  const OnOneCore pinned;
  for (const Case& c : cases) [&] {
      const IndexKind& k = kind(c.kind);
      SCOPED_TRACE(std::string(c.kind) + " over " + std::to_string(c.records));
      fixture::BoundedEngine e;
      create_fields(e, c.records);
      std::string inline_build = k.define;
      inline_build.erase(inline_build.find(" CONCURRENTLY"));
      ASSERT_TRUE(defined(e.run(inline_build)));
      TightWriters writers(e, c.records, true);
      ASSERT_TRUE(writers.wrote(100));
      (void)writers.longest();
      ASSERT_TRUE(writers.wrote(500));
      const double kept_inline = writers.longest();
      const double bound = 2 * kept_inline + 1;
      // It ends in a few processor seconds; a minute of them is for a
      // build that never does.
      auto [took, ended] = timed_build(e, k.define, 60, 300s);
      EXPECT_EQ(ended, kBuilt);
      ASSERT_TRUE(writers.wrote(100));
      const double beside = writers.longest();
      std::printf("%s over %d: the longest UPDATE %.3f s with the index kept inline, %.3f s beside its build (%.2f s)\n",
                  c.kind, c.records, kept_inline, beside, took);
      EXPECT_LE(beside, bound) << "with the index kept inline the longest UPDATE took " << kept_inline
                               << " s; the build took " << took << " s";
      EXPECT_EQ(writers.stop(), "");
      k.answers_as_scan(e, c.records, true);
      EXPECT_EQ(queue_keys(under(*e.ds, "t", "i")), 0u);
  }();
}

// A writer of the table queues its change and answers while the build
// holds one of its ranges open, for every kind: no range is applied under
// the queue's lock.
TEST(IndexBuild, AWriterAnswersWhileTheBuildHoldsARangeOpen) {
  constexpr int kRecords = 400;
  for (const IndexKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    fixture::BoundedEngine e;
    held_at_updates(e, k, kRecords);
    ASSERT_FALSE(HasFatalFailure());
    // More changes than the close takes: ranges come first.
    std::mt19937 rng(21);
    for (int i = 0; i < 300; ++i)
      ASSERT_EQ(e.run("UPDATE t:" + std::to_string(i) + " SET " + fields_of(rng, i) + " RETURN NONE"), Lines{"[]"});
    std::atomic<int> commits{0};
    std::atomic<double> answered_after{-1};
    builder(*e.ds).before_commit([&] {
      if (commits++ != 0) return;
      // The first range waits here, about to commit, until the writer has
      // answered, at most ten seconds.
      std::mt19937 r(22);
      const std::string q = "UPDATE t:350 SET " + fields_of(r, 350) + " RETURN NONE";
      std::atomic<bool> done{false};
      const auto start = std::chrono::steady_clock::now();
      std::thread writer([&] {
        EXPECT_EQ(e.run(q), Lines{"[]"});
        answered_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        done = true;
      });
      for (auto until = start + 10s; !done && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
      writer.detach();
    });
    builder(*e.ds).hold_updates(false);
    EXPECT_EQ(wait_for(e, "i", "t", kBuilt), kBuilt);
    builder(*e.ds).before_commit(nullptr);
    for (auto until = std::chrono::steady_clock::now() + 60s;
         answered_after < 0 && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(1ms);
    // It waits for its share at most half a second.
    EXPECT_GE(answered_after, 0.0);
    EXPECT_LT(answered_after, 2.0);
    expect_holds_the_table(e, k);
  }
}

// A statement's TIMEOUT bounds it beside the build's close, which holds
// the queue's lock, alone and beside a transaction that waits in it.
TEST(IndexBuild, AStatementsTimeoutHoldsBesideTheBuildsClose) {
  for (const bool block : {false, true}) {
    SCOPED_TRACE(block ? "beside a transaction waiting in the close" : "beside the close");
    fixture::BoundedEngine e;
    create_fields(e, 1000);
    ASSERT_TRUE(defined(e.run("DEFINE INDEX i ON t FIELDS v MTREE DIMENSION 4 DIST EUCLIDEAN")));
    builder(*e.ds).hold_updates(true);
    ASSERT_TRUE(defined(e.run(kind("M-tree").define)));
    ASSERT_EQ(wait_for(e, "i", "t", updates(0)), updates(0));
    std::mt19937 rng(5);
    for (int i = 0; i < 10; ++i)
      ASSERT_EQ(e.run("UPDATE t:" + std::to_string(100 + i) + " SET " + fields_of(rng, 100 + i) + " RETURN NONE"),
                Lines{"[]"});
    // Few changes: the close comes at once, and its commit waits 3 s.
    std::atomic<int> commits{0};
    builder(*e.ds).before_commit([&] {
      if (commits++ == 0) std::this_thread::sleep_for(3s);
    });
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::vector<std::pair<double, std::string>> probes;
    std::thread waiting;
    if (block)
      waiting = std::thread([&] {
        std::mt19937 r(9);
        // Its UPDATE waits for the close; then, begun before the close,
        // it commits or meets the trees the close wrote.
        const Lines got = e.run("BEGIN; SELECT VALUE id FROM t:1; SLEEP 300ms; UPDATE t:2 SET " + fields_of(r, 2) +
                                " RETURN NONE; COMMIT");
        if (got != Lines{"[t:1]", "NONE", "[]"})
          for (const std::string& line : got) EXPECT_NE(line.find("Resource busy"), std::string::npos) << line;
      });
    std::thread probe([&] {
      std::mt19937 r(11);
      while (!stop) {
        const auto start = std::chrono::steady_clock::now();
        const Lines got = e.run("UPDATE t:3 SET " + fields_of(r, 3) + " RETURN NONE TIMEOUT 1s");
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        {
          std::lock_guard l(mu);
          probes.emplace_back(took, one(got));
        }
        std::this_thread::sleep_for(100ms);
      }
    });
    builder(*e.ds).hold_updates(false);
    EXPECT_EQ(wait_for(e, "i", "t", kBuilt), kBuilt);
    std::this_thread::sleep_for(500ms);
    stop = true;
    probe.join();
    if (waiting.joinable()) waiting.join();
    builder(*e.ds).before_commit(nullptr);
    int timed_out = 0;
    for (const auto& [took, got] : probes) {
      EXPECT_LT(took, 1.3) << got;
      if (got == fixture::kStatementTimedOut) ++timed_out;
      else EXPECT_EQ(got, "[]");
    }
    EXPECT_GE(timed_out, 1);
    kind("M-tree").answers_as_scan(e, 1000, true);
  }
}

// A writer whose snapshot predates the build's last range and whose change
// reaches the index once the build is complete writes the index directly,
// over what its snapshot holds of it: where that lacks what the range
// wrote (a record created during the build, not yet indexed), its commit
// fails as one beaten by the range, and run again it leaves the index as
// the table. Each run queues changes of every kind during the build, then
// the late writer's statement, one of the cases in turn.
TEST(IndexBuild, AWriterBegunBeforeTheBuildEndedLeavesTheIndexAsTheTable) {
  constexpr int kRecords = 40;
  // Records t:0 to t:9 are deleted, 10 to 19 updated, 20 to 29 upserted
  // during the build, one of each; t:40 is created and t:41 upserted anew.
  struct Late {
    const char* name;
    std::string (*text)(int deleted, int updated, std::mt19937& rng);
  };
  const Late lates[] = {
      {"DELETE of a record created", [](int, int, std::mt19937&) { return std::string("DELETE t:40"); }},
      {"DELETE of a record upserted anew", [](int, int, std::mt19937&) { return std::string("DELETE t:41"); }},
      {"UPDATE of a record created",
       [](int, int, std::mt19937& rng) { return "UPDATE t:40 SET " + fields_of(rng, 40) + " RETURN NONE"; }},
      {"UPSERT of a record created",
       [](int, int, std::mt19937& rng) { return "UPSERT t:40 SET " + fields_of(rng, 40) + " RETURN NONE"; }},
      {"CREATE of a record deleted",
       [](int d, int, std::mt19937& rng) { return "CREATE t:" + std::to_string(d) + " SET " + fields_of(rng, d) + " RETURN NONE"; }},
      {"DELETE of a record updated", [](int, int u, std::mt19937&) { return "DELETE t:" + std::to_string(u); }},
      {"UPDATE of a record updated",
       [](int, int u, std::mt19937& rng) { return "UPDATE t:" + std::to_string(u) + " SET " + fields_of(rng, u) + " RETURN NONE"; }},
      {"DELETE of a record deleted and created again", [](int, int, std::mt19937&) { return std::string("DELETE t:30"); }},
      {"UPSERT of a record no change touched",
       [](int, int, std::mt19937& rng) { return "UPSERT t:35 SET " + fields_of(rng, 35) + " RETURN NONE"; }},
  };
  for (const IndexKind& k : kKinds) {
    for (int run = 0; run < 20; ++run) {
      const Late& late_case = lates[run % std::size(lates)];
      SCOPED_TRACE(std::string(k.name) + ", run " + std::to_string(run) + ": " + late_case.name);
      fixture::BoundedEngine e;
      create_fields(e, kRecords);
      builder(*e.ds).hold_updates(true);
      ASSERT_TRUE(defined(e.run(k.define)));
      ASSERT_EQ(wait_for(e, "i", "t", updates(0)), updates(0));
      std::mt19937 rng(run);
      const int deleted = static_cast<int>(rng() % 10), updated = 10 + static_cast<int>(rng() % 10),
                upserted = 20 + static_cast<int>(rng() % 10);
      for (const std::string& change :
           {"DELETE t:" + std::to_string(deleted), "UPDATE t:" + std::to_string(updated) + " SET " + fields_of(rng, updated),
            "UPSERT t:" + std::to_string(upserted) + " SET " + fields_of(rng, upserted),
            "CREATE t:40 SET " + fields_of(rng, 40),
            "UPSERT t:41 SET " + fields_of(rng, 41), "CREATE t:42 SET " + fields_of(rng, 42), std::string("DELETE t:42"),
            std::string("DELETE t:30"), "CREATE t:30 SET " + fields_of(rng, 30)})
        ASSERT_EQ(e.run(change + " RETURN NONE"), Lines{"[]"}) << change;
      const std::string text = late_case.text(deleted, updated, rng);
      Held late(e);
      ASSERT_EQ(late.last("SELECT VALUE id FROM ONLY t:35"), "t:35");
      builder(*e.ds).hold_updates(false);
      ASSERT_EQ(wait_for(e, "i", "t", kBuilt), kBuilt);
      ASSERT_EQ(late.last(text), "[]");
      if (auto ended = late.tx().commit(); !ended) {
        EXPECT_TRUE(ended.error().retryable()) << ended.error().message();
        ASSERT_EQ(e.run(text), Lines{"[]"});
      }
      expect_holds_the_table(e, k);
      EXPECT_EQ(queue_keys(under(*e.ds, "t", "i")), 0u);
    }
  }
}

// A statement that stops a build and then does not commit has it go on
// from where it paused, with the trees it had committed: the stop waits for
// the build's batch under way to commit before it drops the index's caches,
// and meanwhile every other transaction sees the build as it was. Here the
// batch commits just as the stop begins, with the records as they were
// before t:1 went and t:-1 came.
TEST(IndexBuild, ABuildPausedByAStopThatDoesNotCommitGoesOnAsItWas) {
  constexpr int kRecords = 40;  // one batch
  const char* const stops[] = {"REBUILD INDEX i ON t", "REMOVE INDEX i ON t", "REMOVE TABLE t",
                               "DEFINE INDEX OVERWRITE i ON t FIELDS a"};
  for (const char* kind_name : {"full-text", "M-tree", "HNSW", "unique"}) {
    const IndexKind& k = kind(kind_name);
    for (const char* stop : stops) {
      SCOPED_TRACE(std::string(kind_name) + ", " + stop);
      fixture::BoundedEngine e;
      create_fields(e, kRecords);
      std::atomic<int> commits{0};
      std::atomic<bool> at_commit{false}, stopping_begun{false};
      std::mt19937 rng(5);
      const std::string created = "CREATE t:-1 SET " + fields_of(rng, -1) + " RETURN NONE";
      // The scan's first commit waits, after the table changed, until the
      // stop has begun, and a little longer: the stop waits for it.
      builder(*e.ds).before_commit([&] {
        if (commits++ != 0) return;
        EXPECT_EQ(e.run("DELETE t:1; " + created), (Lines{"[]", "[]"}));
        at_commit = true;
        for (auto until = std::chrono::steady_clock::now() + 30s;
             !stopping_begun && std::chrono::steady_clock::now() < until;)
          std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms);
      });
      ASSERT_TRUE(defined(e.run(k.define)));
      for (auto until = std::chrono::steady_clock::now() + 30s; !at_commit && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
      ASSERT_TRUE(at_commit);
      {
        Held stopping(e);
        stopping_begun = true;
        EXPECT_EQ(stopping.last(stop), "NONE");
        EXPECT_NE(info(e, "i", "t"), "{  }");
        stopping.cancel();
      }
      EXPECT_EQ(wait_for(e, "i", "t", kBuilt), kBuilt);
      builder(*e.ds).before_commit(nullptr);
      EXPECT_EQ(one(e.run("SELECT count() FROM t GROUP ALL")), "[{ count: " + std::to_string(kRecords) + " }]");
      expect_holds_the_table(e, k);
    }
  }
}

// The body the crash test runs in a child: a build that never leaves its
// update phase, then a wait to be killed.
TEST(KillBody, DISABLED_BuildAnIndex) {
  const char* path = std::getenv("PINEBOX_KILL_STORE");
  ASSERT_NE(path, nullptr);
  fixture::BoundedEngine e(path);
  ASSERT_TRUE(e.ds);
  create(e, "t", 0, 3000);
  builder(*e.ds).hold_updates(true);
  ASSERT_EQ(e.run("DEFINE INDEX i ON t FIELDS a CONCURRENTLY"), Lines{"NONE"});
  ASSERT_EQ(wait_for(e, "i", "t", updates(0)), updates(0));
  ASSERT_EQ(e.run("UPDATE t:1 SET a = 1000 RETURN NONE; DELETE t:2"), (Lines{"[]", "[]"}));
  const char ready[] = "ready\n";
  ASSERT_EQ(::write(1, ready, sizeof ready - 1), static_cast<ssize_t>(sizeof ready - 1));
  std::this_thread::sleep_for(60s);
}

TEST(IndexBuild, AKilledBuildIsBuiltAgainAtStartUp) {
  kvs::rocksdb::test::TempDir dir;
  const std::string path = dir / "db";
  auto child = kvs::rocksdb::test::spawn_body("KillBody.DISABLED_BuildAnIndex", {{"PINEBOX_KILL_STORE", path}});
  ASSERT_GT(child.pid, 0);
  std::string got;
  char buf[256];
  for (auto until = std::chrono::steady_clock::now() + 60s;
       got.find("ready") == std::string::npos && std::chrono::steady_clock::now() < until;) {
    ssize_t n = ::read(child.out, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::kill(child.pid, SIGKILL);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  ::close(child.out);
  ASSERT_NE(got.find("ready"), std::string::npos) << got;

  auto opened = Datastore::open(path);
  ASSERT_TRUE(opened) << opened.error().message();
  fixture::BoundedEngine e;
  e.ds = std::move(*opened);
  builder(*e.ds).hold_updates(true);
  ASSERT_TRUE(e.ds->check_storage_version());
  ASSERT_TRUE(e.ds->join_cluster());
  EXPECT_EQ(wait_for(e, "i", "t", updates(0)), updates(0));
  for (const char* a : {"1", "2", "1000"})
    EXPECT_EQ(e.run(std::string("SELECT VALUE id FROM t WHERE a = ") + a),
              e.run(std::string("SELECT VALUE id FROM t WITH NOINDEX WHERE a = ") + a))
        << a;
  builder(*e.ds).hold_updates(false);
  EXPECT_EQ(wait_for(e, "i", "t", kBuilt), kBuilt);
  expect_as_inline(e, "t", "i");
}


}  // namespace
}  // namespace engine::ds::index_build_test
