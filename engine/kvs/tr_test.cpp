/*
 * Runs the transactor against a real RocksDB store in a temporary directory, so the errors and
 * bytes checked here are the back end's own. No test shares a store with another; within a test,
 * transactions opened from the same store see each other's writes only through commits. Most
 * checks read back inside the writing transaction, which sees its own uncommitted writes. Outcomes
 * are compared through msg, which turns a result into "ok" or its error text, so a changed wording
 * fails here too. The later tests add what the transactor keeps beside the store: buffered
 * mutations, versionstamps and sequence-id generators, and how a rollback treats them.
 */
#include "engine/kvs/tr.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "engine/key/catalogue.h"
#include "engine/key/change.h"
#include "engine/key/thing.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/test_support.h"
#include "engine/rev/changefeed.h"
#include "engine/sql/value.h"

namespace engine::kvs {
namespace {

using test::msg;
using test::kFinished;
using test::kReadonly;
using test::kExists;
using test::kCondition;
using test::kVersioned;
using rocksdb::RocksdbDatastore;
using rocksdb::test::b;
using rocksdb::test::TempDir;

// The directory is declared before the datastore, so it is destroyed after it and the database is
// closed before its files go. For the same reason a test declares the store before its
// transactions.
struct TransactorStore {
  TempDir dir;
  RocksdbDatastore ds = *RocksdbDatastore::open(dir / "db");
  Transactor tx(bool write) { return Transactor(ds.transaction(write, false)); }
};


// Writes to one key by two open transactions both succeed; the conflict comes out only when the
// second one commits.
TEST(Transactor, SameKeyWrittenByTwoTransactionsCommitsOnce) {
  TransactorStore s;
  auto a = s.tx(true), c = s.tx(true);
  ASSERT_TRUE(a.set(b("k"), b("from a")));
  ASSERT_TRUE(c.set(b("k"), b("from c")));
  EXPECT_EQ(msg(a.commit()), "ok");
  // The order of the commits decides the winner, not the order of the writes: a is already
  // committed, so this one must fail.
  auto second = c.commit();
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is(err::Kind::Tx));
  EXPECT_TRUE(second.error().message().starts_with("There was a problem with a datastore transaction: "))
      << second.error().message();
  // A reader opened after both commits. The first star unwraps the Result, the second the optional
  // value, here and in the other reads.
  auto r = s.tx(false);
  EXPECT_EQ(**r.get(b("k")), b("from a"));
  // The failed commit still finished the transaction.
  EXPECT_EQ(msg(c.commit()), "Couldn't update a finished transaction");
}


// The state a transaction is brought to before a case's operation runs on it; Committed means a
// write transaction that has committed nothing.
enum class State { Open, ReadOnly, Committed };

// Pins which error wins when several apply. A versioned put on a finished transaction reports the
// version, yet batch_versions on a finished one reports that it is finished. An inverted range
// given to keys succeeds even when finished and versioned, while equal bounds are not inverted and
// are checked as usual.
TEST(Transactor, WriteErrorsTable) {
  // Every case starts from a store holding "k" = "v".
  struct Case {
    // Printed when the expectation fails, since the cases share one assertion.
    const char* name;
    State state;
    std::function<std::string(Transactor&)> op;
    std::string want;
  };
  // The lambdas that expect a match capture this by reference and pass its address as chk, so it
  // has to outlive the table.
  const Val v = b("v");
  const std::vector<Case> cases = {
      {"put absent", State::Open, [](Transactor& t) { return msg(t.put(b("new"), b("x"))); }, "ok"},
      {"put present", State::Open, [](Transactor& t) { return msg(t.put(b("k"), b("x"))); }, kExists},
      {"put own write", State::Open,
       [](Transactor& t) { (void)t.set(b("n"), b("1")); return msg(t.put(b("n"), b("2"))); }, kExists},
      {"put version", State::Open, [](Transactor& t) { return msg(t.put(b("new"), b("x"), 7)); }, kVersioned},
      {"put version finished", State::Committed, [](Transactor& t) { return msg(t.put(b("new"), b("x"), 7)); },
       kVersioned},
      {"put finished", State::Committed, [](Transactor& t) { return msg(t.put(b("new"), b("x"))); }, kFinished},
      {"put readonly", State::ReadOnly, [](Transactor& t) { return msg(t.put(b("new"), b("x"))); }, kReadonly},
      {"set version", State::Open, [](Transactor& t) { return msg(t.set(b("k"), b("x"), 1)); }, kVersioned},
      {"replace readonly", State::ReadOnly, [](Transactor& t) { return msg(t.replace(b("k"), b("x"))); }, kReadonly},
      {"replace finished", State::Committed, [](Transactor& t) { return msg(t.replace(b("k"), b("x"))); }, kFinished},
      {"putc match", State::Open, [&](Transactor& t) { return msg(t.putc(b("k"), b("x"), &v)); }, "ok"},
      {"putc mismatch", State::Open,
       [](Transactor& t) { Val w = b("w"); return msg(t.putc(b("k"), b("x"), &w)); }, kCondition},
      {"putc absent wanted, present", State::Open,
       [](Transactor& t) { return msg(t.putc(b("k"), b("x"), static_cast<const Val*>(nullptr))); }, kCondition},
      {"putc absent wanted, absent", State::Open,
       [](Transactor& t) { return msg(t.putc(b("new"), b("x"), static_cast<const Val*>(nullptr))); }, "ok"},
      {"putc twice absent", State::Open,
       [](Transactor& t) {
         (void)t.putc(b("new"), b("x"), static_cast<const Val*>(nullptr));
         // The second call sees the first one's uncommitted write, so the key is no longer absent
         // and the condition fails.
         return msg(t.putc(b("new"), b("x"), static_cast<const Val*>(nullptr)));
       },
       kCondition},
      {"putc readonly", State::ReadOnly, [&](Transactor& t) { return msg(t.putc(b("k"), b("x"), &v)); }, kReadonly},
      {"putc finished", State::Committed, [&](Transactor& t) { return msg(t.putc(b("k"), b("x"), &v)); }, kFinished},
      {"delc match", State::Open, [&](Transactor& t) { return msg(t.delc(b("k"), &v)); }, "ok"},
      {"delc mismatch", State::Open,
       [](Transactor& t) { Val w = b("w"); return msg(t.delc(b("k"), &w)); }, kCondition},
      {"delc absent, none expected", State::Open,
       [](Transactor& t) { return msg(t.delc(b("new"), static_cast<const Val*>(nullptr))); }, "ok"},
      {"delc readonly", State::ReadOnly, [&](Transactor& t) { return msg(t.delc(b("k"), &v)); }, kReadonly},
      {"del absent", State::Open, [](Transactor& t) { return msg(t.del(b("none"))); }, "ok"},
      {"del finished", State::Committed, [](Transactor& t) { return msg(t.del(b("k"))); }, kFinished},
      {"delr inverted", State::Open, [](Transactor& t) { return msg(t.delr({b("b"), b("a")})); }, "ok"},
      {"delr readonly", State::ReadOnly, [](Transactor& t) { return msg(t.delr({b("a"), b("z")})); }, kReadonly},
      {"delp finished", State::Committed, [](Transactor& t) { return msg(t.delp(b("none"))); }, kFinished},
      {"delp readonly", State::ReadOnly, [](Transactor& t) { return msg(t.delp(b("k"))); }, kReadonly},
      {"clrp readonly", State::ReadOnly, [](Transactor& t) { return msg(t.clrp(b("k"))); }, kReadonly},
      {"getr finished", State::Committed, [](Transactor& t) { return msg(t.getr({b("a"), b("z")})); }, kFinished},
      {"get version", State::Open, [](Transactor& t) { return msg(t.get(b("k"), 3)); }, kVersioned},
      {"exists version", State::Open, [](Transactor& t) { return msg(t.exists(b("none"), 3)); }, kVersioned},
      {"keys inverted finished", State::Committed,
       [](Transactor& t) { return msg(t.keys({b("b"), b("a")}, 10, 5)); }, "ok"},
      {"keys equal finished", State::Committed, [](Transactor& t) { return msg(t.keys({b("a"), b("a")}, 10)); },
       kFinished},
      {"keys equal version", State::Open, [](Transactor& t) { return msg(t.keys({b("a"), b("a")}, 10, 5)); },
       kVersioned},
      {"batch finished", State::Committed, [](Transactor& t) { return msg(t.batch({b("a"), b("z")}, 5, true)); },
       kFinished},
      {"batch version", State::Open, [](Transactor& t) { return msg(t.batch({b("a"), b("z")}, 5, true, 1)); },
       kVersioned},
      {"batch_versions open", State::Open, [](Transactor& t) { return msg(t.batch_versions({b("a"), b("z")}, 5)); },
       kVersioned},
      {"batch_versions finished", State::Committed,
       [](Transactor& t) { return msg(t.batch_versions({b("a"), b("z")}, 5)); }, kFinished},
      {"commit readonly", State::ReadOnly, [](Transactor& t) { return msg(t.commit()); }, kReadonly},
      {"cancel after commit", State::Committed, [](Transactor& t) { return msg(t.cancel()); }, kFinished},
  };
  // One store serves the whole table. That works because no case's writes are committed: the loop
  // cancels what is still open, so "k" = "v" holds again for the next case.
  TransactorStore s;
  {
    auto t = s.tx(true);
    ASSERT_TRUE(t.set(b("k"), b("v")));
    ASSERT_TRUE(t.commit());
  }
  for (const auto& c : cases) {
    auto t = s.tx(c.state != State::ReadOnly);
    // Nothing has been written yet, so this commit finishes the transaction and leaves the store
    // as it was.
    if (c.state == State::Committed) {
      ASSERT_TRUE(t.commit());
    }
    EXPECT_EQ(c.op(t), c.want) << c.name;
    // A committed case is already closed, and cancelling it would give the finished error. A
    // refused read-only commit leaves its transaction open, so that one is cancelled here.
    if (!t.closed()) (void)t.cancel();
  }
}

TEST(Transactor, ErrorLeavesTransactionUsable) {
  TransactorStore s;
  auto t = s.tx(true);
  ASSERT_TRUE(t.set(b("k"), b("1")));
  // The refused put must leave both the earlier value and the transaction intact, which the read
  // after it shows.
  EXPECT_FALSE(t.put(b("k"), b("2")));
  EXPECT_EQ(**t.get(b("k")), b("1"));
  EXPECT_FALSE(t.get(b("k"), 4));
  EXPECT_TRUE(t.set(b("other"), b("x")));
  // A read-only commit leaves the transaction open.
  auto r = s.tx(false);
  EXPECT_FALSE(r.commit());
  // The write of "k" in t is uncommitted, so r does not see it. The Result is true for a read that
  // worked, found or not, which is enough to show that r is still open.
  EXPECT_TRUE(r.get(b("k")));
  EXPECT_TRUE(r.cancel());
}

// A failed key is returned as the error before the back end is called, so the scan must find
// nothing written.
TEST(Transactor, KeyEncodingFailureReachesNoKey) {
  TransactorStore s;
  auto t = s.tx(true);
  Result<Key> bad = fail(err::Tx(std::string("bad key")));
  EXPECT_EQ(msg(t.set(bad, b("x"))), "There was a problem with a datastore transaction: bad key");
  EXPECT_TRUE(t.scan({b(""), b("\xff")}, 10)->empty());
}

// Keys "k000".."k119": range reads over them page through in batches.
void fill(Transactor& t, int n) {
  // A failed assertion returns from this helper only, not from the calling test; the caller's size
  // check then catches the missing keys.
  for (int i = 0; i < n; ++i) {
    char k[16];
    // Zero padding makes byte order equal number order: unpadded, "k10" would sort before "k2". It
    // holds for n up to 1000.
    std::snprintf(k, sizeof k, "k%03d", i);
    ASSERT_TRUE(t.set(b(k), b(std::to_string(i))));
  }
}

TEST(Transactor, RangeReadsAndDeletesCoverEveryKey) {
  struct Case {
    int n;
  };
  // Covers an empty range, a single key and larger counts; each count gets a new store, so no keys
  // carry over.
  for (int n : {0, 1, 50, 101, 120}) {
    TransactorStore s;
    auto t = s.tx(true);
    fill(t, n);
    // The end is exclusive and "l" is the next letter after "k", so the range takes in any key
    // that begins with "k".
    auto all = t.getr({b("k"), b("l")});
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), static_cast<std::size_t>(n));
    // Strictly ascending keys also rule out a pair returned twice. With n = 0, i + 1 < n is false
    // at once and nothing is indexed.
    for (int i = 0; i + 1 < n; ++i) EXPECT_LT((*all)[i].first, (*all)[i + 1].first);
    ASSERT_TRUE(t.delp(b("k")));
    // The limit is above the largest count, 120, so any key the prefix delete left behind would
    // show.
    EXPECT_TRUE(t.scan({b("k"), b("l")}, 1000)->empty()) << n;
  }
}

// Marks the exact edge of a prefix delete: the bare prefix and the tails 0x00 and 0xFE go, while
// the key with tail 0xFF stays.
TEST(Transactor, PrefixDeleteStopsBeforePrefixFollowedByFF) {
  TransactorStore s;
  auto t = s.tx(true);
  const Key p = b("p");
  for (std::uint8_t tail : {0x00, 0xFE, 0xFF}) ASSERT_TRUE(t.set(append(p, tail), b("x")));
  ASSERT_TRUE(t.set(p, b("x")));
  ASSERT_TRUE(t.delp(p));
  // The end lies above every key written here, so the list shows exactly what survived.
  auto left = t.keys({b(""), b("\xff\xff")}, 100);
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, std::vector<Key>{append(p, 0xFF)});
}

// Three keys read in batches of two: the first batch holds "a" and "b" and says where to go on,
// the second holds "c" and ends.
TEST(Transactor, BatchContinuesAfterLastKey) {
  TransactorStore s;
  auto t = s.tx(true);
  for (const char* k : {"a", "b", "c"}) ASSERT_TRUE(t.set(b(k), b(std::string("v") + k)));
  auto first = t.batch({b("a"), b("z")}, 2, true);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->values.size(), 2u);
  ASSERT_TRUE(first->next);
  // "b" followed by a zero byte is the smallest key after "b". Starting there neither repeats "b"
  // nor skips a key such as "ba".
  EXPECT_EQ(first->next->start, append(b("b"), 0x00));
  EXPECT_EQ(first->next->end, b("z"));
  // With values off the pairs still come back, but with empty values, as the comparison with Val{}
  // shows.
  auto second = t.batch(*first->next, 2, false);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->values.size(), 1u);
  EXPECT_EQ(second->values[0], (Pair{b("c"), Val{}}));
  // One key for a batch size of two means the range is used up, so there is no continuation.
  EXPECT_FALSE(second->next);
  // Start "a", end "ab": "a" and "aa" are inside, "ab" is not.
  ASSERT_TRUE(t.set(b("aa"), b("x")));
  ASSERT_TRUE(t.set(b("ab"), b("x")));
  EXPECT_EQ(*t.keys({b("a"), b("ab")}, 10), (std::vector<Key>{b("a"), b("aa")}));
}

// val_in picks the form by type: a sql::Value is written in its stored form, while a byte array
// goes in raw with nothing added.
TEST(Transactor, TypedValuesAreWrittenInTheirStoredForm) {
  TransactorStore s;
  auto t = s.tx(true);
  const sql::Value v = sql::Value(std::string("hello"));
  ASSERT_TRUE(t.set(b("rec"), v));
  auto got = t.get(b("rec"));
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, *rev::to_stored_value(v));
  std::array<std::uint8_t, 10> raw{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_TRUE(t.replace(b("ts"), raw));
  EXPECT_EQ(**t.get(b("ts")), Val(raw.begin(), raw.end()));
}

TEST(Transactor, VersionstampsAndChangeFeedEntries) {
  TransactorStore s;
  auto t = s.tx(true);
  // Nothing buffered writes nothing.
  ASSERT_TRUE(t.write_changes());
  EXPECT_TRUE(t.scan({b(""), b("\xff")}, 10)->empty());
  sql::Thing id{"person", sql::Id{std::int64_t{1}}};
  // Recorded in the order a, b, a to show that changes are grouped by table: both changes of a end
  // up in one entry.
  t.record_mutation("ns", "db", "a", rev::TableMutation{rev::TableMutation::Deleted{id}});
  t.record_mutation("ns", "db", "b", rev::TableMutation{rev::TableMutation::Deleted{id}});
  t.record_mutation("ns", "db", "a", rev::TableMutation{rev::TableMutation::Deleted{id}});
  ASSERT_TRUE(t.write_changes());
  const Key counter = *key::database::vs::encode("ns", "db");
  // The counter moves once per table written, not once per mutation: three mutations in two tables
  // leave it at 2, held in the eighth byte.
  EXPECT_EQ(**t.get(counter), (Val{0, 0, 0, 0, 0, 0, 0, 2, 0, 0}));
  auto entries = t.getr(prefix_range(*key::change::prefix("ns", "db")));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  // The tables are buffered in an ordered map, so a takes stamp 1 and b stamp 2, and the entries
  // come back in stamp order.
  EXPECT_EQ((*entries)[0].first, *key::change::encode("ns", "db", {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, "a"));
  EXPECT_EQ((*entries)[1].first, *key::change::encode("ns", "db", {0, 0, 0, 0, 0, 0, 0, 2, 0, 0}, "b"));
  auto a = rev::TableMutations::from_bytes((*entries)[0].second);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->table, "a");
  EXPECT_EQ(a->mutations.size(), 2u);
}

TEST(Transactor, CorruptCounterFailsTheChangeFeedWrite) {
  struct Case {
    Val counter;
    std::string want;
  };
  // A counter of 9 or 11 bytes fails on its length. One of ten bytes passes that check but fails
  // when its last byte is not zero.
  const std::vector<Case> cases = {
      {Val(9, 0), "There was a problem with a datastore transaction: could not convert slice to array"},
      {Val(11, 0), "There was a problem with a datastore transaction: could not convert slice to array"},
      {Val{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "Versionstamp in key is corrupted: invalid versionstamp"},
  };
  for (const auto& c : cases) {
    TransactorStore s;
    auto t = s.tx(true);
    ASSERT_TRUE(t.set(*key::database::vs::encode("ns", "db"), c.counter));
    // One buffered mutation is needed for the counter to be read at all, as an empty buffer writes
    // nothing.
    t.record_mutation("ns", "db", "a", rev::TableMutation{rev::TableMutation::Deleted{}});
    EXPECT_EQ(msg(t.write_changes()), c.want);
  }
}

TEST(Transactor, SavePointRollbackDropsLaterMutations) {
  TransactorStore s;
  auto t = s.tx(true);
  // Made before the point, so it must survive the rollback.
  t.record_mutation("ns", "db", "a", rev::TableMutation{rev::TableMutation::Deleted{}});
  ASSERT_TRUE(t.save_point(base::PointOp::Set));
  ASSERT_TRUE(t.set(b("k"), b("x")));
  t.record_mutation("ns", "db", "a", rev::TableMutation{rev::TableMutation::Deleted{}});
  // Table b has nothing buffered at the point, so the rollback removes its whole entry, while a is
  // cut back from two mutations to one.
  t.record_mutation("ns", "db", "b", rev::TableMutation{rev::TableMutation::Deleted{}});
  ASSERT_TRUE(t.save_point(base::PointOp::Rollback));
  EXPECT_FALSE(*t.exists(b("k")));
  ASSERT_EQ(t.buffered_mutations().size(), 1u);
  EXPECT_EQ(t.buffered_mutations().begin()->second.mutations.size(), 1u);
  // Released save points leave the writes in place.
  ASSERT_TRUE(t.save_point(base::PointOp::Set));
  ASSERT_TRUE(t.set(b("k"), b("y")));
  ASSERT_TRUE(t.save_point(base::PointOp::Release));
  EXPECT_TRUE(*t.exists(b("k")));
}

TEST(Transactor, ScanTimestampsTakesLatestAtOrBefore) {
  TransactorStore s;
  auto t = s.tx(true);
  // With no entries the call succeeds and yields no stamp; absence is not an error.
  EXPECT_FALSE(*t.scan_timestamps("ns", "db", 100));
  const Val at100{0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, at200{0, 0, 0, 0, 0, 0, 0, 2, 0, 0};
  ASSERT_TRUE(t.replace(key::database::ts::encode("ns", "db", 100), at100));
  ASSERT_TRUE(t.replace(key::database::ts::encode("ns", "db", 200), at200));
  struct Case {
    std::uint64_t ts;
    std::optional<Val> want;
  };
  // The cases sit around the entries at 100 and 200: 99 is before both, 199 still takes the one at
  // 100. UINT64_MAX checks the top of the range, where ts + 1 would wrap to 0.
  for (const Case& c : std::vector<Case>{{99, std::nullopt}, {100, at100}, {199, at100}, {200, at200},
                                         {UINT64_MAX, at200}}) {
    auto got = t.scan_timestamps("ns", "db", c.ts);
    ASSERT_TRUE(got) << c.ts;
    if (!c.want) {
      EXPECT_FALSE(*got) << c.ts;
    } else {
      ASSERT_TRUE(*got) << c.ts;
      EXPECT_EQ(Val((*got)->begin(), (*got)->end()), *c.want) << c.ts;
    }
  }
  // A five-byte value is stored as is. The length is checked when the lookup lands on this entry,
  // so the failure comes from the read.
  ASSERT_TRUE(t.replace(key::database::ts::encode("ns", "db", 300), b("short")));
  EXPECT_EQ(msg(t.scan_timestamps("ns", "db", 300)), "Internal database error: versionstamp is not 10 bytes");
}

TEST(Transactor, SequenceIds) {
  TransactorStore s;
  {
    auto t = s.tx(true);
    EXPECT_EQ(*t.next_namespace_id(), 0u);
    EXPECT_EQ(*t.next_namespace_id(), 1u);
    // Table ids have their own generator, so they start at 0 although two namespace ids are
    // already taken.
    EXPECT_EQ(*t.next_table_id(0, 0), 0u);
    EXPECT_EQ(*t.next_table_id(0, 0), 1u);
    // The state is written to the store as ids are taken, before the commit: 2 is the next id and
    // there are no freed ones.
    EXPECT_EQ(**t.get(key::root::ni::encode()), U32IdGenerator::encode(2, std::nullopt));
    ASSERT_TRUE(t.commit());
  }
  {
    // Freed ids go first, smallest first; the set goes once empty.
    auto t = s.tx(true);
    // Overwrites the state directly in the store. This works because no namespace id was taken in
    // this transaction yet; a generator used earlier would be preferred to the stored state.
    ASSERT_TRUE(t.replace(key::root::ni::encode(), U32IdGenerator::encode(10, std::set<std::uint32_t>{3, 7})));
    std::vector<std::uint32_t> got;
    for (int i = 0; i < 4; ++i) got.push_back(*t.next_namespace_id());
    EXPECT_EQ(got, (std::vector<std::uint32_t>{3, 7, 10, 11}));
    // After 3 and 7 are used up, 10 and 11 come from the counter, which leaves 12 as the next id.
    EXPECT_EQ(**t.get(key::root::ni::encode()), U32IdGenerator::encode(12, std::nullopt));
    ASSERT_TRUE(t.cancel());
  }
  {
    // The cancelled transaction left the stored state alone.
    auto t = s.tx(true);
    // Continues from the 2 committed by the first block, not from the cancelled 12.
    EXPECT_EQ(*t.next_namespace_id(), 2u);
  }
  {
    // A rollback gives back the ids taken since its point, freed or new.
    auto t = s.tx(true);
    ASSERT_TRUE(t.replace(key::root::ni::encode(), U32IdGenerator::encode(10, std::set<std::uint32_t>{3})));
    // Set after the state is replaced but before an id is taken, so the rollback returns to next
    // id 10 with 3 freed.
    ASSERT_TRUE(t.save_point(base::PointOp::Set));
    EXPECT_EQ(*t.next_namespace_id(), 3u);
    EXPECT_EQ(*t.next_namespace_id(), 10u);
    ASSERT_TRUE(t.save_point(base::PointOp::Rollback));
    // The rollback also dropped the generator held in memory, so this reads the restored state.
    // Had it been kept, the next id would be 11.
    EXPECT_EQ(*t.next_namespace_id(), 3u);
    EXPECT_EQ(*t.next_namespace_id(), 10u);
  }
}

}  // namespace
}  // namespace engine::kvs
