/*
 * Exercises a datastore against a real RocksDB store in a temporary directory, covering the
 * version stamp, transaction snapshots, shared table definitions, the node table and the first
 * root user. Tests seed state either beneath the datastore, by writing raw keys while it is
 * closed, or through its own transactions, then call one operation and read the outcome in a fresh
 * transaction. The stamp tests read the stored bytes with RocksDB's command-line tool instead, so
 * the datastore has to be destroyed first. Expected error texts are compared word for word, so
 * rewording a message in the engine breaks tests here.
 */
#include "engine/ds/datastore.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/key/catalogue.h"
#include "engine/key/change.h"
#include "engine/kvs/live/live.h"
#include "engine/kvs/node/node.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/define.h"

namespace engine::ds {
namespace {

using base::uuid::Uuid;
using kvs::LockType;
using kvs::TransactionType;
using kvs::rocksdb::test::TempDir;

// Folds success and failure into one string, so a single comparison checks both that a call failed
// and with which text; a mismatch then prints the actual error.
template <class T>
std::string msg(const Result<T>& r) {
  return r ? std::string("ok") : r.error().message();
}

// The error is read only when the check fails, because gtest evaluates the streamed text on that
// branch alone. A failed open yields null, which the caller has to test before use.
std::unique_ptr<Datastore> open(const std::string& path) {
  auto ds = Datastore::open(path);
  EXPECT_TRUE(ds) << ds.error().message();
  return ds ? std::move(*ds) : nullptr;
}

// The value of a key as RocksDB's own tool reads it, in hex; the store must
// be closed. A missing ldb fails the test.
std::string ldb_get_hex(const std::string& path, const std::string& key_hex) {
  // Standard error is merged into the output, so the tool's own complaint appears in the failure
  // message below.
  std::string cmd = "ldb --db=" + path + " --hex get " + key_hex + " 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run ldb";
    return {};
  }
  std::string out;
  char buf[256];
  // Appends by the count read, since fread adds no terminator; a short read is kept and a read of
  // 0 ends the loop.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int rc = ::pclose(p);
  EXPECT_EQ(rc, 0) << "ldb failed (is it installed?): " << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Writes below the datastore, so no version check or stamping runs. Both locals are gone on
// return, the transaction before its store, which leaves the path free for the next open. A failed
// assertion returns from this helper only; the calling test carries on.
void put_raw(const std::string& path, const kvs::Key& k, const kvs::Val& v) {
  auto store = kvs::rocksdb::RocksdbDatastore::open(path);
  ASSERT_TRUE(store);
  auto tx = kvs::Transaction(kvs::Transactor(store->transaction(true, false)));
  ASSERT_TRUE(tx.replace(Result<kvs::Key>(k), v));
  ASSERT_TRUE(tx.commit());
}

TEST(StorageVersion, AnEmptyStoreIsStampedTwoAndPassesAgain) {
  TempDir dir;
  std::string path = dir / "db";
  // Round one finds no key and writes the stamp; round two reads it back. The datastore dies at
  // the end of each round, which closes the store for the next open and for ldb.
  for (int start = 0; start < 2; ++start) {
    auto ds = open(path);
    ASSERT_TRUE(ds);
    EXPECT_EQ(msg(ds->check_storage_version()), "ok");
  }
  // 0x2176 is "!v" in ASCII, and 0x0002 is version 2 as two big-endian bytes.
  EXPECT_EQ(ldb_get_hex(path, "0x2176"), "0x0002");
}

// What a start finds under "!v" (or nothing, beside other keys), what it
// leaves there, and what it answers, on a first and a later start.
TEST(StorageVersion, StoredStampsAndTheirAnswers) {
  const std::string outdated =
      "The data stored on disk is out-of-date with this version. Please follow the upgrade guides in the documentation";
  const std::string invalid = "There was an invalid storage version stored in the database";
  struct Case {
    const char* name;
    std::optional<kvs::Val> stamp;  // nullopt: keys but no stamp
    std::string after;              // "!v" in ldb's hex after the start
    std::string answer;
  };
  for (const auto& [name, stamp, after, answer] : {
           // Without a stamp, the one other key makes the start write version 1 and then refuse
           // it. Version 3 gets the same answer as version 1, because the check is for inequality
           // with 2, not for being older.
           Case{"data without a stamp", std::nullopt, "0x0001", outdated},
           Case{"version 3", kvs::Val{0x00, 0x03}, "0x0003", outdated},
           Case{"version 1", kvs::Val{0x00, 0x01}, "0x0001", outdated},
           Case{"one byte", kvs::Val{0x02}, "0x02", invalid},
           Case{"three bytes", kvs::Val{0x00, 0x00, 0x02}, "0x000002", invalid},
           Case{"empty", kvs::Val{}, "0x", invalid},
       }) {
    SCOPED_TRACE(name);
    TempDir dir;
    std::string path = dir / "db";
    // The key "/x" sorts after "!v" and below 0xFF, so it lies in the range searched for existing
    // data when the stamp is absent.
    if (stamp)
      put_raw(path, key::version::encode(), *stamp);
    else
      put_raw(path, kvs::Key{'/', 'x'}, kvs::Val{1});
    // The second start matters most for the unstamped store: it takes the other path, reading the
    // 1 that the first start committed, and must answer the same.
    for (int start = 0; start < 2; ++start) {
      auto ds = open(path);
      ASSERT_TRUE(ds);
      EXPECT_EQ(msg(ds->check_storage_version()), answer);
    }
    // A stamp of the wrong length is left as found, since its transaction is abandoned before any
    // write.
    EXPECT_EQ(ldb_get_hex(path, "0x2176"), after);
  }
}

// Member order matters: the path needs the directory and the datastore needs the path, and
// destruction in reverse closes the store before its directory goes. Neither the version check nor
// the join is run, so the node table starts empty.
struct Store {
  TempDir dir;
  std::string path = dir / "db";
  std::unique_ptr<Datastore> ds = open(path);

  std::shared_ptr<kvs::Transaction> tx(TransactionType t = TransactionType::Write) {
    auto r = ds->transaction(t, LockType::Optimistic);
    EXPECT_TRUE(r);
    return *r;
  }
  // Reads in a new transaction each time, so the list shows what was committed before the call. It
  // is returned by value and outlives the transaction.
  std::vector<kvs::Node> nodes() {
    auto t = tx(TransactionType::Read);
    auto l = t->all_nodes();
    EXPECT_TRUE(l);
    (void)t->cancel();
    return l ? **l : std::vector<kvs::Node>{};
  }
  // Goes round register_node, so a test can choose any heartbeat and archived flag and can
  // overwrite an existing record.
  void put_node(const kvs::Node& n) {
    auto t = tx();
    ASSERT_TRUE(t->replace(key::root::nd::encode(n.id), n));
    ASSERT_TRUE(t->commit());
  }
  // An absent key gives nullopt. A failed read gives nullopt too, but also fails the test, so it
  // cannot pass for an absence.
  std::optional<kvs::Val> raw(const Result<kvs::Key>& k) {
    auto t = tx(TransactionType::Read);
    auto v = t->get(k);
    EXPECT_TRUE(v);
    (void)t->cancel();
    return v ? *v : std::nullopt;
  }
};

// The clock setter takes a plain function pointer, which can carry no state, so the time it
// reports lives in this global.
std::uint64_t fixed_now = 0;
std::uint64_t fixed_clock() { return fixed_now; }

TEST(Transactions, AReadTransactionReadsAndCancelsButCannotCommit) {
  Store s;
  auto w = s.tx();
  ASSERT_TRUE(w->replace(Result<kvs::Key>(kvs::Key{'/', 'k'}), kvs::Val{7}));
  ASSERT_TRUE(w->commit());
  auto r = s.tx(TransactionType::Read);
  auto v = r->get(Result<kvs::Key>(kvs::Key{'/', 'k'}));
  // The first test is that the read succeeded, the second that the key was there.
  ASSERT_TRUE(v && *v);
  EXPECT_EQ(**v, kvs::Val{7});
  EXPECT_EQ(msg(r->commit()), "Couldn't write to a read only transaction");
  auto r2 = s.tx(TransactionType::Read);
  EXPECT_EQ(msg(r2->cancel()), "ok");
}

TEST(Transactions, ASnapshotIsTakenWhenTheTransactionBegins) {
  Store s;
  auto early = s.tx(TransactionType::Read);
  auto w = s.tx();
  ASSERT_TRUE(w->replace(Result<kvs::Key>(kvs::Key{'/', 'k'}), kvs::Val{1}));
  ASSERT_TRUE(w->commit());
  // This is the first read of the early transaction and comes after the commit; a snapshot taken
  // lazily at the first read would find the key.
  auto v = early->get(Result<kvs::Key>(kvs::Key{'/', 'k'}));
  ASSERT_TRUE(v);
  EXPECT_FALSE(*v);
}

// Table definitions are kept across transactions: each commit that changes
// one is seen by the transactions begun after it, a transaction begun before
// it keeps reading its snapshot, and a transaction sees its own change.
TEST(Transactions, SharedDefinitionsFollowEachChangeAndEachSnapshot) {
  Store s;
  // Gives the table's state as one word, or the lookup's error text, so a missing table can be
  // compared in the same way.
  auto full = [](kvs::Transaction& t) -> std::string {
    auto tb = t.get_tb("a", "b", "t");
    if (!tb) return tb.error().message();
    return (*tb)->full ? "full" : "less";
  };
  auto tb_as = [](bool is_full) {
    sql::DefineTableStatement d;
    d.name = "t";
    d.full = is_full;
    return d;
  };
  {
    auto w = s.tx();
    ASSERT_TRUE(w->ensure_tb_for_document("a", "b", "t", false));
    ASSERT_TRUE(w->commit());
  }
  for (int i = 0; i < 2; ++i) {  // the second reads what the first kept
    auto r = s.tx(TransactionType::Read);
    EXPECT_EQ(full(*r), "less");
  }
  auto early = s.tx(TransactionType::Read);
  auto w = s.tx();
  EXPECT_EQ(full(*w), "less");
  ASSERT_TRUE(w->set(key::database::tb::encode("a", "b", "t"), tb_as(true)));
  // The transaction has already looked the table up, so its own cache is emptied to make the next
  // lookup reach the pending write.
  w->cache().clear();
  EXPECT_EQ(full(*w), "full");
  // Begins after the change is written but before it is committed, so it must still see the old
  // definition.
  auto during = s.tx(TransactionType::Read);
  EXPECT_EQ(full(*during), "less");
  ASSERT_TRUE(w->commit());
  // This lookup comes before the two below on purpose: once a newer definition has been read,
  // older snapshots must still not be given it.
  EXPECT_EQ(full(*s.tx(TransactionType::Read)), "full");
  EXPECT_EQ(full(*early), "less");
  EXPECT_EQ(full(*during), "less");

  // A delete of the whole database is a change too.
  auto d = s.tx();
  // Deletes by prefix without naming the table's key, so the kept definition has to be dropped
  // although no single definition was written.
  ASSERT_TRUE(d->delp(key::database_prefix("a", "b")));
  ASSERT_TRUE(d->commit());
  EXPECT_EQ(full(*s.tx(TransactionType::Read)), "The table 't' does not exist");
  // A cancelled change leaves the kept definition as it was.
  {
    auto w2 = s.tx();
    ASSERT_TRUE(w2->set(key::database::tb::encode("a", "b", "t"), tb_as(false)));
    ASSERT_TRUE(w2->commit());
  }
  EXPECT_EQ(full(*s.tx(TransactionType::Read)), "less");
  auto c = s.tx();
  ASSERT_TRUE(c->set(key::database::tb::encode("a", "b", "t"), tb_as(true)));
  ASSERT_TRUE(c->cancel());
  EXPECT_EQ(full(*s.tx(TransactionType::Read)), "less");
}

TEST(Nodes, StartsDrawNewIdsAndACleanStopLeavesTheRecordForTheNextPurge) {
  Store s;
  // The check runs while the store is still empty. Were other keys already there without a stamp,
  // it would write version 1 and fail.
  ASSERT_TRUE(s.ds->check_storage_version());
  ASSERT_TRUE(s.ds->join_cluster());
  Uuid first = s.ds->id();
  auto before = s.nodes();
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].id, first);
  EXPECT_FALSE(before[0].archived);
  ASSERT_EQ(msg(s.ds->stop()), "ok");
  auto after = s.nodes();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0].archived);
  EXPECT_EQ(after[0].heartbeat, before[0].heartbeat);
  // Closes the store, as RocksDB's lock refuses a second open of the same path.
  s.ds.reset();

  auto again = open(s.path);
  ASSERT_TRUE(again);
  EXPECT_NE(again->id(), first);
  ASSERT_TRUE(again->check_storage_version());
  ASSERT_TRUE(again->join_cluster());
  s.ds = std::move(again);
  auto now = s.nodes();
  // One record, not two: the join registers the new id and then purges the one archived by the
  // stop.
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].id, s.ds->id());
}

TEST(Nodes, RegistrationRefusesAnIdThatExistsAndRetirementOneThatDoesNot) {
  Store s;
  auto id = *Uuid::parse("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
  ASSERT_EQ(msg(s.ds->register_node(id)), "ok");
  EXPECT_EQ(msg(s.ds->register_node(id)), "The node '0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0' already exists");
  EXPECT_EQ(s.nodes().size(), 1u);
  // This datastore never joined, so its own id has no record; the node registered above is a
  // different one.
  EXPECT_EQ(msg(s.ds->stop()), "The node '" + s.ds->id().to_string() + "' does not exist");
}

TEST(Nodes, ExpiryArchivesOnlyLiveNodesPastTheLimit) {
  Store s;
  fixed_now = 1'700'000'000'000;
  s.ds->set_clock(&fixed_clock);
  struct Row {
    const char* id;
    std::uint64_t age;
    bool archived;
    bool archived_after;
  };
  // The limit is exclusive: at an age of exactly 30'000 ms a node stays live, at 30'001 it is
  // archived. Ids ascend because the results are matched to the rows by index and come back in key
  // order.
  const Row rows[] = {
      {"00000000-0000-4000-8000-000000000001", 30'000, false, false},
      {"00000000-0000-4000-8000-000000000002", 30'001, false, true},
      {"00000000-0000-4000-8000-000000000003", 90'000, true, true},
      {"00000000-0000-4000-8000-000000000004", 0, false, false},
  };
  for (const auto& r : rows) s.put_node({*Uuid::parse(r.id), kvs::Timestamp{fixed_now - r.age}, r.archived});
  ASSERT_EQ(msg(s.ds->expire_stale_nodes()), "ok");
  auto nodes = s.nodes();
  ASSERT_EQ(nodes.size(), std::size(rows));
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(nodes[i].archived, rows[i].archived_after);
    // Archiving must keep the old heartbeat; for the second row that is 1'699'999'969'999.
    EXPECT_EQ(nodes[i].heartbeat.value, fixed_now - rows[i].age);
  }
  // A heartbeat brings an archived node of its own back.
  s.put_node({s.ds->id(), kvs::Timestamp{1}, true});
  ASSERT_TRUE(s.ds->refresh_node_heartbeat());
  auto t = s.tx(TransactionType::Read);
  auto own = t->get_node(s.ds->id());
  ASSERT_TRUE(own);
  EXPECT_FALSE((*own)->archived);
  EXPECT_EQ((*own)->heartbeat.value, fixed_now);
}

TEST(Nodes, NothingStaleMeansNothingWritten) {
  Store s;
  ASSERT_TRUE(s.ds->join_cluster());
  auto t = s.tx();  // reads the node table: a write by expiry would conflict
  ASSERT_TRUE(t->all_nodes());
  ASSERT_TRUE(s.ds->expire_stale_nodes());
  ASSERT_TRUE(s.ds->purge_archived_nodes());
  // Writes the very record that expiry or purge would have touched. Had either written it since
  // this transaction's snapshot, the commit below would fail with a conflict.
  ASSERT_TRUE(t->replace(key::root::nd::encode(s.ds->id()), kvs::Node{s.ds->id(), kvs::Timestamp{5}, false}));
  EXPECT_EQ(msg(t->commit()), "ok");
}

TEST(Nodes, PurgeDeletesArchivedNodesWithTheirLiveQueriesOnBothSides) {
  Store s;
  auto gone = *Uuid::parse("10000000-0000-4000-8000-000000000001");
  auto kept = *Uuid::parse("20000000-0000-4000-8000-000000000002");
  s.put_node({gone, kvs::Timestamp{1}, true});
  s.put_node({kept, kvs::Timestamp{1}, false});
  sql::DefineTableStatement tb;
  tb.name = "t";
  {
    auto t = s.tx();
    ASSERT_TRUE(t->set(key::database::tb::encode("n", "d", "t"), tb));
    ASSERT_TRUE(t->commit());
  }
  // More than two batches of the default fetch size.
  auto lq = [](const Uuid& node, int i) {
    // Replaces the last two bytes of the node's id with the counter, high byte first, so 119 ends
    // in 00 77. The leading bytes keep the two nodes' ids apart.
    base::uuid::Bytes16 b = node.bytes();
    b[14] = static_cast<std::uint8_t>(i >> 8);
    b[15] = static_cast<std::uint8_t>(i);
    return Uuid(b);
  };
  {
    auto t = s.tx();
    for (const Uuid& node : {gone, kept})
      for (int i = 0; i < 120; ++i) {
        // Each live query has two keys, one under its node and one under its table; the node's
        // entry names the table where the other lies.
        ASSERT_TRUE(t->replace(Result<kvs::Key>(key::node::lq::encode(node, lq(node, i))), kvs::Live{"n", "d", "t"}));
        ASSERT_TRUE(t->replace(key::table::lq::encode("n", "d", "t", lq(node, i)), kvs::Val{1}));
      }
    ASSERT_TRUE(t->commit());
  }
  ASSERT_EQ(msg(s.ds->purge_archived_nodes()), "ok");
  auto nodes = s.nodes();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].id, kept);
  // The kept node's entries show that the purge stops at the archived node's own range, on the
  // table side too, where both nodes share one table.
  for (int i = 0; i < 120; ++i) {
    EXPECT_FALSE(s.raw(Result<kvs::Key>(key::node::lq::encode(gone, lq(gone, i))))) << i;
    EXPECT_FALSE(s.raw(key::table::lq::encode("n", "d", "t", lq(gone, i)))) << i;
    EXPECT_TRUE(s.raw(Result<kvs::Key>(key::node::lq::encode(kept, lq(kept, i))))) << i;
    EXPECT_TRUE(s.raw(key::table::lq::encode("n", "d", "t", lq(kept, i)))) << i;
  }
  auto t = s.tx(TransactionType::Read);
  auto def = t->get_tb("n", "d", "t");
  ASSERT_TRUE(def);
  // The purge renews only the table's live-query stamp; the one for fields stays nil.
  EXPECT_NE((*def)->cache_lives_ts, Uuid());
  EXPECT_EQ((*def)->cache_fields_ts, Uuid());
}

TEST(Nodes, PurgeRefusesANodeSideKeyThatDoesNotDecode) {
  Store s;
  auto gone = *Uuid::parse("10000000-0000-4000-8000-000000000001");
  s.put_node({gone, kvs::Timestamp{1}, true});
  kvs::Key odd = key::node::lq::prefix(gone);
  odd.push_back(0x01);  // inside the node's range, one id byte only
  {
    auto t = s.tx();
    ASSERT_TRUE(t->replace(Result<kvs::Key>(odd), kvs::Live{"n", "d", "t"}));
    ASSERT_TRUE(t->commit());
  }
  auto r = s.ds->purge_archived_nodes();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(err::Kind::Decode)) << r.error().message();
  // The failed purge leaves the node's record in place, so a later run meets it again.
  EXPECT_EQ(s.nodes().size(), 1u);
}

}  // namespace
}  // namespace engine::ds

namespace engine::ds {
namespace {

// The oracle (tools/user_oracle.py) checks the hash and the code; this
// checks the rest of the definition.
TEST(InitialRootUser, AnOwnerWithAnHourOfTokens) {
  TempDir dir;
  auto ds = open(dir / "db");
  ASSERT_TRUE(ds->create_initial_root_user("admin", "secret")) << "first";
  auto tx = ds->transaction(TransactionType::Read, LockType::Optimistic).value();
  auto users = tx->all_root_users().value();
  (void)tx->cancel();
  ASSERT_EQ(users->size(), 1u);
  const sql::DefineUserStatement& u = users->front();
  EXPECT_EQ(u.name, "admin");
  EXPECT_TRUE(std::holds_alternative<sql::Base::Root>(u.base.v));
  EXPECT_EQ(u.roles, std::vector<std::string>{"owner"});
  // The token lifetime is one hour, 3600 seconds, while the session duration is left unset.
  EXPECT_EQ(u.duration.token, sql::Duration::from_secs(3600));
  EXPECT_FALSE(u.duration.session);
  EXPECT_FALSE(u.comment);
  EXPECT_FALSE(u.if_not_exists || u.overwrite);
}

}  // namespace
}  // namespace engine::ds
