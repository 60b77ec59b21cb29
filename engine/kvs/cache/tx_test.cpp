/*
 * Tests the three caches: the one of a single transaction, the datastore's lists and the shared
 * definitions. The first group covers key identity, shared payloads, refused conversions, capacity
 * and races between threads. The datastore tests add stamps and the entries a thread remembers.
 * The last two tests fill a cache with definitions of over a megabyte each and compare the
 * measured bytes with the limits.
 */
#include "engine/kvs/cache/tx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/resident_test_env.h"
#include "engine/cnf/settings.h"
#include "base/memory_shared.h"
#include "engine/kvs/cache/ds.h"
#include "engine/kvs/cache/shared.h"
#include "engine/sql/kept.h"
#include "engine/sql/statement/define.h"

namespace engine::kvs::cache {
namespace {

// A stand-alone payload type: Entry::any takes any type, so most tests need no real definition.
struct Def {
  std::string name;
};
// Differs from Def only as a type, which is enough to give it another type tag.
struct Other {};

Entry any_def(std::string name) { return Entry::any(std::make_shared<const Def>(Def{std::move(name)})); }

// The key is stored from one set of buffers and looked up from another, so a comparison of
// addresses instead of bytes would miss.
TEST(TransactionCache, BorrowedLookupFindsOwnedInsert) {
  TransactionCache c(100);
  std::string ns = "n", db = "d", tb = "t";
  c.insert(CacheKey::from_ref({KeyKind::Tb, {ns, db, tb}}), any_def("t"));
  std::string tb2 = "t";  // a different buffer holding equal bytes
  auto hit = c.get({KeyKind::Tb, {"n", "d", tb2}});
  ASSERT_TRUE(hit);
  // The conversions can be called only on an rvalue, because they move the payload out of the
  // entry; hence the std::move on each hit.
  auto v = std::move(*hit).try_into_any<Def>();
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)->name, "t");
}

TEST(TransactionCache, KeysThatMustStayApart) {
  // Each pair holds equal strings that a careless hash or equality merges.
  struct Case {
    const char* what;
    CacheKeyRef a, b;
  };
  // The first pair joins to "abc" on both sides, so only the boundary between names separates
  // them. In the pair of an empty name and none, the unused view also equals "", so only the kind
  // differs.
  const Case cases[] = {
      {"adjacent names shifted", {KeyKind::Db, {"ab", "c"}}, {KeyKind::Db, {"a", "bc"}}},
      {"letter case", {KeyKind::Ns, {"x"}}, {KeyKind::Ns, {"X"}}},
      {"kinds with the same names", {KeyKind::Nus, {"x"}}, {KeyKind::Dbs, {"x"}}},
      {"object and list of a table", {KeyKind::Tb, {"n", "d", "t"}}, {KeyKind::Evs, {"n", "d", "t"}}},
      {"empty name and none", {KeyKind::Ns, {""}}, {KeyKind::Nss, {}}},
      {"node ids", CacheKeyRef::node(Uuid::nil()), CacheKeyRef::node(Uuid::max())},
  };
  for (const auto& c : cases) {
    TransactionCache cache(100);
    cache.insert(CacheKey::from_ref(c.a), any_def("a"));
    // Asked while only a is stored, so a hit here means the two keys were taken for one.
    EXPECT_FALSE(cache.get(c.b)) << c.what;
    cache.insert(CacheKey::from_ref(c.b), any_def("b"));
    // Both are read back after the second insert, which would have replaced a's entry if the keys
    // were equal.
    EXPECT_EQ((*std::move(*cache.get(c.a)).try_into_any<Def>())->name, "a") << c.what;
    EXPECT_EQ((*std::move(*cache.get(c.b)).try_into_any<Def>())->name, "b") << c.what;
  }
}

TEST(TransactionCache, InsertReplacesAndHitsShareThePayload) {
  TransactionCache c(100);
  CacheKeyRef k{KeyKind::Tbs, {"n", "d"}};
  auto first = std::make_shared<const std::vector<sql::DefineTableStatement>>();
  c.insert(CacheKey::from_ref(k), Entry::tbs(first));
  c.insert(CacheKey::from_ref(k), Entry::tbs(first));
  // The second insert used an equal key, so it must replace the first entry and not add to the
  // count.
  EXPECT_EQ(c.size(), 1u);
  auto a = *std::move(*c.get(k)).try_into_tbs();
  auto b = *std::move(*c.get(k)).try_into_tbs();
  // Equal addresses show that both hits refer to the list that was put in, not to copies of it.
  EXPECT_EQ(a.get(), first.get());
  EXPECT_EQ(b.get(), first.get());
}

// Checks both ways a conversion can fail: the entry is of another variant, or it is an Any holding
// another type.
TEST(TransactionCache, ConversionsRefuseOtherVariantsAndTypes) {
  struct Case {
    Entry entry;
    std::string expect;
  };
  auto list = std::make_shared<const std::vector<sql::DefineFieldStatement>>();
  // The first entry fails on its kind, the second passes that test and fails on its type tag. The
  // expected text is the same for both, so only the place named in the message can differ.
  std::vector<Case> cases = {
      {Entry::fds(list), "Unable to convert type into Entry::Any"},
      {Entry::any(std::make_shared<const Other>()), "Unable to convert type into Entry::Any"},
  };
  std::vector<std::string> places;
  for (auto& c : cases) {
    auto r = std::move(c.entry).try_into_any<Def>();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(err::Kind::Unreachable));
    // Only the start and the end of the message are checked, because the place between them moves
    // with the source.
    std::string m = r.error().message();
    EXPECT_TRUE(m.starts_with("The database encountered unreachable logic: ")) << m;
    EXPECT_TRUE(m.ends_with(": " + c.expect)) << m;
    places.push_back(m);
  }
  // Equal messages would mean that a reader of the error can't tell which of the two checks
  // refused.
  EXPECT_NE(places[0], places[1]) << "the two refusals name the same place";

  auto wrong = Entry::fds(list);
  auto r = std::move(wrong).try_into_lvs();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().ends_with(": Unable to convert type into Entry::Lvs")) << r.error().message();
  auto any = any_def("x");
  auto r2 = std::move(any).try_into_nds();
  ASSERT_FALSE(r2);
  EXPECT_TRUE(r2.error().message().ends_with(": Unable to convert type into Entry::Nds"));
}

// Inserts 300 distinct names into caches of 0 to 100 entries, so each must evict, and the one of
// capacity 0 must stay empty.
TEST(TransactionCache, CapacityBoundsTheEntries) {
  for (std::uint64_t cap : {0u, 1u, 3u, 17u, 100u}) {
    TransactionCache c(cap);
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back("t" + std::to_string(i));
    for (const auto& n : names) {
      c.insert(CacheKey::from_ref({KeyKind::Tb, {"n", "d", n}}), any_def(n));
      // Checked after each insert, so that even a brief excess over the capacity is caught.
      EXPECT_LE(c.size(), cap);
    }
    // Whatever survived eviction is still the right entry.
    for (const auto& n : names) {
      if (auto e = c.get({KeyKind::Tb, {"n", "d", n}})) {
        EXPECT_EQ((*std::move(*e).try_into_any<Def>())->name, n);
      }
    }
    // At 17 the floor is 8 entries and at 100 it is 50. Capacities 0, 1 and 3 are held only to the
    // upper bound.
    if (cap >= 17) {
      EXPECT_GE(c.size(), cap / 2) << "eviction emptied more than it had to";
    }
  }
}

TEST(TransactionCache, ClearRemovesEverything) {
  TransactionCache c(100);
  for (int i = 0; i < 20; ++i) c.insert(CacheKey::from_ref({KeyKind::Ns, {std::to_string(i)}}), any_def("x"));
  c.clear();
  EXPECT_EQ(c.size(), 0u);
  EXPECT_FALSE(c.get({KeyKind::Ns, {"3"}}));
}

// Four threads insert, look up and clear at once. The value stored under a name is the name
// itself, so a hit can be checked whichever thread wrote it.
TEST(TransactionCache, ConcurrentUseKeepsEntriesWhole) {
  TransactionCache c(64);
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // 7 and 200 share no factor, so each thread goes through all 200 names every 200 steps,
        // ten times in all. That is more names than the 64 entries allowed, which keeps eviction
        // going.
        std::string n = std::to_string((i * 7 + t) % 200);
        c.insert(CacheKey::from_ref({KeyKind::Tb, {"n", "d", n}}), any_def(n));
        // A miss is no failure: another thread may have evicted the entry or cleared the cache
        // since the insert.
        if (auto e = c.get({KeyKind::Tb, {"n", "d", n}})) {
          EXPECT_EQ((*std::move(*e).try_into_any<Def>())->name, n);
        }
        // True at 0, 500, 1000 and 1500, so each thread clears four times amid the others'
        // inserts.
        if (i % 500 == 0) c.clear();
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_LE(c.size(), 64u);
}

TEST(TransactionCache, FirstInsertsRacingKeepEveryEntry) {
  // The table is made by whichever first insert gets there: none of the
  // racing inserts may land in a table that is then dropped.
  for (int round = 0; round < 20; ++round) {
    TransactionCache c(1000);
    // A lookup before the first insert must answer with nothing and leaves the table unmade for
    // the race below.
    EXPECT_FALSE(c.get({KeyKind::Ns, {"0"}}));
    std::atomic<int> ready = 0;
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
      ts.emplace_back([&, t] {
        ready.fetch_add(1);
        // Holds each thread until all four have started, so that their first inserts come close
        // together.
        while (ready.load() < 4) {
        }
        c.insert(CacheKey::from_ref({KeyKind::Ns, {std::to_string(t)}}), any_def(std::to_string(t)));
      });
    for (auto& t : ts) t.join();
    // With a capacity of 1000, four entries are meant to stay, so a lower count points to an
    // insert into a dropped table.
    EXPECT_EQ(c.size(), 4u);
    for (int t = 0; t < 4; ++t) EXPECT_TRUE(c.get({KeyKind::Ns, {std::to_string(t)}})) << t;
  }
}

// One list is stored, then looked up with the stamp, the kind or the names changed in turn; each
// change must miss.
TEST(DatastoreCache, StampsAndNamesKeepEntriesApart) {
  ds::DatastoreCache c(100);
  Uuid nil, v7 = Uuid::new_v7();
  auto evs = std::make_shared<const std::vector<sql::DefineEventStatement>>();
  c.insert(ds::DatastoreCacheKey::from_ref({ds::KeyKind::Evs, "n", "d", "t", nil}), ds::Entry::evs(evs));
  std::string t = "t";
  auto hit = c.get({ds::KeyKind::Evs, "n", "d", t, nil});
  ASSERT_TRUE(hit);
  EXPECT_EQ((*std::move(*hit).try_into_evs())->size(), 0u);
  EXPECT_FALSE(c.get({ds::KeyKind::Evs, "n", "d", "t", v7}));
  EXPECT_FALSE(c.get({ds::KeyKind::Fds, "n", "d", "t", nil}));
  // "n", "dt" and "" join to the same text as "n", "d" and "t", so the boundaries between names
  // must count.
  EXPECT_FALSE(c.get({ds::KeyKind::Evs, "n", "dt", "", nil}));
  auto wrong = std::move(*c.get({ds::KeyKind::Evs, "n", "d", "t", nil})).try_into_ixs();
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().message().ends_with(": Unable to convert type into Entry::Ixs"));
}

// A thread remembers the entries it found: a later cache, even one made at
// the same address, or another thread, finds only what that cache holds.
TEST(DatastoreCache, AnEntryFoundOnceIsFoundAgainOnlyInItsOwnCache) {
  const ds::DatastoreCacheKeyRef key{ds::KeyKind::Fds, "n", "d", "t", Uuid::new_v7()};
  auto first = std::make_shared<const std::vector<sql::DefineFieldStatement>>();
  // Holds one default element, so its length of 1 tells it from the empty first list.
  auto second = std::make_shared<const std::vector<sql::DefineFieldStatement>>(1);
  // The cache keeps a copy: the lists are told apart by their lengths.
  auto found = [&](const ds::DatastoreCache& c) -> std::optional<std::size_t> {
    auto e = c.get(key);
    if (!e) return std::nullopt;
    return (*std::move(*e).try_into_fds())->size();
  };
  // The optional builds each cache in its own storage, so the second one stands at the address of
  // the first.
  std::optional<ds::DatastoreCache> c;
  c.emplace(100);
  c->insert(ds::DatastoreCacheKey::from_ref(key), ds::Entry::fds(first));
  EXPECT_EQ(found(*c), 0u);
  // The call before this one filled the thread's slot, so this one is answered from the slot.
  EXPECT_EQ(found(*c), 0u);
  c.reset();
  c.emplace(100);
  // The slot still holds the first cache's list under this very key; only the serial number keeps
  // it from being returned.
  EXPECT_EQ(found(*c), std::nullopt);
  c->insert(ds::DatastoreCacheKey::from_ref(key), ds::Entry::fds(second));
  EXPECT_EQ(found(*c), 1u);
  // A cache that keeps nothing never answers, however often it is asked.
  ds::DatastoreCache none(0);
  none.insert(ds::DatastoreCacheKey::from_ref(key), ds::Entry::fds(first));
  // The slot now holds the list of *c under the same key, which must not answer for another cache.
  EXPECT_EQ(found(none), std::nullopt);
  // The miss just before must have left both the slot and the entry of *c as they were.
  EXPECT_EQ(found(*c), 1u);
  // A new thread starts with empty slots, so its answer has to come from the cache itself.
  std::thread([&] { EXPECT_EQ(found(*c), 1u); }).join();
}

// A thousand tables' field lists of over a megabyte each: every list is
// found as it was put while it stays, the cache's entries and what its
// copies hold stay within its bytes and one list, and so does the process.
TEST(DatastoreCache, HoldsItsBytesWhateverItsListsHold) {
  constexpr int kTables = 1000;
  // 32 MiB allowed for memory the process takes up outside the cache.
  constexpr std::uint64_t kSlack = std::uint64_t{32} << 20;
  ds::DatastoreCache c(cnf::DATASTORE_CACHE_SIZE.get());
  const Uuid stamp = Uuid::new_v7();
  const std::uint64_t start = base::test::resident_now();
  std::uint64_t most = 0;
  for (int n = 0; n < kTables; ++n) {
    const std::string tb = "t" + std::to_string(n);
    std::vector<sql::DefineFieldStatement> fields(1);
    // The fill letter repeats every 26 tables, so tables 0 and 26 both use 'a'; the name at the
    // end is what identifies a list.
    fields[0].comment = std::string(std::size_t{1} << 20, 'a' + n % 26) + tb;
    c.insert(ds::DatastoreCacheKey::from_ref({ds::KeyKind::Fds, "n", "d", tb, stamp}),
             ds::Entry::fds(std::make_shared<const std::vector<sql::DefineFieldStatement>>(std::move(fields))));
    auto hit = c.get({ds::KeyKind::Fds, "n", "d", tb, stamp});
    ASSERT_TRUE(hit) << n;
    auto got = *std::move(*hit).try_into_fds();
    ASSERT_EQ(got->size(), 1u);
    ASSERT_TRUE(got->front().comment->ends_with(tb)) << n;
    // The test's own references go first, so that held() counts what the cache and this thread's
    // slot keep.
    got.reset();
    hit.reset();
    most = std::max(most, c.held());
    ASSERT_LE(c.bytes(), sql::kept::kCatalogueBytes) << n;
  }
  // The extra 2 MiB leaves room for one list of just over 1 MiB that has left the cache but is
  // still in the thread's slot.
  EXPECT_LE(most, sql::kept::kCatalogueBytes + (std::uint64_t{2} << 20));
  // Fewer entries than tables shows that the byte limit did force some out.
  EXPECT_LT(c.size(), static_cast<std::size_t>(kTables));
  const std::uint64_t now = base::test::resident_now();
  EXPECT_LE(now, start + sql::kept::kCatalogueBytes + kSlack + base::test::kHeldAside)
      << (now - start) / 1024 / 1024 << " MiB more than at the start";
}

// Table definitions of over a megabyte each, fewer than the count keeps:
// each is found as it was put, and what the entries and their copies hold
// stays within the bytes kept and one definition.
TEST(SharedDefinitions, HoldItsBytesWhateverTheDefinitionsHold) {
  SharedDefinitions shared;
  // No commit is under way in this test, so the epoch is confirmed and stays current throughout.
  const std::uint64_t epoch = shared.confirm(shared.epoch_before_snapshot());
  ASSERT_NE(epoch, SharedDefinitions::kNoEpoch);
  std::uint64_t most = 0;
  // 200 definitions stay below the 256 entries allowed, so only the byte limit can empty the map.
  for (int n = 0; n < 200; ++n) {
    const std::string tb = "t" + std::to_string(n);
    sql::DefineTableStatement def;
    def.name = tb;
    def.comment = std::string(std::size_t{1} << 20, 'a' + n % 26) + tb;
    const CacheKeyRef ref{KeyKind::Tb, {"n", "d", tb}};
    {
      auto copy = base::memory::make_shared_under<sql::DefineTableStatement>(shared.account(), [&] { return def; });
      // Measured before the copy is moved into the entry, since the pointer is empty afterwards.
      const std::uint64_t bytes = base::memory::held_under(copy);
      // The comment alone is 1 MiB plus the name, so a smaller figure would mean its text was not
      // counted.
      ASSERT_GT(bytes, std::uint64_t{1} << 20);
      shared.insert(epoch, ref, Entry::any(std::move(copy)), bytes);
    }
    auto hit = shared.get(epoch, ref);
    ASSERT_TRUE(hit) << n;
    auto got = std::move(*hit).try_into_any<sql::DefineTableStatement>();
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)->comment, def.comment) << n;
    ASSERT_LE(shared.bytes(), sql::kept::kSharedDefinitionsBytes) << n;
    // Read while got still refers to the definition, so the peak includes one in use by a caller.
    most = std::max<std::uint64_t>(most, shared.account()->used());
  }
  EXPECT_LE(most, sql::kept::kSharedDefinitionsBytes + (std::uint64_t{2} << 20));
}

}  // namespace
}  // namespace engine::kvs::cache
