#include "engine/idx/trees/store/cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/memory_account.h"
#include "base/uuid/uuid.h"
#include "engine/idx/trees/store/store_test_env.h"
#include "engine/sql/kept.h"

namespace engine::idx::trees {
namespace {

using Node = BTreeNode<TrieKeys>;
using Cache = TreeCache<Node>;
using test::TreeStoreFixture;

Payload payload_of(const Cache::Node& n) { return *n->node.keys.get("k"); }

TEST(TreeNodeProvider, KeysLoadsAndSaves) {
  TreeStoreFixture f;
  using K = TreeNodeProvider::Kind;
  struct KindKey {
    K kind;
    Result<key::Key> (*make)(const key::IndexNames&, std::optional<std::uint64_t>);
  } kinds[] = {{K::DocIds, key::index::bd}, {K::DocLengths, key::index::bl}, {K::Postings, key::index::bp},
               {K::Terms, key::index::bt}, {K::Vector, key::index::vm}};
  for (const auto& k : kinds) EXPECT_EQ(*TreeNodeProvider(k.kind, f.names).get_key(9), *k.make(*f.names, 9));
  EXPECT_FALSE(TreeNodeProvider(K::Terms, std::make_shared<const key::IndexNames>(key::IndexNames{"n", "d", "t", std::string("i\0x", 3)}))
                   .get_key(0));

  auto t = f.tx();
  auto n = f.leaf(4, "k", 7);
  EXPECT_EQ(n.size, 0u);
  ASSERT_TRUE(f.provider.save(*t, n));
  EXPECT_EQ(n.size, n.node.try_into_val()->size());
  auto back = f.provider.load<Node>(*t, 4);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size, n.size);
  EXPECT_EQ(back->key, n.key);
  EXPECT_EQ(back->node.keys.get("k"), 7u);

  auto missing = f.provider.load<Node>(*t, 5);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Index is corrupted: TreeStore::load");
  ASSERT_TRUE(t->set(*f.provider.get_key(6), Bytes{}));
  auto empty = f.provider.load<Node>(*t, 6);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "Bincode error: unexpected end of input");
}

TEST(TreeCache, KindsAndLoads) {
  TreeStoreFixture f;
  f.store({1, 2}, 10);
  for (std::size_t size : {0, 1, 20}) {
    Cache c(3, *f.provider.get_key(0), f.provider, size);
    EXPECT_EQ(c.is_full_kind(), size == 0);
    if (size == 1) {
      EXPECT_EQ(c.lru()->shards_count(), 1u);
    }
    EXPECT_EQ(c.generation(), 3u);
    auto t = f.tx(false);
    f.gets = 0;
    auto a = c.get_node(*t, 1);
    ASSERT_TRUE(a);
    EXPECT_EQ(payload_of(*a), 10u);
    auto again = c.get_node(*t, 1);
    EXPECT_EQ(again->get(), a->get()) << size;  // shared, not loaded again
    EXPECT_EQ(f.gets, 1);
    // A failed load caches nothing; the next request tries again.
    EXPECT_EQ(c.get_node(*t, 9).error().message(), "Index is corrupted: TreeStore::load");
    EXPECT_EQ(c.get_node(*t, 9).error().message(), "Index is corrupted: TreeStore::load");
    EXPECT_EQ(f.gets, 3);
  }
}

TEST(TreeCache, NextGenerationSharesWhatDidNotChange) {
  TreeStoreFixture f;
  f.store({1, 2, 3}, 10);
  for (std::size_t size : {0, 10}) {
    Cache c(0, *f.provider.get_key(0), f.provider, size);
    auto t = f.tx(false);
    std::vector<Cache::Node> held;
    for (NodeId id : {1, 2, 3}) held.push_back(*c.get_node(*t, id));
    auto next = c.next_generation({1}, {{2, *f.provider.get_key(2)}});
    EXPECT_EQ(next->generation(), 1u);
    EXPECT_EQ(next->is_full_kind(), size == 0);
    EXPECT_EQ(next->cache_key(), c.cache_key());
    next->set_node(f.leaf(1, "k", 11));
    next->remove_node(2);
    f.gets = 0;
    EXPECT_EQ(next->get_node(*t, 3)->get(), held[2].get());
    EXPECT_EQ(payload_of(*next->get_node(*t, 1)), 11u);
    EXPECT_EQ(f.gets, 0);
    EXPECT_TRUE(next->get_node(*t, 2));  // loaded again, from the store
    EXPECT_EQ(f.gets, 1);
    // The current generation keeps what it held.
    EXPECT_EQ(c.get_node(*t, 1)->get(), held[0].get());
  }
}

TEST(TreeCache, FullKindLoadsAMissingNodeOnce) {
  TreeStoreFixture f;
  f.store({5}, 10);
  Cache c(0, *f.provider.get_key(0), f.provider, 0);
  f.gets = 0;
  f.get_delay = std::chrono::milliseconds(100);
  std::vector<std::thread> threads;
  std::vector<const StoredNode<Node>*> seen(6);
  std::vector<std::shared_ptr<kvs::Transaction>> txs;
  for (int i = 0; i < 6; ++i) txs.push_back(f.tx(false));
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] {
      auto n = c.get_node(*txs[i], 5);
      seen[i] = n ? n->get() : nullptr;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(f.gets, 1);
  for (auto* s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_NE(seen[0], nullptr);
}

TEST(TreeCaches, RegistryByGeneration) {
  TreeStoreFixture f;
  TreeCaches<Node> caches;
  auto t = f.tx(false);
  const Bytes key = *f.provider.get_key(0);
  auto g1 = *caches.get_cache(*t, 1, f.provider, 0);
  EXPECT_TRUE(g1->is_full_kind());
  EXPECT_EQ(caches.registered(key), g1);
  EXPECT_EQ(*caches.get_cache(*t, 1, f.provider, 5), g1);  // the size of a registered cache stays
  // An older generation gets a private cache, each time.
  auto old1 = *caches.get_cache(*t, 0, f.provider, 0);
  auto old2 = *caches.get_cache(*t, 0, f.provider, 0);
  EXPECT_NE(old1, g1);
  EXPECT_NE(old1, old2);
  EXPECT_EQ(old1->generation(), 0u);
  EXPECT_EQ(caches.registered(key), g1);
  // A newer one replaces it.
  auto g2 = *caches.get_cache(*t, 2, f.provider, 3);
  EXPECT_FALSE(g2->is_full_kind());
  EXPECT_EQ(caches.registered(key), g2);
  // Forgotten: the next request starts afresh, whatever the generation.
  ASSERT_TRUE(caches.remove_caches(f.provider));
  EXPECT_EQ(caches.registered(key), nullptr);
  auto g0 = *caches.get_cache(*t, 0, f.provider, 0);
  EXPECT_NE(g0, old1);
  EXPECT_EQ(caches.registered(key), g0);
  // Another tree of the index is another entry.
  TreeNodeProvider terms(TreeNodeProvider::Kind::Terms, f.names);
  EXPECT_NE(*caches.get_cache(*t, 0, terms, 0), g0);
  EXPECT_EQ(caches.registered(key), g0);
}

// A REBUILD begins the tree anew under its key at the generations the old
// one had: a cache is shared only with readers of its build and generation,
// so that the nodes one build's readers load never reach the other's. The
// later build is registered in place of the earlier, never the other way
// by a request; a commit's build is registered whatever its marker orders.
TEST(TreeCaches, RegistryByBuildAndGeneration) {
  TreeStoreFixture f;
  TreeCaches<Node> caches;
  const Bytes key = *f.provider.get_key(0);
  const base::uuid::Uuid first = base::uuid::Uuid::new_v7(), later = base::uuid::Uuid::new_v7();
  ASSERT_LT(first, later);
  auto t = f.tx(false);
  auto get = [&](const base::uuid::Uuid& build, std::uint64_t g) {
    return *caches.get_cache(*t, g, f.provider, 0, build);
  };
  auto old5 = get(first, 5);
  EXPECT_EQ(caches.registered(key), old5);
  EXPECT_EQ(get(first, 5), old5);
  auto new5 = get(later, 5);
  EXPECT_NE(new5, old5);
  EXPECT_EQ(new5->build(), later);
  EXPECT_EQ(caches.registered(key), new5);
  // The earlier build at the same or any generation: a private cache each
  // time.
  for (std::uint64_t g : {5, 9}) {
    SCOPED_TRACE(g);
    auto a = get(first, g), b = get(first, g);
    EXPECT_NE(a, new5);
    EXPECT_NE(a, b);
    EXPECT_EQ(caches.registered(key), new5);
  }
  EXPECT_EQ(get(later, 5), new5);
  // The pending generation of a writer serves its build only.
  auto w = f.tx();
  auto next = std::make_shared<Cache>(6, key, f.provider, 0, nullptr, first);
  caches.new_cache(*w, next);
  EXPECT_EQ(*caches.get_cache(*w, 6, f.provider, 0, first), next);
  EXPECT_NE(*caches.get_cache(*w, 6, f.provider, 0, later), next);
  // Committed, the earlier build's generation is the tree's state.
  ASSERT_TRUE(w->commit());
  EXPECT_EQ(caches.registered(key), next);
}

// A finished write offers its next generation; it counts only once its
// transaction commits.
TEST(TreeCaches, NextGenerationRegistersAtCommit) {
  TreeStoreFixture f;
  f.store({1}, 10);
  TreeCaches<Node> caches;
  const Bytes key = *f.provider.get_key(0);
  for (bool commit : {false, true}) {
    ASSERT_TRUE(caches.remove_caches(f.provider));
    auto writer = f.tx();
    auto current = *caches.get_cache(*writer, 0, f.provider, 0);
    ASSERT_TRUE(current->get_node(*writer, 1));
    auto changed = f.leaf(1, "k", 20);
    ASSERT_TRUE(f.provider.save(*writer, changed));
    auto next = current->next_generation({1}, {});
    next->set_node(changed);
    caches.new_cache(*writer, next);
    // The writer sees its own next generation; nobody else does yet.
    EXPECT_EQ(*caches.get_cache(*writer, 1, f.provider, 0), next);
    EXPECT_EQ(caches.registered(key), current);
    auto reader = f.tx(false);
    EXPECT_EQ(*caches.get_cache(*reader, 0, f.provider, 0), current);

    ASSERT_TRUE(commit ? writer->commit() : writer->cancel());
    auto later = f.tx(false);
    auto seen = *caches.get_cache(*later, 1, f.provider, 0);
    if (commit) {
      EXPECT_EQ(seen, next);
      EXPECT_EQ(caches.registered(key), next);
    } else {
      EXPECT_NE(seen, next);
      EXPECT_EQ(payload_of(*seen->get_node(*later, 1)), 10u);
    }
  }
  // An offer at an equal generation keeps the registered cache.
  auto t = f.tx();
  auto registered = caches.registered(key);
  caches.new_cache(*t, std::make_shared<Cache>(registered->generation(), key, f.provider, 0));
  ASSERT_TRUE(t->commit());
  EXPECT_EQ(caches.registered(key), registered);
}

// Another transaction's removal of the index leaves a writer its pending
// generation: the writer reads on through it, and the nodes of its own
// writes never land in a registered cache, where they would stand for the
// generation of that number that another writer commits.
TEST(TreeCaches, ARemovalElsewhereLeavesAWriterItsPendingGeneration) {
  TreeStoreFixture f;
  f.store({1}, 10);
  TreeCaches<Node> caches;
  const Bytes key = *f.provider.get_key(0);
  // A write of node 1 in `t` and its generation 1, offered.
  auto write = [&](kvs::Transaction& t, Payload payload) {
    auto current = *caches.get_cache(t, 0, f.provider, 0);
    EXPECT_TRUE(current->get_node(t, 1));
    auto changed = f.leaf(1, "k", payload);
    EXPECT_TRUE(f.provider.save(t, changed));
    auto next = current->next_generation({1}, {});
    next->set_node(changed);
    caches.new_cache(t, next);
    return next;
  };
  auto writer = f.tx();
  auto mine = write(*writer, 20);
  auto remover = f.tx();
  ASSERT_TRUE(caches.remove_caches(f.provider, remover.get()));
  EXPECT_EQ(caches.registered(key), nullptr);
  auto seen = *caches.get_cache(*writer, 1, f.provider, 0);
  EXPECT_EQ(seen, mine);
  EXPECT_EQ(payload_of(*seen->get_node(*writer, 1)), 20u);
  ASSERT_TRUE(writer->cancel());
  ASSERT_TRUE(remover->cancel());
  auto other = f.tx();
  write(*other, 30);
  ASSERT_TRUE(other->commit());
  auto later = f.tx(false);
  EXPECT_EQ(payload_of(*(*caches.get_cache(*later, 1, f.provider, 0))->get_node(*later, 1)), 30u);
}

// A next generation built inside a save point goes with its rollback, and
// stays with a release: the transaction then reads, and its commit
// registers, only what the writes it still holds were built into. A
// transaction whose first offer comes inside points follows them as well.
TEST(TreeCaches, NextGenerationsFollowTheSavePoints) {
  TreeStoreFixture f;
  TreeCaches<Node> caches;
  const Bytes key = *f.provider.get_key(0);
  auto generation = [&](std::uint64_t g) { return std::make_shared<Cache>(g, key, f.provider, 0); };
  // The cache a transaction reads at a generation, and the one registered.
  auto seen = [&](kvs::Transaction& t, std::uint64_t g) { return caches.get_cache(t, g, f.provider, 0)->get(); };
  auto registered = [&] { return caches.registered(key).get(); };
  auto w = f.tx();
  auto g1 = generation(1), g2 = generation(2), g3 = generation(3);
  caches.new_cache(*w, g1);
  ASSERT_TRUE(w->save_point(base::PointOp::Set));
  caches.new_cache(*w, g2);
  ASSERT_TRUE(w->save_point(base::PointOp::Set));
  caches.new_cache(*w, g3);
  EXPECT_EQ(seen(*w, 3), g3.get());
  ASSERT_TRUE(w->save_point(base::PointOp::Rollback));
  EXPECT_EQ(seen(*w, 2), g2.get());
  ASSERT_TRUE(w->save_point(base::PointOp::Release));
  EXPECT_EQ(seen(*w, 2), g2.get());
  ASSERT_TRUE(w->commit());
  EXPECT_EQ(registered(), g2.get());

  auto v = f.tx();
  auto g3b = generation(3);
  ASSERT_TRUE(v->save_point(base::PointOp::Set));
  ASSERT_TRUE(v->save_point(base::PointOp::Set));
  caches.new_cache(*v, g3b);
  ASSERT_TRUE(v->save_point(base::PointOp::Release));
  EXPECT_EQ(seen(*v, 3), g3b.get());
  ASSERT_TRUE(v->save_point(base::PointOp::Rollback));
  ASSERT_TRUE(v->commit());
  EXPECT_EQ(registered(), g2.get());
}

// With the nodes the writes put in the store: a generation built again at
// the number of one rolled back takes its place, and is the one the commit
// registers, with the nodes of the writes that stayed.
TEST(TreeCaches, AGenerationBuiltAgainReplacesTheOneRolledBack) {
  TreeStoreFixture f;
  f.store({1}, 10);
  TreeCaches<Node> caches;
  const Bytes key = *f.provider.get_key(0);
  auto writer = f.tx();
  auto current = *caches.get_cache(*writer, 0, f.provider, 0);
  auto build = [&](std::uint64_t payload) {
    auto changed = f.leaf(1, "k", payload);
    EXPECT_TRUE(f.provider.save(*writer, changed));
    auto next = current->next_generation({1}, {});
    next->set_node(changed);
    caches.new_cache(*writer, next);
    return next;
  };
  ASSERT_TRUE(writer->save_point(base::PointOp::Set));
  auto undone = build(20);
  EXPECT_EQ(*caches.get_cache(*writer, 1, f.provider, 0), undone);
  ASSERT_TRUE(writer->save_point(base::PointOp::Rollback));
  EXPECT_EQ(*caches.get_cache(*writer, 0, f.provider, 0), current);
  // Released inside a point that is then rolled back: gone with it.
  ASSERT_TRUE(writer->save_point(base::PointOp::Set));
  ASSERT_TRUE(writer->save_point(base::PointOp::Set));
  auto inner = build(25);
  ASSERT_TRUE(writer->save_point(base::PointOp::Release));
  EXPECT_EQ(*caches.get_cache(*writer, 1, f.provider, 0), inner);
  ASSERT_TRUE(writer->save_point(base::PointOp::Rollback));
  EXPECT_EQ(*caches.get_cache(*writer, 0, f.provider, 0), current);
  // Released all the way out: kept.
  ASSERT_TRUE(writer->save_point(base::PointOp::Set));
  ASSERT_TRUE(writer->save_point(base::PointOp::Set));
  auto kept = build(30);
  ASSERT_TRUE(writer->save_point(base::PointOp::Release));
  ASSERT_TRUE(writer->save_point(base::PointOp::Release));
  EXPECT_EQ(*caches.get_cache(*writer, 1, f.provider, 0), kept);
  ASSERT_TRUE(writer->commit());
  ASSERT_EQ(caches.registered(key), kept);
  auto later = f.tx(false);
  EXPECT_EQ(payload_of(*(*caches.get_cache(*later, 1, f.provider, 0))->get_node(*later, 1)), 30u);
}

// What readers made of a generation stays with it, the least recently used
// leaving first past the allowance; the next generation starts with none.
TEST(TreeCache, DerivedStaysWithItsGeneration) {
  TreeStoreFixture f;
  Cache c(3, *f.provider.get_key(0), f.provider, 20);
  const std::size_t third = sql::kept::kTreeDerivedBytes / 3;
  auto item = [](int v) { return std::make_shared<const int>(v); };
  c.keep_derived("a", item(1), third);
  c.keep_derived("b", item(2), third);
  c.keep_derived("c", item(3), third);
  ASSERT_NE(c.derived("a"), nullptr);  // now "b" is the least recently used
  c.keep_derived("d", item(4), third);
  EXPECT_EQ(c.derived("b"), nullptr);
  for (const char* name : {"a", "c", "d"}) EXPECT_NE(c.derived(name), nullptr) << name;
  EXPECT_EQ(*std::static_pointer_cast<const int>(c.derived("d")), 4);
  // Kept again under its name, the new one replaces the old.
  c.keep_derived("d", item(5), third);
  EXPECT_EQ(*std::static_pointer_cast<const int>(c.derived("d")), 5);
  EXPECT_EQ(c.derived_bytes(), 3 * third);
  // Larger than the allowance: not kept, and nothing else goes.
  c.keep_derived("e", item(6), sql::kept::kTreeDerivedBytes + 1);
  EXPECT_EQ(c.derived("e"), nullptr);
  EXPECT_NE(c.derived("a"), nullptr);

  auto next = c.next_generation({}, {});
  EXPECT_EQ(next->derived("a"), nullptr);
  EXPECT_EQ(next->derived_bytes(), 0u);
}

// A read store builds once per generation; a write store, whose nodes may
// be its own, every time and keeps nothing.
TEST(TreeStore, DerivedOnlyThroughReadStores) {
  TreeStoreFixture f;
  auto cache = std::make_shared<Cache>(3, *f.provider.get_key(0), f.provider, 20);
  int built = 0;
  auto make = [&]() -> Result<int> { return ++built; };
  auto weigh = [](const int&) { return sizeof(int); };
  TreeStore<Node> write(f.provider, cache, TreeStoreMode::Write);
  EXPECT_EQ(**write.derived<int>("n", make, weigh), 1);
  EXPECT_EQ(**write.derived<int>("n", make, weigh), 2);
  EXPECT_EQ(cache->derived("n"), nullptr);
  TreeStore<Node> read(f.provider, cache, TreeStoreMode::Read);
  EXPECT_EQ(**read.derived<int>("n", make, weigh), 3);
  EXPECT_EQ(**read.derived<int>("n", make, weigh), 3);
  // A failed build keeps nothing.
  auto failing = []() -> Result<int> { return fail(err::CorruptedIndex("x")); };
  EXPECT_FALSE(read.derived<int>("m", failing, weigh));
  EXPECT_EQ(cache->derived("m"), nullptr);
}

// A node read inside a step whose blocks are refused in turn, by each kind:
// whichever block is refused, the next read (on another thread, as a
// waiting query would) gets the node, and no id gives another's node.
TEST(TreeCache, AReadIsWholeWhicheverBlockIsRefused) {
  TreeStoreFixture f;
  // In one shard of the bounded kind, whatever its count of shards.
  constexpr NodeId kStep = 2520;
  for (NodeId id : {1, 2, 3, 4}) {
    auto t = f.tx();
    auto n = f.leaf(id * kStep, "k", 10 + id);
    ASSERT_TRUE(f.provider.save(*t, n));
    ASSERT_TRUE(t->commit());
  }
  for (std::size_t size : {0, 10}) {
    bool passed = false;
    for (std::uint64_t nth = 1; !passed && nth < 2000; ++nth) {
      Cache c(0, *f.provider.get_key(0), f.provider, size);
      auto t = f.tx(false);
      for (NodeId id : {1, 2, 3}) ASSERT_TRUE(c.get_node(*t, id * kStep));
      bool refused = false;
      base::memory::start_block_trial(nth);
      {
        const base::memory::Refusing scope;
        try {
          passed = c.get_node(*t, 4 * kStep).has_value();
        } catch (const std::bad_alloc&) {
          refused = true;
        }
      }
      const base::memory::BlockTrial trial = base::memory::end_block_trial();
      passed = passed && !trial.refused;
      ASSERT_EQ(refused, trial.refused) << "size " << size << ", block " << nth;
      // On a thread of its own, left behind should it wait for ever: the
      // test then fails instead of hanging.
      auto other = f.tx(false);
      auto read = std::make_shared<std::packaged_task<std::vector<Payload>()>>([&c, other, kStep] {
        std::vector<Payload> got;
        for (NodeId id : {1, 2, 3, 4}) got.push_back(test::payload_of_shared(c.get_node(*other, id * kStep)));
        return got;
      });
      auto again = read->get_future();
      std::thread([read] { (*read)(); }).detach();
      if (again.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "size " << size << ", block " << nth << " refused: the next read still waits";
        std::quick_exit(1);
      }
      EXPECT_EQ(again.get(), (std::vector<Payload>{11, 12, 13, 14})) << "size " << size << ", block " << nth;
    }
    EXPECT_TRUE(passed) << "size " << size;
  }
}

// Many trees of nodes that hold much, read through caches of both kinds
// that share one budget: every read gives its own node, the caches and
// what the reader holds stay within the budget and one node, and the
// trees read least recently gave theirs up.
TEST(CacheBudget, TheCachesHoldTheirNodesTogetherWithinIt) {
  TreeStoreFixture f;
  constexpr std::uint64_t kLimit = std::uint64_t{2} << 20;
  constexpr int kTrees = 24;
  constexpr NodeId kNodes = 6;
  std::vector<TreeNodeProvider> providers;
  for (int tree = 0; tree < kTrees; ++tree) {
    providers.emplace_back(TreeNodeProvider::Kind::DocIds,
                           std::make_shared<const key::IndexNames>(
                               key::IndexNames{"ns", "db", "tb", "ix" + std::to_string(tree)}));
    auto t = f.tx();
    for (NodeId id = 1; id <= kNodes; ++id) {
      TrieKeys keys;
      for (int k = 0; k < 2000; ++k) keys.insert("key " + std::to_string(k) + std::string(40, 'x'), k);
      keys.insert("k", Payload(tree * 100 + id));
      StoredNode<Node> n{Node::leaf(std::move(keys)), id, *providers.back().get_key(id), 0};
      ASSERT_TRUE(providers.back().save(*t, n));
    }
    ASSERT_TRUE(t->commit());
  }
  for (std::size_t size : {0, 100}) {
    auto budget = std::make_shared<CacheBudget>(kLimit, sql::kept::kTreeDerivedBytes);
    std::vector<std::shared_ptr<Cache>> caches;
    for (int tree = 0; tree < kTrees; ++tree)
      caches.push_back(
          std::make_shared<Cache>(0, *providers[tree].get_key(0), providers[tree], size, budget));
    auto t = f.tx(false);
    std::uint64_t most = 0, node = 0;
    for (int pass = 0; pass < 2; ++pass)
      for (int tree = 0; tree < kTrees; ++tree)
        for (NodeId id = 1; id <= kNodes; ++id) {
          auto n = caches[tree]->get_node(*t, id);
          ASSERT_EQ(test::payload_of_shared(n), Payload(tree * 100 + id)) << "tree " << tree << ", node " << id;
          node = std::max(node, base::memory::held_under(*n));
          most = std::max(most, budget->node_bytes());
        }
    ASSERT_GT(node, 0u);
    ASSERT_GT(node * kNodes * kTrees, 4 * kLimit) << "the nodes would not fill the budget";
    EXPECT_LE(most, kLimit + node) << "size " << size << ": " << most / 1024 << " KiB";
    std::uint64_t cached = 0;
    for (const auto& c : caches) cached += c->node_bytes();
    EXPECT_LE(cached, kLimit) << "size " << size;
    EXPECT_EQ(caches.front()->node_bytes(), 0u) << "size " << size << ": the least recently used kept its nodes";
    EXPECT_GT(caches.back()->node_bytes(), 0u) << "size " << size;
  }
}

// What readers derive from many caches that share one budget stays within
// it together, the least recently used cache's forms leaving first.
TEST(CacheBudget, DerivedFormsStayWithinItTogether) {
  TreeStoreFixture f;
  auto budget = std::make_shared<CacheBudget>(sql::kept::kTreeNodeBytes, 1000);
  std::vector<std::shared_ptr<Cache>> caches;
  for (int i = 0; i < 20; ++i) {
    caches.push_back(std::make_shared<Cache>(0, *f.provider.get_key(0), f.provider, 20, budget));
    caches.back()->keep_derived("form", std::make_shared<const int>(i), 300);
    EXPECT_LE(budget->derived_bytes(), 1000u) << i;
  }
  EXPECT_EQ(budget->derived_bytes(), 900u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(caches[i]->derived("form") != nullptr, i >= 17) << i;
  // A cache used since keeps its forms over one that was not.
  caches[17]->touch();
  caches[0]->keep_derived("form", std::make_shared<const int>(0), 300);
  EXPECT_NE(caches[17]->derived("form"), nullptr);
  EXPECT_EQ(caches[18]->derived("form"), nullptr);
  // A cache's end gives its share back.
  caches[19].reset();
  EXPECT_EQ(budget->derived_bytes(), 600u);
}

}  // namespace
}  // namespace engine::idx::trees
