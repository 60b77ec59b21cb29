/*
 * Tests a tree store against a real datastore whose gets, sets and dels are counted, and the
 * allocator of node ids. Most store tests commit leaves with payload 10 first, then open a
 * transaction and a store over a cache of its own, so a payload other than 10 shows which copy
 * answered. The counters tell cache hits from reads and show what a finish wrote.
 */
#include "engine/idx/trees/store/tree_store.h"

#include <gtest/gtest.h>

#include "engine/ctx/context.h"
#include "engine/idx/trees/store/ids.h"
#include "engine/idx/trees/store/store_test_env.h"

namespace engine::idx::trees {
namespace {

using test::payload_of_shared;
using test::TreeStoreFixture;
using TrieNode = BTreeNode<TrieKeys>;
using Store = TreeStore<TrieNode>;

constexpr const char* kUnreachable = "The database encountered unreachable logic: ";

// Folds success into "ok", so one text comparison checks both that a call failed and with which
// message.
template <class T>
std::string text_of(const Result<T>& r) {
  return r ? std::string("ok") : r.error().message();
}

// Each call builds a new cache, so two stores made here share no cached nodes; what they have in
// common is what the fixture stored.
Store store_of(TreeStoreFixture& f, TreeStoreMode mode, std::uint64_t generation = 0, std::size_t size = 0) {
  return Store(f.provider, std::make_shared<TreeCache<TrieNode>>(generation, *f.provider.get_key(0), f.provider, size),
               mode);
}

TEST(TreeStore, WrongModeCallsFail) {
  TreeStoreFixture f;
  f.store({1}, 10);
  auto t = f.tx();
  Store read = store_of(f, TreeStoreMode::Read);
  Store write = store_of(f, TreeStoreMode::Write);
  const std::string place = std::string(kUnreachable) + "engine/idx/trees/store/";
  EXPECT_EQ(text_of(read.get_node_mut(*t, 1)), place + "mod:58: TreeStore::get_node_mut");
  EXPECT_EQ(text_of(read.set_node(f.leaf(1, "k", 1), true)), place + "mod:94: TreeStore::set_node");
  EXPECT_EQ(text_of(read.new_node(2, TrieNode::leaf({}))), place + "mod:101: TreeStore::new_node");
  EXPECT_EQ(text_of(read.remove_node(1, {})), place + "mod:112: TreeStore::remove_node");
  EXPECT_EQ(text_of(write.get_node(*t, 1)), place + "mod:69: TreeStore::get_node");
  ctx::Context c = ctx::Context::background();
  // get_node_txn takes its transaction from the context, so the context has to carry one before
  // the call.
  c.set_transaction(t);
  EXPECT_EQ(text_of(write.get_node_txn(c, 1)), place + "mod:83: TreeStore::get_node_txn");
  EXPECT_EQ(payload_of_shared(read.get_node_txn(c, 1)), 10u);
  // Both stay usable.
  EXPECT_EQ(payload_of_shared(read.get_node(*t, 1)), 10u);
  // Taking a node out records nothing in the store: the copy belongs to the caller until set_node,
  // so all three sets stay empty.
  EXPECT_TRUE(write.get_node_mut(*t, 1));
  EXPECT_TRUE(write.nodes().empty() && write.updated().empty() && write.removed().empty());
}

TEST(TreeStore, WriteSetFollowsTheCalls) {
  TreeStoreFixture f;
  f.store({1, 5}, 10);
  auto t = f.tx();
  Store s = store_of(f, TreeStoreMode::Write);
  // Copies are private: two takes are independent, the cache is untouched.
  auto a = *s.get_node_mut(*t, 1);
  // The first take left no entry in the store, so this one copies the cached node again and still
  // sees 10 after `a` changes to 99.
  auto b = *s.get_node_mut(*t, 1);
  a.node.keys.insert("k", 99);
  EXPECT_EQ(b.node.keys.get("k"), 10u);
  EXPECT_EQ((*s.cache()->get_node(*t, 1))->node.keys.get("k"), 10u);
  // Handed back unchanged, then taken out of the write set again.
  ASSERT_TRUE(s.set_node(std::move(a), false));
  EXPECT_TRUE(s.nodes().contains(1));
  EXPECT_TRUE(s.updated().empty());
  // 99 proves that the node handed back earlier is returned, not the cached one with 10. The take
  // also moves it out of the store, as the next line checks.
  EXPECT_EQ(s.get_node_mut(*t, 1)->node.keys.get("k"), 99u);
  EXPECT_FALSE(s.nodes().contains(1));
  // A removed id cannot come back; it is still marked updated first.
  ASSERT_TRUE(s.remove_node(5, {1}));
  // Removing an id twice keeps one entry with the later key.
  ASSERT_TRUE(s.remove_node(5, {2}));
  EXPECT_EQ(s.removed().at(5), Bytes{2});
  // set_node marks the id as updated before it looks at the removed ids, so the failed call leaves
  // 5 in both sets.
  EXPECT_EQ(text_of(s.set_node(f.leaf(5, "k", 1), true)),
            std::string(kUnreachable) + "engine/idx/trees/store/tree:71: TreeTransactionWrite::set_node(2)");
  EXPECT_TRUE(s.updated().contains(5));
  EXPECT_TRUE(s.removed().contains(5));
  auto fresh = s.new_node(7, TrieNode::leaf({}));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->size, 0u);
  EXPECT_EQ(fresh->key, *f.provider.get_key(7));
}

TEST(TreeStore, FinishWritesWhatChanged) {
  TreeStoreFixture f;
  f.store({1, 2, 3}, 10);
  // `next` says whether finish returns a new cache; `sets` and `dels` are the backend operations
  // expected from finish alone.
  struct Case {
    const char* name;
    void (*run)(TreeStoreFixture&, kvs::Transaction&, Store&);
    bool next;
    int sets, dels;
  } cases[] = {
      {"nothing", [](TreeStoreFixture&, kvs::Transaction&, Store&) {}, false, 0, 0},
      {"only reads",
       [](TreeStoreFixture&, kvs::Transaction& t, Store& s) { ASSERT_TRUE(s.set_node(*s.get_node_mut(t, 1), false)); },
       false, 0, 0},
      {"only removals",
       [](TreeStoreFixture& f, kvs::Transaction&, Store& s) { ASSERT_TRUE(s.remove_node(2, *f.provider.get_key(2))); },
       true, 0, 1},
      {"updated then removed",
       [](TreeStoreFixture&, kvs::Transaction& t, Store& s) {
         // The removal drops the updated mark while the node itself stays held. Finish writes
         // marked ids only, so the result is one delete and no set.
         auto n = *s.get_node_mut(t, 1);
         ASSERT_TRUE(s.set_node(n, true));
         ASSERT_TRUE(s.remove_node(1, n.key));
       },
       true, 0, 1},
      {"a change and a new node",
       [](TreeStoreFixture& f, kvs::Transaction& t, Store& s) {
         auto n = *s.get_node_mut(t, 1);
         n.node.keys.insert("k", 11);
         ASSERT_TRUE(s.set_node(std::move(n), true));
         ASSERT_TRUE(s.set_node(*s.new_node(9, f.leaf(9, "n", 1).node), true));
       },
       true, 2, 0},
  };
  for (const auto& c : cases) {
    auto t = f.tx();
    Store s = store_of(f, TreeStoreMode::Write, 4);
    // Loads all three nodes into the current cache, so that the check on node 3 below can expect
    // no further get.
    for (NodeId id : {1, 2, 3}) ASSERT_TRUE(s.cache()->get_node(*t, id));
    c.run(f, *t, s);
    // Reset after the case has run, so that only what finish does is counted.
    f.sets = f.dels = 0;
    auto next = s.finish(*t);
    ASSERT_TRUE(next) << c.name;
    EXPECT_EQ(next->has_value(), c.next) << c.name;
    EXPECT_EQ(f.sets, c.sets) << c.name;
    EXPECT_EQ(f.dels, c.dels) << c.name;
    if (next->has_value()) {
      auto& g = **next;
      // No case calls mark(), so all changes count as one step: 4 becomes 5.
      EXPECT_EQ(g->generation(), 5u);
      f.gets = 0;
      // Compares pointers, not contents: node 3 changed in no case, so both generations must hold
      // the same object.
      EXPECT_EQ(g->get_node(*t, 3)->get(), s.cache()->get_node(*t, 3)->get()) << c.name;  // shared
      EXPECT_EQ(f.gets, 0) << c.name;
      if (c.sets == 2) {
        EXPECT_EQ(payload_of_shared(g->get_node(*t, 1)), 11u);
        auto made = *g->get_node(*t, 9);
        EXPECT_EQ(made->size, made->node.try_into_val()->size());
        EXPECT_EQ(f.gets, 0);
        // The current generation keeps the previous version.
        EXPECT_EQ(payload_of_shared(s.cache()->get_node(*t, 1)), 10u);
      }
    }
    // The first finish emptied the updated and removed sets, so a second one has nothing to write
    // and gives no cache.
    auto again = s.finish(*t);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->has_value()) << c.name;
    // Cancelled so that each case starts from the committed payload 10.
    ASSERT_TRUE(t->cancel());
  }
  // A read store finishes with nothing.
  auto t = f.tx();
  Store r = store_of(f, TreeStoreMode::Read);
  EXPECT_FALSE(r.finish(*t)->has_value());
  // A node marked updated and taken out again.
  Store s = store_of(f, TreeStoreMode::Write);
  // The mark outlives the take: id 1 stays updated while its node is out with the caller. Finish
  // looks up every marked node before it encodes or writes one, so it fails with no set.
  ASSERT_TRUE(s.set_node(*s.get_node_mut(*t, 1), true));
  auto out = s.get_node_mut(*t, 1);
  f.sets = 0;
  EXPECT_EQ(text_of(s.finish(*t)),
            std::string(kUnreachable) + "engine/idx/trees/store/tree:119: TreeTransactionWrite::finish(2)");
  EXPECT_EQ(f.sets, 0);
}

// A terms leaf starts in its uncompiled form, and finish compiles it before encoding, so the
// cached node and the stored bytes come from the same map.
TEST(TreeStore, TermsNodesEnterTheNextGenerationCompiled) {
  TreeStoreFixture f;
  TreeNodeProvider terms(TreeNodeProvider::Kind::Terms, f.names);
  using FstNode = BTreeNode<FSTKeys>;
  TreeStore<FstNode> s(terms, std::make_shared<TreeCache<FstNode>>(0, *terms.get_key(0), terms, 0),
                       TreeStoreMode::Write);
  auto t = f.tx();
  auto n = *s.new_node(0, FstNode::leaf(FSTKeys::with_entry("term", 3)));
  EXPECT_FALSE(n.node.keys.is_map());
  ASSERT_TRUE(s.set_node(std::move(n), true));
  auto next = s.finish(*t);
  ASSERT_TRUE(next && next->has_value());
  auto cached = *(**next)->get_node(*t, 0);
  EXPECT_TRUE(cached->node.keys.is_map());
  // Loads past the cache through the same transaction, which sees its own uncommitted writes.
  auto stored = *terms.load<FstNode>(*t, 0);
  EXPECT_EQ(stored.node.keys.map_bytes(), cached->node.keys.map_bytes());
}

// Ids come from the free set first, smallest first whatever order they were added in, then from
// the counter. Here 9 and 5 are freed with the counter at 12, which gives 5, 9, 12, 13.
TEST(IdAllocator, FreedIdsFirst) {
  auto s = *new_id_allocator_state(2);
  EXPECT_EQ(s.tree, (rev::BState{2, std::nullopt, 0, 0}));
  EXPECT_EQ(text_of(new_id_allocator_state(1)), "Minimum degree should be >= 2");
  s.free_ids.emplace();
  s.free_ids->add(9);
  s.free_ids->add(5);
  s.next_id = 12;
  EXPECT_EQ(*next_id(s), 5u);
  EXPECT_TRUE(s.free_ids.has_value());
  EXPECT_EQ(*next_id(s), 9u);
  // Taking the last free id drops the set itself, not just its content.
  EXPECT_FALSE(s.free_ids.has_value());
  EXPECT_EQ(*next_id(s), 12u);
  EXPECT_EQ(*next_id(s), 13u);
  // A present empty set stays.
  s.free_ids.emplace();
  s.next_id = 3;
  EXPECT_EQ(*next_id(s), 3u);
  EXPECT_EQ(s.next_id, 4u);
  EXPECT_TRUE(s.free_ids.has_value());
  // The counter never wraps.
  s.next_id = UINT64_MAX;
  // An exhausted counter fails and keeps its value; wrapping to 0 would hand out ids already in
  // use.
  EXPECT_EQ(text_of(next_id(s)), "Internal database error: every id of the index has been used");
  EXPECT_EQ(s.next_id, UINT64_MAX);
}

}  // namespace
}  // namespace engine::idx::trees
