/*
 * Runs a Transaction against a real RocksDB store in a temporary directory and checks what its
 * callers may rely on: results and errors passed through, exclusive and shared holds of the mutex,
 * save points, remembered reads and completion actions. Tests build on TxStore, which opens the
 * store, fills it with committed keys and hands out transactions. Where a test must see or upset
 * what reaches the back end, it puts a wrapper between the transactor and the store, either a hook
 * called with the operation's name or a back end that counts overlapping reads. Many tests are
 * tables of cases whose outcomes are turned into text, so that values, counts and errors compare
 * alike.
 */
#include "engine/kvs/tx/transaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/memory_account.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/test_support.h"
#include "engine/sql/value.h"

namespace engine::kvs {
namespace {

using test::msg;
using test::kFinished;
using test::kReadonly;
using test::kExists;
using test::kVersioned;
using rocksdb::RocksdbDatastore;
using rocksdb::test::b;
using rocksdb::test::TempDir;

// The directory is declared before the store that lives in it: members are built in this order and
// destroyed in reverse, so the store closes while its directory still exists.
struct TxStore {
  TempDir dir;
  RocksdbDatastore ds = *RocksdbDatastore::open(dir / "db");
  // With `seen`, the back end is wrapped so that the hook is told the name of an operation that
  // reaches it; an error the hook returns makes that operation fail. Without it the transaction
  // talks to RocksDB directly.
  std::shared_ptr<Transaction> tx(bool write, test::WatchedBackend::Seen seen = {}) {
    std::unique_ptr<BackendTransaction> back = ds.transaction(write, false);
    if (seen) back = std::make_unique<test::WatchedBackend>(std::move(back), std::move(seen));
    return std::make_shared<Transaction>(Transactor(std::move(back)));
  }
  // A committed store holding the given keys, each with its own name as value.
  void fill(const std::vector<std::string>& keys) {
    // A failed ASSERT here leaves this helper and not the calling test, which goes on with the
    // failure recorded.
    auto t = tx(true);
    for (const auto& k : keys) ASSERT_TRUE(t->set(b(k), b(k)));
    ASSERT_TRUE(t->commit());
  }
};


// Reads through the transaction, so its own uncommitted writes are included. The range ends at
// 0xFF 0xFF, which lies above the keys these tests use. A failed read is recorded as a test
// failure and gives an empty list.
std::vector<std::string> all_keys(Transaction& t) {
  std::vector<std::string> out;
  auto all = t.getr(Range{b(""), b("\xff\xff")});
  EXPECT_TRUE(all);
  if (all)
    for (const auto& [k, v] : *all) out.emplace_back(k.begin(), k.end());
  return out;
}


// The state a case's operation finds: open for writing, begun read-only, or begun writeable and
// then committed with nothing written.
enum class TxState { Open, ReadOnly, Committed };

TEST(Transaction, KeyOperationsPassResultsThrough) {
  // Every case starts from a store holding "k" = "k".
  struct Case {
    const char* name;
    TxState state;
    // Gives the outcome as text: "ok" or the error's message from `msg`, or a value or count the
    // case spells out itself.
    std::function<std::string(Transaction&)> op;
    std::string want;
  };
  // The last case fixes an order of checks: an inverted range gives an empty result even on a
  // finished transaction, whereas a get or a getr over a proper range fails there as finished.
  const std::vector<Case> cases = {
      {"get absent", TxState::Open,
       [](Transaction& t) { auto r = t.get(b("nope")); return r ? std::string(*r ? "some" : "none") : msg(r); },
       "none"},
      {"get version", TxState::Open, [](Transaction& t) { return msg(t.get(b("k"), 3)); }, kVersioned},
      {"set version", TxState::Open, [](Transaction& t) { return msg(t.set(b("k"), b("x"), 3)); }, kVersioned},
      {"put version", TxState::Open, [](Transaction& t) { return msg(t.put(b("n"), b("x"), 3)); }, kVersioned},
      {"keys version", TxState::Open, [](Transaction& t) { return msg(t.keys(Range{b("a"), b("z")}, 5, 3)); },
       kVersioned},
      {"scan version", TxState::Open, [](Transaction& t) { return msg(t.scan(Range{b("a"), b("z")}, 5, 3)); },
       kVersioned},
      {"batch_versions", TxState::Open, [](Transaction& t) { return msg(t.batch_versions(Range{b("a"), b("z")}, 5)); },
       kVersioned},
      {"put present keeps the value", TxState::Open,
       [](Transaction& t) {
         // The get after the refused put shows two things at once: the stored value is still "k"
         // and not "x", and the transaction stays usable after the error. The joined text is the
         // error, a slash and "k".
         auto put = msg(t.put(b("k"), b("x")));
         auto now = t.get(b("k"));
         return put + "/" + (now && *now ? std::string((*now)->begin(), (*now)->end()) : "?");
       },
       std::string(kExists) + "/k"},
      {"set present", TxState::Open, [](Transaction& t) { return msg(t.set(b("k"), b("x"))); }, "ok"},
      {"replace present", TxState::Open, [](Transaction& t) { return msg(t.replace(b("k"), b("x"))); }, "ok"},
      {"del absent", TxState::Open, [](Transaction& t) { return msg(t.del(b("nope"))); }, "ok"},
      {"erase absent", TxState::Open, [](Transaction& t) { return msg(t.erase(b("nope"))); }, "ok"},
      {"delr empty range", TxState::Open, [](Transaction& t) { return msg(t.delr(Range{b("x"), b("y")})); }, "ok"},
      {"erasep empty prefix", TxState::Open, [](Transaction& t) { return msg(t.erasep(b("x"))); }, "ok"},
      {"scan inverted", TxState::Open,
       [](Transaction& t) { return std::to_string(t.scan(Range{b("z"), b("a")}, 5)->size()); }, "0"},
      {"keys equal bounds", TxState::Open,
       [](Transaction& t) { return std::to_string(t.keys(Range{b("k"), b("k")}, 5)->size()); }, "0"},
      {"set readonly", TxState::ReadOnly, [](Transaction& t) { return msg(t.set(b("k"), b("x"))); }, kReadonly},
      {"put readonly", TxState::ReadOnly, [](Transaction& t) { return msg(t.put(b("n"), b("x"))); }, kReadonly},
      {"del readonly", TxState::ReadOnly, [](Transaction& t) { return msg(t.del(b("k"))); }, kReadonly},
      {"erase readonly", TxState::ReadOnly, [](Transaction& t) { return msg(t.erase(b("k"))); }, kReadonly},
      {"delp readonly", TxState::ReadOnly, [](Transaction& t) { return msg(t.delp(b("k"))); }, kReadonly},
      {"commit readonly", TxState::ReadOnly, [](Transaction& t) { return msg(t.commit()); }, kReadonly},
      {"cancel readonly", TxState::ReadOnly, [](Transaction& t) { return msg(t.cancel()); }, "ok"},
      {"get finished", TxState::Committed, [](Transaction& t) { return msg(t.get(b("k"))); }, kFinished},
      {"getr finished", TxState::Committed, [](Transaction& t) { return msg(t.getr(Range{b("a"), b("z")})); },
       kFinished},
      {"batch finished", TxState::Committed, [](Transaction& t) { return msg(t.batch(Range{b("a"), b("z")}, 5, true)); },
       kFinished},
      {"delr finished", TxState::Committed, [](Transaction& t) { return msg(t.delr(Range{b("a"), b("z")})); },
       kFinished},
      {"erase finished", TxState::Committed, [](Transaction& t) { return msg(t.erase(b("k"))); }, kFinished},
      {"commit twice", TxState::Committed, [](Transaction& t) { return msg(t.commit()); }, kFinished},
      {"cancel after commit", TxState::Committed, [](Transaction& t) { return msg(t.cancel()); }, kFinished},
      {"scan inverted finished", TxState::Committed,
       [](Transaction& t) { return msg(t.scan(Range{b("z"), b("a")}, 5)); }, "ok"},
  };
  for (const auto& c : cases) {
    // A new store for each case, so that a write or delete in one cannot change what the next one
    // finds.
    TxStore s;
    s.fill({"k"});
    // The Committed case has to begin writeable too, because committing a read-only transaction
    // fails with the read-only error.
    auto t = s.tx(c.state != TxState::ReadOnly);
    if (c.state == TxState::Committed) {
      ASSERT_TRUE(t->commit());
    }
    EXPECT_EQ(c.op(*t), c.want) << c.name;
  }
}

// What the remembered reads decoded, for the test below.
std::atomic<int> remembered_decodes{0};
// A free function with a global counter, because Decode is a plain function pointer and a lambda
// that captures a counter would not convert to it. An absent key decodes to a default Value, which
// is itself remembered like one that was found.
Result<Transaction::Remembered> remembered_text(const std::optional<Val>& v) {
  ++remembered_decodes;
  if (!v) return std::make_shared<const sql::Value>();
  return std::make_shared<const sql::Value>(std::string(v->begin(), v->end()));
}
// Folds the three outcomes into one text: the error's message, the stored string, or "(none)" for
// the Value made for an absent key.
std::string remembered_as_text(const Result<Transaction::Remembered>& r) {
  if (!r) return r.error().message();
  return (*r)->is_strand() ? (*r)->as_strand() : "(none)";
}

// A remembered read answers again without reading while nothing changed,
// and after any change through the transaction reads what a plain read
// reads: writes and deletes of that key or another, through the handle or
// its guard, a roll back to a save point, held writes flushed first, and
// the end of the transaction. Another transaction's commit is not seen,
// as with every read at the snapshot.
// The store is not safe for an allocation refused midway: inside a step
// that refuses them, every operation reaches the back end with refusing
// off, and the step refuses again once the operation is over.
TEST(Transaction, EveryOperationReachesTheStoreUnrefused) {
  TxStore s;
  s.fill({"a", "b", "k"});
  // Operations that arrived at the back end while refusing was still on for the thread; the test
  // wants this empty.
  std::vector<std::string> refused_in;
  // Names the hook was called with. Without this set, a hook that never ran would leave
  // `refused_in` empty and the test would pass having checked nothing.
  std::set<std::string> seen;
  auto watch = [&](std::string_view op) -> Result<void> {
    seen.insert(std::string(op));
    if (base::memory::refusing()) refused_in.emplace_back(op);
    return {};
  };
  const Range all{b(""), b("\xff\xff")};
  PairBuffer buf;
  // Run in this order on one transaction, so commit has to come last: the operations after it
  // would fail as finished before showing anything.
  const std::vector<std::pair<const char*, std::function<void(Transaction&)>>> ops = {
      {"get", [](Transaction& t) { (void)t.get(b("k")); }},
      {"getr", [&](Transaction& t) { (void)t.getr(all); }},
      {"keys", [&](Transaction& t) { (void)t.keys(all, 10); }},
      {"scan", [&](Transaction& t) { (void)t.scan(all, 10); }},
      {"scan_into", [&](Transaction& t) { (void)t.scan_into(all, 10, SIZE_MAX, std::nullopt, buf); }},
      {"count", [&](Transaction& t) { (void)t.count(all, 10); }},
      {"batch", [&](Transaction& t) { (void)t.batch(all, 10, true); }},
      {"get_remembered",
       [](Transaction& t) {
         (void)t.get_remembered(b("k"), [](const std::optional<Val>&) -> Result<Transaction::Remembered> { return {}; });
       }},
      {"set", [](Transaction& t) { (void)t.set(b("n"), b("x")); }},
      {"replace", [](Transaction& t) { (void)t.replace(b("n"), b("y")); }},
      {"put", [](Transaction& t) { (void)t.put(b("p"), b("x")); }},
      {"del", [](Transaction& t) { (void)t.del(b("a")); }},
      {"erase", [](Transaction& t) { (void)t.erase(b("b")); }},
      {"delr", [](Transaction& t) { (void)t.delr(Range{b("x"), b("y")}); }},
      {"delp", [](Transaction& t) { (void)t.delp(b("x")); }},
      {"erasep", [](Transaction& t) { (void)t.erasep(b("y")); }},
      {"lock", [](Transaction& t) { (void)t.lock(); }},
      {"commit", [](Transaction& t) { (void)t.commit(); }},
  };
  auto tx = s.tx(true, watch);
  for (const auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    // Made anew for each operation, so that one which left refusing switched off would not hide
    // what the next one does.
    const base::memory::Refusing scope;
    op(*tx);
    // The guard's shield must put back the state it found; merely switching refusing off would
    // leave the rest of the step unprotected.
    EXPECT_TRUE(base::memory::refusing()) << "the step refuses again after the operation";
  }
  {
    // Cancel needs a transaction of its own, since the first has ended with its commit. It is
    // declared before the refusing scope and so is destroyed after that scope has ended.
    auto other = s.tx(true, watch);
    const base::memory::Refusing scope;
    (void)other->cancel();
  }
  EXPECT_EQ(refused_in, std::vector<std::string>{});
  for (const char* op : {"get", "scan", "keys", "set", "del", "commit", "cancel"}) EXPECT_TRUE(seen.contains(op)) << op;
}

// The catalogue cache forgets what it read at a rollback exactly when a
// catalogue write since the point is taken back with it. Steps: S, R and L
// set, roll back to and release a point; r writes a record, d a table's
// definition, g the same through the guard, p deletes a range (which may
// hold definitions), c caches the table again.
TEST(Transaction, TheCatalogueCacheFollowsThePoints) {
  // A record in table "t" and, below, the definition of that same table: two writes about one
  // table, of which just the second concerns the catalogue.
  const auto record = key::thing::encode("n", "d", "t", sql::Id(1));
  const auto table = key::database::tb::encode("n", "d", "t");
  // In "S S d L R" the release hands the definition write to the outer point, so rolling that back
  // takes the write with it and the cache is emptied. In "S S d R c R" the first rollback already
  // took the write back; the entry cached afterwards has no catalogue write since the outer point,
  // so it survives the second. In "d S R" the write came before the point and is not undone.
  const std::pair<const char*, bool> cases[] = {
      {"S r R", true},  {"S d R", false}, {"S g R", false}, {"d S R", true},
      {"S S d L R", false}, {"S S d R c R", true}, {"S p R", false},
  };
  for (const auto& [steps, kept] : cases) {
    TxStore s;
    auto t = s.tx(true);
    // The entry's content is a dummy, as the test looks at the cache's size and never at what is
    // in it. Inserting under the same key again leaves one entry.
    const auto cache_table = [&] {
      t->cache().insert(cache::CacheKey::from_ref(cache::CacheKeyRef{cache::KeyKind::Tb, {"n", "d", "t"}}),
                        cache::Entry::any(std::make_shared<const int>(1)));
    };
    cache_table();
    // The spaces between the steps fall to the default branch and do nothing.
    for (const char* c = steps; *c != 0; ++c) {
      switch (*c) {
        case 'S': ASSERT_TRUE(t->save_point(base::PointOp::Set)) << steps; break;
        case 'R': ASSERT_TRUE(t->save_point(base::PointOp::Rollback)) << steps; break;
        case 'L': ASSERT_TRUE(t->save_point(base::PointOp::Release)) << steps; break;
        case 'r': ASSERT_TRUE(t->set(record, b("r"))) << steps; break;
        case 'd': ASSERT_TRUE(t->set(table, b("t"))) << steps; break;
        // The guard is a temporary that lives until the end of this check, so the mutex is free
        // again for the next step. The write goes to the transactor without passing
        // Transaction::set, and the cache must still learn of it.
        case 'g': ASSERT_TRUE((*t->lock())->set(table, b("t"))) << steps; break;
        case 'p': ASSERT_TRUE(t->delp(key::thing::prefix("n", "d", "t"))) << steps; break;
        case 'c': cache_table(); break;
        default: break;
      }
    }
    // One entry if it was kept, none if the rollback emptied the cache.
    EXPECT_EQ(t->cache().size(), kept ? 1u : 0u) << steps;
  }
}

TEST(Transaction, RememberedReadsFollowEveryChange) {
  // A held write that appears in the store when flushed. Its flush calls `set` on the same
  // transaction, which works because the flush runs outside the mutex; under a hold of this thread
  // it would fail with Unreachable. The point hooks are empty because no save point is set while
  // it is held.
  struct Held : Transaction::Deferred {
    Result<void> flush(Transaction& tx) override { return tx.set(b("k"), b("held")); }
    void point(base::PointOp) override {}
    std::size_t depth() const override { return 0; }
  };
  struct Case {
    const char* name;
    std::function<void(TxStore&, Transaction&)> change;
    // The text of the next remembered read after the change. It must also match a plain read
    // wherever the transaction is still open.
    std::string want;
  };
  const std::vector<Case> cases = {
      {"nothing", [](TxStore&, Transaction&) {}, "k"},
      {"set of the key", [](TxStore&, Transaction& t) { ASSERT_TRUE(t.set(b("k"), b("new"))); }, "new"},
      {"set of another key", [](TxStore&, Transaction& t) { ASSERT_TRUE(t.set(b("j"), b("j"))); }, "k"},
      {"delete", [](TxStore&, Transaction& t) { ASSERT_TRUE(t.del(b("k"))); }, "(none)"},
      {"prefix delete", [](TxStore&, Transaction& t) { ASSERT_TRUE(t.delp(b(""))); }, "(none)"},
      {"write through the guard",
       [](TxStore&, Transaction& t) {
         // Dropped when the lambda returns, before the test reads again on this same thread; a
         // guard kept longer would make that read fail.
         auto g = t.lock();
         ASSERT_TRUE(g);
         ASSERT_TRUE((*g)->set(b("k"), b("guarded")));
       },
       "guarded"},
      {"roll back",
       [](TxStore&, Transaction& t) {
         {
           // This guard is confined to the inner block because get_remembered below takes a hold
           // of its own and would be refused while the thread has the guard.
           auto g = t.lock();
           ASSERT_TRUE((*g)->save_point(base::PointOp::Set));
           ASSERT_TRUE((*g)->set(b("k"), b("undone")));
         }
         // Puts the uncommitted value among the remembered ones. Without this read the rollback
         // would have no stale entry to drop, and the case would prove little.
         ASSERT_EQ(remembered_as_text(t.get_remembered(b("k"), &remembered_text)), "undone");
         auto g = t.lock();
         ASSERT_TRUE((*g)->save_point(base::PointOp::Rollback));
       },
       "k"},
      {"held writes", [](TxStore&, Transaction& t) { t.defer(b("k"), std::make_shared<Held>()); }, "held"},
      {"another transaction's commit",
       [](TxStore& s, Transaction&) {
         // `t` has already read "k" at its snapshot, so this commit, though it succeeds, must stay
         // invisible to both the remembered and the plain read.
         auto other = s.tx(true);
         ASSERT_TRUE(other->set(b("k"), b("other")));
         ASSERT_TRUE(other->commit());
       },
       "k"},
      {"commit", [](TxStore&, Transaction& t) { ASSERT_TRUE(t.commit()); }, kFinished},
      {"cancel", [](TxStore&, Transaction& t) { ASSERT_TRUE(t.cancel()); }, kFinished},
  };
  for (const auto& c : cases) {
    TxStore s;
    s.fill({"k"});
    auto t = s.tx(true);
    // The counter is shared by the cases, so it starts again at zero for each.
    remembered_decodes = 0;
    auto first = t->get_remembered(b("k"), &remembered_text);
    auto again = t->get_remembered(b("k"), &remembered_text);
    ASSERT_TRUE(first && again) << c.name;
    // The same pointer, not just an equal value: the second read hands back the kept object, and
    // the count below confirms that one decode served both.
    EXPECT_EQ(first->get(), again->get()) << c.name;
    EXPECT_EQ(remembered_decodes.load(), 1) << c.name;
    c.change(s, *t);
    EXPECT_EQ(remembered_as_text(t->get_remembered(b("k"), &remembered_text)), c.want) << c.name;
    // After a commit or cancel the plain read fails as well, so there is no value to compare.
    if (std::string(c.want) != kFinished) {
      auto plain = t->get(b("k"));
      ASSERT_TRUE(plain) << c.name;
      EXPECT_EQ(*plain ? std::string((*plain)->begin(), (*plain)->end()) : "(none)", c.want) << c.name;
    }
  }
}

TEST(Transaction, PrefixDeletesStopBeforeTheFFContinuation) {
  // Both kinds of delete must cover the same range on this back end.
  for (bool erase : {false, true}) {
    TxStore s;
    // The range deleted is from "p" up to but not including "p\xff". So "p", "p\x01" and
    // "p\xfe\xff" go, the last because 0xFE sorts below 0xFF in the second byte. "p\xff" is the
    // excluded end itself, and "p\xff\x01" sorts after it.
    s.fill({"p", "p\x01", "p\xfe\xff", "p\xff", "p\xff\x01", "q"});
    auto t = s.tx(true);
    ASSERT_TRUE(erase ? t->erasep(b("p")) : t->delp(b("p")));
    EXPECT_EQ(all_keys(*t), (std::vector<std::string>{"p\xff", "p\xff\x01", "q"})) << erase;
  }
}

TEST(Transaction, BatchContinuesJustAfterTheLastKey) {
  TxStore s;
  // The length 3 is given because the key holds a zero byte, at which a plain literal would be cut
  // to "b". This key sorts directly between "b" and "c".
  s.fill({"a", "b", std::string("b\x00x", 3), "c"});
  auto t = s.tx(false);
  const Range all{b("a"), b("z")};

  auto full = t->batch(all, 2, false);
  ASSERT_TRUE(full);
  ASSERT_EQ(full->values.size(), 2u);
  EXPECT_TRUE(full->values[1].second.empty());  // keys only
  ASSERT_TRUE(full->next);
  // "b" followed by a zero byte is the smallest key greater than "b". Continuing there neither
  // returns "b" twice nor skips "b\x00x"; stepping on to "c" would lose that key.
  EXPECT_EQ(*full->next, (Range{append(b("b"), 0x00), b("z")}));

  auto rest = t->batch(*full->next, 2, true);
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->values.size(), 2u);
  EXPECT_EQ(rest->values[0].first, b(std::string_view("b\x00x", 3)));
  EXPECT_EQ(rest->values[1].second, b("c"));
  ASSERT_TRUE(rest->next);  // exactly full: one more, empty, read
  // Starts just after "c", where nothing is left before "z". A batch that is not full carries no
  // continuation, which is what ends a paging loop.
  auto last = t->batch(*rest->next, 2, true);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->values.empty());
  EXPECT_FALSE(last->next);
}

TEST(Transaction, GuardHolderCallingAgainFailsInsteadOfHanging) {
  TxStore s;
  s.fill({"k"});
  auto t = s.tx(true);
  auto g = t->lock();
  ASSERT_TRUE(g);
  // The two leading stars unwrap the Result and then the optional. Going through the guard takes
  // no further lock, so it is the way to read while holding it.
  EXPECT_EQ(**(*g)->get(b("k")), b("k"));  // the holder uses the transactor directly

  struct Case {
    const char* name;
    std::function<Result<void>()> op;
  };
  // These run on the test's own thread, the one that holds `g`. From another thread the same calls
  // would wait until the guard is dropped.
  const std::vector<Case> cases = {
      {"get", [&] { auto r = t->get(b("k")); return r ? Result<void>{} : fail(r.error()); }},
      {"set", [&] { return t->set(b("k"), b("x")); }},
      {"commit", [&] { return t->commit(); }},
      {"lock", [&] { auto r = t->lock(); return r ? Result<void>{} : fail(r.error()); }},
  };
  for (const auto& c : cases) {
    auto r = c.op();
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().is(err::Kind::Unreachable)) << c.name;
    EXPECT_TRUE(r.error().message().starts_with("The database encountered unreachable logic: ")) << c.name;
    // Only the start and end of the message are fixed here; what stands between them is left open.
    EXPECT_TRUE(r.error().message().ends_with(": Tried to use a transaction while this thread holds its lock"))
        << r.error().message();
  }
  // Nothing went through: the transaction is still open and unchanged.
  EXPECT_FALSE((*g)->closed());
  // The value is still "k", so the refused set of "x" never reached the transactor, and the
  // refused commit did not end the transaction.
  EXPECT_EQ(**(*g)->get(b("k")), b("k"));
}

TEST(Transaction, DroppedGuardFreesTheTransaction) {
  TxStore s;
  auto t = s.tx(true);
  { auto g = t->lock(); ASSERT_TRUE(g); }
  // Same thread as the dropped guard: had its ownership not been cleared, this call would be taken
  // for a nested one and fail.
  EXPECT_EQ(msg(t->set(b("k"), b("v"))), "ok");
  EXPECT_EQ(msg(t->commit()), "ok");
}

TEST(Transaction, OtherThreadsWaitForTheGuardAndNeverOverlap) {
  TxStore s;
  std::atomic<int> inside{0}, most{0};
  // Runs inside the back end call, hence under the transaction's mutex. It counts the calls under
  // way and keeps the highest count in `most`.
  auto t = s.tx(true, [&](std::string_view) -> Result<void> {
    int now = ++inside;
    int m = most.load();
    // Raises the maximum without a lock. A failed exchange loads the current maximum into `m` and
    // the condition is tested again: with now = 2 and another thread having just stored 3, `m`
    // becomes 3 and the loop ends.
    while (now > m && !most.compare_exchange_weak(m, now)) {
    }
    // Stretches each call so that two that were let in together would really meet.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    --inside;
    return {};
  });

  std::atomic<bool> written{false};
  // Declared outside the block so that it can be joined after the guard is gone. Joining inside
  // would wait for a thread that is itself waiting for the guard.
  std::thread waiter;
  {
    auto g = t->lock();
    ASSERT_TRUE(g);
    waiter = std::thread([&] {
      EXPECT_EQ(msg(t->set(b("w"), b("1"))), "ok");
      written = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written.load());  // still waiting for the guard
  }
  waiter.join();
  EXPECT_TRUE(written.load());

  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < 25; ++i) {
        // The worker's number is part of the key, so no two puts meet on one key and none fails
        // because the key exists.
        std::string k = "k" + std::to_string(w) + "-" + std::to_string(i);
        EXPECT_EQ(msg(t->put(b(k), b(k))), "ok");
        EXPECT_TRUE(*t->get(b(k)));
      }
    });
  for (auto& w : workers) w.join();
  // Exactly one: the hook did run, and no two operations were inside the back end together.
  EXPECT_EQ(most.load(), 1);
  // Four workers with 25 keys each make 100, and the waiter's "w" is one more. They are read
  // uncommitted, through the transaction that wrote them.
  EXPECT_EQ(all_keys(*t).size(), 101u);
}

// Holds each point read a moment and counts how many are under way at once;
// tells the transaction what the real back end allows.
class OverlapBackend final : public test::ForwardingBackend {
 public:
  // The counters belong to the test and are held by reference, so they must outlive the
  // transaction that owns this back end.
  OverlapBackend(std::unique_ptr<BackendTransaction> inner, std::atomic<int>& inside, std::atomic<int>& most)
      : ForwardingBackend(std::move(inner)), inside_(inside), most_(most) {}
  // Passed on from the wrapped back end, because the transaction decides from this answer, once at
  // its start, whether its reads share the mutex.
  bool concurrent_reads() const override { return inner_->concurrent_reads(); }
  Result<std::optional<Val>> get(Key k, Version v) override {
    const int now = ++inside_;
    int m = most_.load();
    while (now > m && !most_.compare_exchange_weak(m, now)) {
    }
    // Keeps the read open long enough for other readers to arrive while it is counted. The count
    // drops after the inner read, so the read itself is covered as well.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    auto r = inner_->get(std::move(k), v);
    --inside_;
    return r;
  }

 private:
  std::atomic<int>& inside_;
  std::atomic<int>& most_;
};

// Point reads, pages that go on from the last one (the back end's kept
// cursor), limited counts and whole ranges, written down in order.
std::vector<std::string> read_everything(Transaction& t) {
  std::vector<std::string> out;
  auto text = [](const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); };
  for (int i = 0; i < 300; i += 7) {
    char k[8];
    // Three digits with leading zeros make the byte order of the keys their numeric order, which
    // the ranges below depend on.
    std::snprintf(k, sizeof k, "k%03d", i);
    auto got = t.get(b(k));
    out.push_back(!got ? "error" : *got ? text(**got) : "none");
  }
  // Over the 300 test keys this covers k050 to k249: 22 full pages of 9 and a last one of 2, or of
  // 3 when the transaction has added k123x.
  std::optional<Range> page = Range{b("k050"), b("k250")};
  while (page) {
    auto got = t.batch(std::move(*page), 9, true);
    // A list of one entry, far shorter than a complete one, so a failed page shows up as a
    // difference or trips the size check on the reference list.
    if (!got) return {"batch failed"};
    for (const auto& [k, v] : got->values) out.push_back(text(k) + "=" + text(v));
    page = std::move(got->next);
  }
  // The first two starts have more keys after them than the limit of 25, while k290 has ten, so
  // both a count that is cut off and one that reaches the end are covered.
  for (const char* start : {"k000", "k120", "k290"}) {
    auto n = t.count(Range{b(start), b("k999")}, 25);
    out.push_back(!n ? "error" : std::to_string(n->n) + (n->next ? " more" : ""));
  }
  auto keys = t.keys(Range{b("k100"), b("k140")}, 1000);
  out.push_back(!keys ? "error" : std::to_string(keys->size()));
  out.push_back(std::to_string(all_keys(t).size()));
  return out;
}

TEST(Transaction, ReadersSideBySideReadWhatOneReaderReads) {
  TxStore s;
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) {
    char k[8];
    std::snprintf(k, sizeof k, "k%03d", i);
    keys.emplace_back(k);
  }
  s.fill(keys);
  // A read-only transaction's reads run at once; one that can write keeps
  // them one at a time, and still reads its own writes.
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "writeable" : "read-only");
    std::atomic<int> inside{0}, most{0};
    auto t = std::make_shared<Transaction>(
        Transactor(std::make_unique<OverlapBackend>(s.ds.transaction(write, false), inside, most)));
    if (write) {
      // Sorts between k123 and k124, inside the paged range and the key listing, so a reader that
      // missed the transaction's own write would produce a different list.
      ASSERT_EQ(msg(t->set(b("k123x"), b("own"))), "ok");
    }
    // The reference, read by one thread before the others start. It is compared entry by entry,
    // order included.
    const std::vector<std::string> alone = read_everything(*t);
    // Rules out a reference that is itself a failure, since readers failing in the same way would
    // otherwise match it.
    ASSERT_GT(alone.size(), 100u);
    // The reading above has already raised the maximum to 1, so it is cleared to measure the six
    // readers alone.
    most = 0;
    // One slot for each reader, written by that thread alone and looked at after the join, so no
    // lock is needed. A slot stays empty while the reader agrees with the reference.
    std::vector<std::vector<std::string>> seen(6);
    std::vector<std::thread> readers;
    for (std::size_t r = 0; r < seen.size(); ++r)
      readers.emplace_back([&, r] {
        for (int round = 0; round < 3 && seen[r].empty(); ++round)
          if (auto got = read_everything(*t); got != alone) seen[r] = std::move(got);
      });
    for (auto& r : readers) r.join();
    for (const auto& got : seen) EXPECT_TRUE(got.empty()) << "a reader read otherwise";
    if (write) {
      EXPECT_EQ(most.load(), 1);
    } else {
      EXPECT_GT(most.load(), 1);
    }
    // The guard still tells a nested call from a wait.
    {
      auto g = t->lock();
      ASSERT_TRUE(g);
      // Fails even where reads share the mutex: a shared hold would still wait for the whole hold
      // that this same thread has.
      EXPECT_FALSE(t->get(b("k001")));
    }
    EXPECT_TRUE(t->get(b("k001")));
    ASSERT_EQ(msg(t->cancel()), "ok");
  }
}

TEST(Transaction, CompletionActionsRunOnceWithTheOutcome) {
  TxStore st;
  enum class End { Commit, Cancel, FailedCommit, Drop, CommitWithChanges, FailedCommitWithChanges };
  struct Case {
    End end;
    bool committed;
  } cases[] = {{End::Commit, true},
               {End::Cancel, false},
               {End::FailedCommit, false},
               {End::Drop, false},
               {End::CommitWithChanges, true},
               {End::FailedCommitWithChanges, false}};
  for (const auto& c : cases) {
    std::vector<std::string> runs;
    auto t = st.tx(true, [&](std::string_view op) -> Result<void> {
      // Refuses the back end's commit alone, so whatever comes before it in commit_with_changes
      // still goes through and the failure falls on the commit itself.
      if (op == "commit" && (c.end == End::FailedCommit || c.end == End::FailedCommitWithChanges))
        return fail(err::Tx("refused"));
      return {};
    });
    // Each action copies `name`, which is gone after its turn of the loop, but refers to `runs`.
    // That list is declared before `t` and so is still there when dropping the transaction runs
    // the actions.
    for (std::string name : {"first", "second"})
      t->on_completion([&runs, name](bool committed) { runs.push_back(name + (committed ? " committed" : " not")); });
    EXPECT_TRUE(runs.empty());
    const std::string outcome = c.committed ? " committed" : " not";
    switch (c.end) {
      case End::Commit: ASSERT_TRUE(t->commit()); break;
      case End::Cancel: ASSERT_TRUE(t->cancel()); break;
      case End::FailedCommit: ASSERT_FALSE(t->commit()); break;
      // The test holds the one pointer to the transaction, so this runs the destructor, which ends
      // it as not committed.
      case End::Drop: t.reset(); break;
      case End::CommitWithChanges: ASSERT_TRUE(t->commit_with_changes()); break;
      case End::FailedCommitWithChanges: ASSERT_FALSE(t->commit_with_changes()); break;
    }
    EXPECT_EQ(runs, (std::vector<std::string>{"first" + outcome, "second" + outcome}));
    // After a drop there is no transaction left to end again.
    if (!t) continue;
    // Ending again runs nothing; an action added now runs at once.
    (void)t->cancel();
    (void)t->commit();
    t->on_completion([&runs](bool committed) { runs.push_back(committed ? "late committed" : "late not"); });
    // The two from before plus the late one: neither the second cancel nor the second commit ran
    // an action again. The late action is told the first outcome, which those calls did not
    // change.
    EXPECT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs.back(), "late" + outcome);
  }
}

}  // namespace
}  // namespace engine::kvs
