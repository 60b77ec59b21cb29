/*
 * Exercises the catalogue side of a transaction against a RocksDB store in a temporary directory:
 * point reads, listings, the walk over a database's tables, and the creation of missing
 * definitions. Definitions are usually committed through one transaction and read through a new
 * one, whose empty cache forces the first read to decode what was stored. Many tests hang a
 * counter on the backend and compare the number or order of store calls, which tells a cache hit
 * from a second read with the same result. Counters are reset between steps, so the order of
 * statements within a test matters.
 */
#include "engine/kvs/tx/catalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "engine/key/catalogue.h"
#include "engine/key/thing.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/test_support.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/stored.h"
#include "engine/sql/statement/statement.h"

namespace engine::kvs {
namespace {

using test::msg;
using test::kReadonly;
using test::kVersioned;
using rocksdb::RocksdbDatastore;
using rocksdb::test::TempDir;

// Counts the store reads a transaction makes (point reads and range
// batches) and the writes, by operation name.
struct Ops {
  // Tests set this back to 0 to measure one section; the log and the put count run on unless they
  // are reset too.
  int reads = 0;
  std::vector<std::string> log;
  // When set, the put with this number (from 1) fails with a store error.
  int fail_put = 0;
  // Raised before it is compared with fail_put, so the first put is number 1 and a fail_put of 0
  // never matches.
  int puts = 0;
};

// The directory is declared before the store because the store is opened inside it. Members are
// destroyed in reverse order, so the store goes before its directory.
struct CatalogueStore {
  TempDir dir;
  RocksdbDatastore ds = *RocksdbDatastore::open(dir / "db");

  // Each call gives a new transaction with its own cache of the given capacity. The hook keeps the
  // raw ops pointer, so ops must outlive the transaction; the tests declare it first. Without ops
  // the backend is used unwrapped.
  std::shared_ptr<Transaction> tx(bool write, Ops* ops = nullptr, std::uint64_t capacity = 10000) {
    std::unique_ptr<BackendTransaction> back = ds.transaction(write, false);
    if (ops)
      back = std::make_unique<test::WatchedBackend>(std::move(back), [ops](std::string_view op) -> Result<void> {
        if (op == "get" || op == "scan" || op == "keys") ++ops->reads;
        // Logged before the failure check, so a put that is made to fail still appears in the log.
        ops->log.emplace_back(op);
        // The && raises the put count for puts alone. With fail_put at 2, the first put passes,
        // the second fails and the third passes again, so exactly one write is refused.
        if (op == "put" && ++ops->puts == ops->fail_put) return fail(err::Tx(std::string("injected")));
        return {};
      });
    return std::make_shared<Transaction>(Transactor(std::move(back)), capacity);
  }

  // Commits the definitions under their keys.
  template <class... Defs>
  void define(std::pair<Result<Key>, Defs>... defs) {
    auto t = tx(true);
    // The fold sets the definitions in argument order and stops at the first failure, in which
    // case nothing is committed.
    bool ok = (t->set(std::move(defs.first), defs.second).has_value() && ...);
    // A failed ASSERT returns from this helper only; the calling test carries on and will fail at
    // its later expectations.
    ASSERT_TRUE(ok);
    ASSERT_TRUE(t->commit());
  }
  // Stores the bytes as they are, without encoding a definition, so a test can plant a value that
  // does not decode.
  void raw(Result<Key> key, std::vector<std::uint8_t> bytes) {
    auto t = tx(true);
    ASSERT_TRUE(t->set(std::move(key), std::move(bytes)));
    ASSERT_TRUE(t->commit());
  }
};

sql::DefineTableStatement table(std::string name) {
  sql::DefineTableStatement d;
  d.name = std::move(name);
  d.full = true;  // unlike a table made by ensuring
  return d;
}
sql::DefineDatabaseStatement database(std::string name) {
  sql::DefineDatabaseStatement d;
  d.name = std::move(name);
  return d;
}
sql::DefineNamespaceStatement ns_def(std::string name) {
  sql::DefineNamespaceStatement d;
  d.name = std::move(name);
  return d;
}



// The store is empty, so each read misses, and the message shows which kind of error the read
// chose and which names it passed.
TEST(CatalogueReads, AbsenceIsTheKindsOwnError) {
  CatalogueStore s;
  auto t = s.tx(false);
  struct Case {
    // Held as a function so that the read runs in the loop below, not while the table of cases is
    // being built.
    std::function<std::string()> read;
    std::string expect;
  };
  const Case cases[] = {
      {[&] { return msg(t->get_tb("n", "d", "person")); }, "The table 'person' does not exist"},
      {[&] { return msg(t->get_tb("n", "d", "")); }, "The table '' does not exist"},
      {[&] { return msg(t->get_db_model("n", "d", "m", "1.0")); }, "The model 'ml::m<1.0>' does not exist"},
      {[&] { return msg(t->get_db_config("n", "d", "c")); }, "The config for c does not exist"},
      {[&] { return msg(t->get_ns("")); }, "The namespace '' does not exist"},
      {[&] { return msg(t->get_db("n", "d")); }, "The database 'd' does not exist"},
      {[&] { return msg(t->get_root_user("u")); }, "The root user 'u' does not exist"},
      {[&] { return msg(t->get_ns_user("n", "u")); }, "The user 'u' does not exist in the namespace 'n'"},
      {[&] { return msg(t->get_db_user("n", "d", "u")); }, "The user 'u' does not exist in the database 'd'"},
      {[&] { return msg(t->get_root_access("a")); }, "The root access method 'a' does not exist"},
      {[&] { return msg(t->get_ns_access("n", "a")); }, "The access method 'a' does not exist in the namespace 'n'"},
      {[&] { return msg(t->get_db_access("n", "d", "a")); }, "The access method 'a' does not exist in the database 'd'"},
      {[&] { return msg(t->get_db_analyzer("n", "d", "z")); }, "The analyzer 'z' does not exist"},
      {[&] { return msg(t->get_db_function("n", "d", "f")); }, "The function 'fn::f' does not exist"},
      {[&] { return msg(t->get_db_param("n", "d", "p")); }, "The param '$p' does not exist"},
      {[&] { return msg(t->get_tb_event("n", "d", "t", "e")); }, "The event 'e' does not exist"},
      {[&] { return msg(t->get_tb_field("n", "d", "t", "f")); }, "The field 'f' does not exist"},
      {[&] { return msg(t->get_tb_index("n", "d", "t", "i")); }, "The index 'i' does not exist"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(), c.expect);
  EXPECT_EQ(t->cache().size(), 0u) << "absence was cached";
}

// The message for a database user names only the user and the database. The namespace can
// therefore be checked only through the error's own texts, which run object, namespace, database.
TEST(CatalogueReads, NotFoundErrorsCarryTheirNames) {
  CatalogueStore s;
  auto t = s.tx(false);
  auto u = t->get_db_user("n", "d", "u");
  ASSERT_FALSE(u);
  EXPECT_TRUE(u.error().is(err::Kind::UserDbNotFound));
  EXPECT_EQ(u.error().text(0), "u");
  EXPECT_EQ(u.error().text(1), "n");
  EXPECT_EQ(u.error().text(2), "d");
  auto a = t->get_db_access("n", "d", "a");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().text(0), "a");
  EXPECT_EQ(a.error().text(1), "n");
  EXPECT_EQ(a.error().text(2), "d");
}

// Works through the cache rules in one transaction: hits, absence, empty lists, similar names and
// clearing. Each step relies on the names it uses being new to the cache, or on the clear before
// it.
TEST(CatalogueReads, TheCacheSparesTheStore) {
  CatalogueStore s;
  s.define(std::pair{key::database::tb::encode("n", "d", "person"), table("person")},
           std::pair{key::namespace_::db::encode("ab", "c"), database("c")});
  Ops ops;
  auto t = s.tx(false, &ops);

  auto first = t->get_tb("n", "d", "person");
  ASSERT_TRUE(first) << msg(first);
  EXPECT_EQ(ops.reads, 1);
  auto second = t->get_tb("n", "d", "person");
  ASSERT_TRUE(second);
  EXPECT_EQ(ops.reads, 1) << "the second read reached the store";
  // Compares addresses, not contents: both reads must share one decoded object.
  EXPECT_EQ(first->get(), second->get()) << "the two reads hold different values";
  EXPECT_TRUE((*first)->full);

  // Absence is not cached.
  ops.reads = 0;
  EXPECT_FALSE(t->get_tb("n", "d", "ghost"));
  EXPECT_FALSE(t->get_tb("n", "d", "ghost"));
  // Two misses cost two reads, so a definition created later is not hidden by a remembered
  // absence.
  EXPECT_EQ(ops.reads, 2);

  // An empty list is.
  ops.reads = 0;
  auto empty = t->all_tb("n", "none");
  ASSERT_TRUE(empty);
  EXPECT_TRUE((*empty)->empty());
  ASSERT_TRUE(t->all_tb("n", "none"));
  // Unlike an absent object, an empty listing is a successful result, so the second call is
  // answered without the store.
  EXPECT_EQ(ops.reads, 1);

  // Adjacent names do not run into each other.
  ops.reads = 0;
  // Run together, "ab" with "c" and "a" with "bc" both spell "abc". If the cache lost the boundary
  // between names, the second call would return database "c" with one read instead of failing with
  // two.
  ASSERT_TRUE(t->get_db("ab", "c"));
  auto shifted = t->get_db("a", "bc");
  EXPECT_EQ(msg(shifted), "The database 'bc' does not exist");
  EXPECT_EQ(ops.reads, 2);

  // After clear the store is read again.
  t->cache().clear();
  ops.reads = 0;
  ASSERT_TRUE(t->get_tb("n", "d", "person"));
  EXPECT_EQ(ops.reads, 1);
}

// The cache may change how often the store is read but not what a read returns.
TEST(CatalogueReads, CapacityZeroGivesEqualResults) {
  CatalogueStore s;
  sql::DefineTableStatement a = table("a");
  s.define(std::pair{key::database::tb::encode("n", "d", "a"), a},
           std::pair{key::database::tb::encode("n", "d", "b"), table("b")});
  // Three rounds of one point read and one listing make 6 reads when nothing is kept, and 2 when
  // both results are kept after the first round. At capacity 1 only the results are checked, not
  // the count.
  for (std::uint64_t cap : {0u, 1u, 10000u}) {
    Ops ops;
    auto t = s.tx(false, &ops, cap);
    for (int i = 0; i < 3; ++i) {
      auto one = t->get_tb("n", "d", "a");
      ASSERT_TRUE(one) << cap;
      // Compares the encoded forms, which covers the whole stored definition and not just its
      // name.
      EXPECT_EQ(rev::to_stored_value(**one).value(), rev::to_stored_value(a).value()) << cap;
      auto all = t->all_tb("n", "d");
      ASSERT_TRUE(all) << cap;
      ASSERT_EQ((*all)->size(), 2u) << cap;
      EXPECT_EQ((**all)[0].name, "a");
      EXPECT_EQ((**all)[1].name, "b");
    }
    if (cap == 0) {
      EXPECT_EQ(ops.reads, 6) << "nothing should be kept at capacity 0";
    }
    if (cap == 10000) {
      EXPECT_EQ(ops.reads, 2);
    }
  }
}

// A value that cannot be decoded must fail each time it is read, and must leave nothing in the
// cache.
TEST(CatalogueReads, UndecodableValuesEndTheReadAndAreNotCached) {
  CatalogueStore s;
  s.raw(key::database::tb::encode("n", "d", "bad"), {0x63});  // revision 99
  // An empty value is present but undecodable. The test asks only that this read fails, not with
  // which kind of error.
  s.raw(key::namespace_::db::encode("n", "bad"), {});
  Ops ops;
  auto t = s.tx(false, &ops);
  for (int i = 0; i < 2; ++i) {
    auto one = t->get_tb("n", "d", "bad");
    ASSERT_FALSE(one);
    EXPECT_TRUE(one.error().is(err::Kind::Revision)) << one.error().message();
    // One bad entry fails the whole listing; it is not skipped.
    auto list = t->all_tb("n", "d");
    ASSERT_FALSE(list);
    EXPECT_TRUE(list.error().is(err::Kind::Revision)) << list.error().message();
    EXPECT_FALSE(t->get_db("n", "bad"));
  }
  // Two rounds of three reads each: the table, the listing and the database.
  EXPECT_EQ(ops.reads, 6) << "a failed decode was cached";
  EXPECT_EQ(t->cache().size(), 0u);
}

// The cache is consulted before the store. After the cancel, "t" is still answered from the cache,
// while "u" was never read, so it goes to the store and meets the finished transaction.
TEST(CatalogueReads, ReadsAfterTheEndAnswerFromTheCacheOnly) {
  CatalogueStore s;
  s.define(std::pair{key::database::tb::encode("n", "d", "t"), table("t")});
  auto t = s.tx(false);
  ASSERT_TRUE(t->get_tb("n", "d", "t"));
  ASSERT_TRUE(t->cancel());
  EXPECT_TRUE(t->get_tb("n", "d", "t"));
  EXPECT_EQ(msg(t->get_tb("n", "d", "u")), "Couldn't update a finished transaction");
}

TEST(CatalogueReads, ConcurrentReadersShareOneTransaction) {
  CatalogueStore s;
  s.define(std::pair{key::database::tb::encode("n", "d", "t"), table("t")},
           std::pair{key::table::fd::encode("n", "d", "t", "f"), sql::DefineFieldStatement{}});
  // A small capacity shared by four threads, so lookups, inserts and clears run against the same
  // few entries.
  auto t = s.tx(false, nullptr, 4);
  std::vector<std::thread> ts;
  std::atomic<int> bad{0};
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      for (int j = 0; j < 200; ++j) {
        auto tb = t->get_tb("n", "d", "t");
        auto fds = t->all_tb_fields("n", "d", "t");
        auto none = t->get_tb("n", "d", std::to_string(j));
        // No table is named by a number, so finding one counts as bad too. The field list must
        // hold exactly the one field, whether it came from the cache or the store.
        if (!tb || (*tb)->name != "t" || !fds || (*fds)->size() != 1 || none) ++bad;
        // One thread may clear an entry that another has just been handed, so a returned result
        // has to stay usable after its entry is gone.
        if (j % 50 == 0) t->cache().clear();
      }
    });
  for (auto& th : ts) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_LE(t->cache().size(), 4u);
}

TEST(CatalogueListings, KeyOrderScopesAndVersions) {
  CatalogueStore s;
  // The names are defined out of order. The listing must follow the bytes of the keys: "B" (0x42)
  // before "b" (0x62), and "b" before the longer "ba". The table in "D" and the field under "b"
  // must not show up among them.
  s.define(std::pair{key::database::tb::encode("n", "d", "b"), table("b")},
           std::pair{key::database::tb::encode("n", "d", "B"), table("B")},
           std::pair{key::database::tb::encode("n", "d", "ba"), table("ba")},
           std::pair{key::database::tb::encode("n", "D", "x"), table("x")},
           std::pair{key::table::fd::encode("n", "d", "b", "f"), sql::DefineFieldStatement{}});
  Ops ops;
  auto t = s.tx(false, &ops);
  auto tbs = t->all_tb("n", "d");
  ASSERT_TRUE(tbs) << msg(tbs);
  std::vector<std::string> names;
  for (const auto& d : **tbs) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "b", "ba"}));
  EXPECT_EQ((*t->all_tb("n", "D"))->size(), 1u);
  EXPECT_EQ((*t->all_tb("m", "d"))->size(), 0u);

  // A version is refused by the store, unless the list is cached already.
  EXPECT_EQ(msg(t->all_tb_fields("n", "d", "b", 7)), kVersioned);
  auto fds = t->all_tb_fields("n", "d", "b");
  ASSERT_TRUE(fds);
  EXPECT_EQ((*fds)->size(), 1u);
  // The cached list answers whatever version is asked for. Version 7, refused a moment ago, now
  // gets the very object that was read without a version.
  auto again = t->all_tb_fields("n", "d", "b", 7);
  ASSERT_TRUE(again) << msg(again);
  EXPECT_EQ(again->get(), fds->get());
  // This scope was never listed, so the version reaches the store and is refused.
  EXPECT_EQ(msg(t->all_tb("x", "y", 3)), kVersioned);
  auto tbs_v = t->all_tb("n", "d", 3);
  ASSERT_TRUE(tbs_v);
  EXPECT_EQ(tbs_v->get(), tbs->get());
}

TEST(CatalogueListings, EveryListingReadsItsOwnRange) {
  // One definition of each kind under scope n/d/t; every listing must find
  // exactly its own and nothing of its neighbours.
  CatalogueStore s;
  sql::DefineAnalyzerStatement az;
  az.name = "z";
  sql::DefineFunctionStatement fc;
  fc.name = "f";
  sql::DefineParamStatement pa;
  pa.name = "p";
  sql::DefineModelStatement ml;
  ml.name = "m";
  ml.version = "1";
  sql::DefineEventStatement ev;
  ev.name = "e";
  sql::DefineIndexStatement ix;
  ix.name = "i";
  sql::DefineUserStatement us;
  us.name = "u";
  sql::DefineAccessStatement ac;
  ac.name = "a";
  sql::LiveStatement lv;
  // The highest possible id sits at the very top of its key range, so an upper bound set slightly
  // too low would lose this entry.
  lv.id = sql::Uuid::max();
  s.define(std::pair{key::database::az::encode("n", "d", "z"), az},
           std::pair{key::database::fc::encode("n", "d", "f"), fc},
           std::pair{key::database::pa::encode("n", "d", "p"), pa},
           std::pair{key::database::ml::encode("n", "d", "m", "1"), ml},
           std::pair{key::table::ev::encode("n", "d", "t", "e"), ev},
           std::pair{key::table::ix::encode("n", "d", "t", "i"), ix},
           std::pair{key::table::ft::encode("n", "d", "t", "v"), table("v")},
           std::pair{key::table::lq::encode("n", "d", "t", sql::Uuid::max()), lv},
           std::pair{key::root::us::encode("u"), us}, std::pair{key::namespace_::us::encode("n", "u"), us},
           std::pair{key::database::us::encode("n", "d", "u"), us}, std::pair{key::root::ac::encode("a"), ac},
           std::pair{key::namespace_::ac::encode("n", "a"), ac},
           std::pair{key::database::ac::encode("n", "d", "a"), ac}, std::pair{key::root::ns::encode("n"), ns_def("n")},
           std::pair{key::namespace_::db::encode("n", "d"), database("d")});
  auto t = s.tx(false);
  // Gives -1 for a failed listing, which keeps a failure apart from a successful empty list at 0.
  auto size = [](const auto& r) -> long { return r ? static_cast<long>((*r)->size()) : -1; };
  EXPECT_EQ(size(t->all_db_analyzers("n", "d")), 1);
  EXPECT_EQ(size(t->all_db_functions("n", "d")), 1);
  EXPECT_EQ(size(t->all_db_params("n", "d")), 1);
  EXPECT_EQ(size(t->all_db_models("n", "d")), 1);
  // No config is defined, so anything found here would come from a neighbouring range. The field
  // and table listings below expect 0 for the same reason.
  EXPECT_EQ(size(t->all_db_configs("n", "d")), 0);
  EXPECT_EQ(size(t->all_tb_events("n", "d", "t")), 1);
  EXPECT_EQ(size(t->all_tb_indexes("n", "d", "t")), 1);
  EXPECT_EQ(size(t->all_tb_fields("n", "d", "t")), 0);
  EXPECT_EQ(size(t->all_tb_views("n", "d", "t")), 1);
  EXPECT_EQ(size(t->all_tb_lives("n", "d", "t")), 1) << "an id of sixteen 0xFF bytes is inside the range";
  EXPECT_EQ(size(t->all_root_users()), 1);
  EXPECT_EQ(size(t->all_ns_users("n")), 1);
  EXPECT_EQ(size(t->all_db_users("n", "d")), 1);
  EXPECT_EQ(size(t->all_root_accesses()), 1);
  EXPECT_EQ(size(t->all_ns_accesses("n")), 1);
  EXPECT_EQ(size(t->all_db_accesses("n", "d")), 1);
  EXPECT_EQ(size(t->all_ns()), 1);
  EXPECT_EQ(size(t->all_db("n")), 1);
  // The definition named "v" has the type of a table but is stored under a view key, so it belongs
  // to the view listing alone.
  EXPECT_EQ(size(t->all_tb("n", "d")), 0);
  EXPECT_EQ((*t->all_tb_views("n", "d", "t"))->front().name, "v");
  EXPECT_EQ((*t->get_db_model("n", "d", "m", "1"))->name, "m");
}

// The tables are visited in key order, not in the order they were defined, and the first error
// from the callback ends the walk.
TEST(CatalogueListings, DatabaseRemovedWalksTheTablesInOrder) {
  CatalogueStore s;
  s.define(std::pair{key::database::tb::encode("n", "d", "b"), table("b")},
           std::pair{key::database::tb::encode("n", "d", "a"), table("a")},
           std::pair{key::database::tb::encode("n", "d", "c"), table("c")},
           std::pair{key::database::tb::encode("n", "e", "x"), table("x")});
  auto t = s.tx(false);
  std::vector<std::string> seen;
  auto record = [&](Transaction&, std::string_view ns, std::string_view db, std::string_view tb) -> Result<void> {
    // Recorded before the failure, so "b" appears in the list although its callback fails, and "c"
    // is never reached.
    seen.push_back(std::string(ns) + "/" + std::string(db) + "/" + std::string(tb));
    if (tb == "b") return fail(err::Tx(std::string("stop")));
    return {};
  };
  EXPECT_EQ(msg(database_removed(*t, "n", "d", record)), "There was a problem with a datastore transaction: stop");
  EXPECT_EQ(seen, (std::vector<std::string>{"n/d/a", "n/d/b"}));
  seen.clear();
  EXPECT_TRUE(database_removed(*t, "n", "e", record));
  EXPECT_EQ(seen, (std::vector<std::string>{"n/e/x"}));
  ASSERT_TRUE(t->cancel());
  seen.clear();
  // Database "f" was not listed before the cancel, so no cached list can answer. The walk fails
  // before it calls the callback at all.
  EXPECT_EQ(msg(database_removed(*t, "n", "f", record)), "Couldn't update a finished transaction");
  EXPECT_TRUE(seen.empty());
}

// ---- ensuring

void expect_default_table(const sql::DefineTableStatement& d, const std::string& name) {
  // The expected shape of a table made by ensuring. It is checked both on the returned object and
  // on one decoded by a later transaction, so a value lost in storage would show.
  EXPECT_EQ(d.name, name);
  EXPECT_FALSE(d.id);
  EXPECT_FALSE(d.drop);
  EXPECT_FALSE(d.full);
  EXPECT_FALSE(d.view);
  EXPECT_FALSE(d.changefeed);
  EXPECT_FALSE(d.comment);
  EXPECT_FALSE(d.if_not_exists);
  EXPECT_FALSE(d.overwrite);
  EXPECT_TRUE(std::holds_alternative<sql::TableType::Any>(d.kind.v));
  // A created table grants nothing: the select, create, update and delete permissions are all
  // None.
  for (const auto* p : {&d.permissions.select, &d.permissions.create, &d.permissions.update, &d.permissions.delete_})
    EXPECT_TRUE(std::holds_alternative<sql::Permission::None>(p->v));
  for (const auto* u : {&d.cache_fields_ts, &d.cache_events_ts, &d.cache_tables_ts, &d.cache_indexes_ts,
                        &d.cache_lives_ts})
    EXPECT_TRUE(u->is_nil());
}

TEST(CatalogueEnsure, DocumentTablesCreateTheirParentsInOrder) {
  CatalogueStore s;
  {
    Ops ops;
    auto t = s.tx(true, &ops);
    auto tb = t->ensure_tb_for_document("n", "d", "t", false);
    ASSERT_TRUE(tb) << msg(tb);
    expect_default_table(**tb, "t");
    // The three lookups all miss before the first put, and no level is read again between the
    // writes.
    EXPECT_EQ(ops.log, (std::vector<std::string>{"get", "get", "get", "put", "put", "put"}));
    // Found again without the store, at every level.
    ops.reads = 0;
    // Strict mode would fail on a missing level, so success with no reads shows that the new
    // definitions went into the cache when they were written.
    ASSERT_TRUE(t->ensure_ns("n", true));
    ASSERT_TRUE(t->get_db("n", "d"));
    auto again = t->ensure_tb("n", "d", "t", true);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), tb->get());
    EXPECT_EQ(ops.reads, 0);
    ASSERT_TRUE(t->commit());
  }
  // What was written, decoded afresh.
  auto t = s.tx(false);
  auto ns = t->get_ns("n");
  ASSERT_TRUE(ns) << msg(ns);
  EXPECT_EQ((*ns)->name, "n");
  EXPECT_FALSE((*ns)->id);
  EXPECT_FALSE((*ns)->comment);
  auto db = t->get_db("n", "d");
  ASSERT_TRUE(db);
  EXPECT_EQ((*db)->name, "d");
  EXPECT_FALSE((*db)->changefeed);
  auto tb = t->get_tb("n", "d", "t");
  ASSERT_TRUE(tb);
  expect_default_table(**tb, "t");
}

// The cache follows the save points: what was made after a point that is
// rolled back is gone, read through the cache or the store; what was read
// before it, or kept by a release, still spares the store.
TEST(CatalogueEnsure, TheCacheFollowsTheSavePoints) {
  CatalogueStore s;
  Ops ops;
  auto t = s.tx(true, &ops);
  ASSERT_TRUE(t->ensure_tb_for_document("n", "d", "kept", false));
  ASSERT_TRUE(t->save_point(base::PointOp::Set));
  ASSERT_TRUE(t->ensure_tb_for_document("n", "d", "gone", false));
  ASSERT_TRUE(t->save_point(base::PointOp::Set));
  ASSERT_TRUE(t->ensure_tb_for_document("n", "d", "inner", false));
  // The release hands what was made since the inner point to the outer one, so the rollback that
  // follows removes both "gone" and "inner".
  ASSERT_TRUE(t->save_point(base::PointOp::Release));
  ASSERT_TRUE(t->save_point(base::PointOp::Rollback));
  for (const char* tb : {"gone", "inner"}) {
    auto def = t->get_tb("n", "d", tb);
    ASSERT_FALSE(def) << tb;
    EXPECT_EQ(msg(def), "The table '" + std::string(tb) + "' does not exist");
  }
  // The store may be read here, since only the result is checked. Either way "kept" is cached
  // afterwards, which the read count at the end relies on.
  ASSERT_TRUE(t->get_tb("n", "d", "kept"));
  // A rollback with no catalogue write since its point leaves the cache.
  ASSERT_TRUE(t->save_point(base::PointOp::Set));
  // Writes a record, not a definition, so the rollback has no catalogue change to undo.
  ASSERT_TRUE(t->set(key::thing::encode("n", "d", "kept", sql::Id(1)), std::vector<std::uint8_t>{1}));
  ASSERT_TRUE(t->save_point(base::PointOp::Rollback));
  ops.reads = 0;
  ASSERT_TRUE(t->get_tb("n", "d", "kept"));
  EXPECT_EQ(ops.reads, 0);
}

TEST(CatalogueEnsure, WritesGoNamespaceDatabaseTable) {
  // Failing the n-th write shows which definitions were written before it:
  // those stay written and cached, the failing one and later ones do not.
  const std::vector<std::string> levels = {"ns", "db", "tb"};
  for (int n = 1; n <= 3; ++n) {
    CatalogueStore s;
    Ops ops;
    ops.fail_put = n;
    auto t = s.tx(true, &ops);
    auto r = t->ensure_tb_for_document("n", "d", "t", false);
    EXPECT_EQ(msg(r), "There was a problem with a datastore transaction: injected") << n;
    ops.fail_put = 0;
    ops.reads = 0;
    // With n at 1 nothing was written, at 2 the namespace was, and at 3 the namespace and the
    // database were. The table is missing in each round.
    EXPECT_EQ(t->get_ns("n").has_value(), n > 1) << n;
    EXPECT_EQ(t->get_db("n", "d").has_value(), n > 2) << n;
    EXPECT_FALSE(t->get_tb("n", "d", "t")) << n;
    // Written levels come from the cache; missing ones are read.
    EXPECT_EQ(ops.reads, 3 - (n - 1)) << n;
  }
}

// Without strict, ensure_tb and ensure_db create only the object they are named for and leave its
// parents undefined. Creating the parents as well is left to ensure_tb_for_document.
TEST(CatalogueEnsure, OwnLevelOnly) {
  CatalogueStore s;
  auto t = s.tx(true);
  ASSERT_TRUE(t->ensure_tb("n", "d", "t", false));
  EXPECT_FALSE(t->get_ns("n"));
  EXPECT_FALSE(t->get_db("n", "d"));
  ASSERT_TRUE(t->ensure_db("m", "e", false));
  EXPECT_FALSE(t->get_ns("m"));
  ASSERT_TRUE(t->ensure_ns("", false));
  EXPECT_FALSE(t->get_ns("N")) << "names differing in case are distinct";
}

// The table is missing in each case, yet the error names the outermost level that is absent, and
// the three calls must agree on it.
TEST(CatalogueEnsure, StrictReportsTheHighestMissingLevel) {
  struct Case {
    bool has_ns, has_db;
    std::string expect;
  };
  const Case cases[] = {
      {false, false, "The namespace 'n' does not exist"},
      {true, false, "The database 'd' does not exist"},
      {true, true, "The table 't' does not exist"},
  };
  for (const auto& c : cases) {
    CatalogueStore s;
    if (c.has_ns) s.define(std::pair{key::root::ns::encode("n"), ns_def("n")});
    if (c.has_db) s.define(std::pair{key::namespace_::db::encode("n", "d"), database("d")});
    Ops ops;
    auto t = s.tx(true, &ops);
    EXPECT_EQ(msg(t->ensure_tb_for_document("n", "d", "t", true)), c.expect);
    EXPECT_EQ(msg(t->ensure_tb("n", "d", "t", true)), c.expect);
    EXPECT_EQ(msg(t->check_ns_db_tb("n", "d", "t", true)), c.expect);
    // The log covers all three calls, so a put by any one of them fails the test.
    for (const auto& op : ops.log) EXPECT_NE(op, "put") << "strict mode wrote";
  }
  CatalogueStore s;
  auto t = s.tx(true);
  EXPECT_EQ(msg(t->ensure_ns("n", true)), "The namespace 'n' does not exist");
  // Both levels are missing, and the namespace is the one reported.
  EXPECT_EQ(msg(t->ensure_db("n", "d", true)), "The namespace 'n' does not exist");
}

TEST(CatalogueEnsure, ReadOnlyRefusesToCreate) {
  CatalogueStore s;
  auto t = s.tx(false);
  EXPECT_EQ(msg(t->ensure_tb_for_document("n", "d", "t", false)), kReadonly);
  EXPECT_EQ(msg(t->ensure_tb("n", "d", "t", false)), kReadonly);
  // A refused write must not leave the definition in the cache, or a later read would find a table
  // that was never stored.
  EXPECT_EQ(t->cache().size(), 0u);
  // Where nothing must be created it behaves as a writeable one.
  s.define(std::pair{key::database::tb::encode("n", "d", "t"), table("t")});
  // Opened after the definition was committed. The table is found, so no write is tried and
  // read-only does not matter.
  auto r = s.tx(false);
  EXPECT_TRUE(r->ensure_tb("n", "d", "t", false));
  EXPECT_TRUE(r->check_ns_db_tb("n", "d", "t", false));
}

// Neither the namespace nor the database is defined, yet strict mode succeeds. The table is looked
// up first, and once it is found its parents are not checked, which leaves a single get in the
// log.
TEST(CatalogueEnsure, FoundTableStopsTheClimb) {
  CatalogueStore s;
  s.define(std::pair{key::database::tb::encode("n", "d", "t"), table("t")});
  Ops ops;
  auto t = s.tx(true, &ops);
  auto tb = t->ensure_tb_for_document("n", "d", "t", true);
  ASSERT_TRUE(tb) << msg(tb);
  EXPECT_TRUE((*tb)->full);
  EXPECT_EQ(ops.log, (std::vector<std::string>{"get"}));
  EXPECT_TRUE(t->check_ns_db_tb("n", "d", "t", true));
}

// Without strict the check succeeds at once, even for names that do not exist, so its success says
// nothing about whether the table is there.
TEST(CatalogueEnsure, CheckWithoutStrictReadsNothing) {
  CatalogueStore s;
  Ops ops;
  auto t = s.tx(false, &ops);
  EXPECT_TRUE(t->check_ns_db_tb("n", "d", "t", false));
  EXPECT_TRUE(ops.log.empty());
}

}  // namespace
}  // namespace engine::kvs
