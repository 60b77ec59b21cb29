/*
 * Exercises insertion, deletion, search, ordered scan and statistics of the tree against node
 * stores. The small tests pin exact node shapes, ids, fetch counts and error texts; the model test
 * at the end runs random operations next to a std::map and compares the two. Changed nodes wait in
 * a write store until finish() saves them, which may also yield a cache for the next generation.
 * Whoever reopens the tree must finish the store, raise the generation and hand over that cache,
 * then commit, in this order.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <type_traits>
#include <string>
#include <vector>

#include "engine/idx/trees/btree.h"
#include "engine/idx/trees/store/store_test_env.h"

namespace engine::idx::trees {
namespace {

using test::TreeStoreFixture;
using TrieTree = BTree<TrieKeys>;
using TrieNode = BTreeNode<TrieKeys>;
using TrieStore = TreeStore<TrieNode>;

constexpr const char* kUnreachableText = "The database encountered unreachable logic: ";

template <class T>
std::string message_of(const Result<T>& r) {
  return r ? std::string("ok") : r.error().message();
}

// Builds a store of either mode, write being the default, over a cache of its own for generation
// 0. Two calls share no cache, which lets a test count fetches from a cold start.
template <class BK>
TreeStore<BTreeNode<BK>> write_store(const TreeNodeProvider& p, TreeStoreMode mode = TreeStoreMode::Write,
                                     std::size_t size = 0) {
  return TreeStore<BTreeNode<BK>>(p, std::make_shared<TreeCache<BTreeNode<BK>>>(0, *p.get_key(0), p, size), mode);
}

// "[b, d] 0 2 3": a node's keys and children, read through a write store
// and handed back unchanged.
template <class BK>
std::string shape(kvs::Transaction& tx, TreeStore<BTreeNode<BK>>& s, NodeId id) {
  // The node is taken out here and goes back through set_node below, where false says that it did
  // not change and need not be written.
  auto n = s.get_node_mut(tx, id);
  if (!n) return n.error().message();
  std::string out = "[";
  for (std::size_t i = 0; auto k = n->node.keys.key_at(i); ++i) out += (i ? ", " : "") + *k;
  out += "]";
  if (n->node.children)
    for (NodeId c : *n->node.children) out += " " + std::to_string(c);
  EXPECT_TRUE(s.set_node(std::move(*n), false));
  return out;
}

TEST(BTreeInsert, SplitsOnTheWayDown) {
  TreeStoreFixture f;
  auto t = f.tx();
  auto s = write_store<TrieKeys>(f.provider);
  // Minimum degree 2 makes a node full at 3 keys. a, b and c fill leaf 0; d finds the root full,
  // so node 1 becomes the new root, b moves up into it, leaf 0 keeps a, and the new leaf 2 takes c
  // and then d.
  TrieTree tree(*new_bstate(2));
  for (char c : std::string("abcd")) ASSERT_TRUE(tree.insert(*t, s, std::string(1, c), c));
  EXPECT_EQ(tree.state().root, 1u);
  EXPECT_EQ(shape(*t, s, 1), "[b] 0 2");
  EXPECT_EQ(shape(*t, s, 0), "[a]");
  EXPECT_EQ(shape(*t, s, 2), "[c, d]");
  EXPECT_EQ(tree.state().next_node, 3u);
  for (char c : std::string("efg")) ASSERT_TRUE(tree.insert(*t, s, std::string(1, c), c));
  EXPECT_EQ(shape(*t, s, 1), "[b, d] 0 2 3");
  EXPECT_EQ(shape(*t, s, 3), "[e, f, g]");
  EXPECT_EQ(tree.state().next_node, 4u);
  // Leaf 3 is full, so its median f moves up before h is placed. The root now has 3 keys itself
  // but stays whole until a later insertion meets it on the way down.
  ASSERT_TRUE(tree.insert(*t, s, "h", 'h'));
  EXPECT_EQ(shape(*t, s, 1), "[b, d, f] 0 2 3 4");
  EXPECT_EQ(shape(*t, s, 3), "[e]");
  EXPECT_EQ(shape(*t, s, 4), "[g, h]");
  EXPECT_EQ(tree.state().next_node, 5u);
  for (char c : std::string("abcdefgh")) EXPECT_EQ(*tree.search_mut(*t, s, std::string(1, c)), Payload(c));

  // A key equal to the median of a child split on the way down takes its
  // payload where the median now stands, and is stored once.
  TrieTree t2(*new_bstate(2));
  auto s2 = write_store<TrieKeys>(f.provider);
  for (const char* k : {"b", "d", "f", "g", "h"}) ASSERT_TRUE(t2.insert(*t, s2, k, 1));
  // root [d] 0 2, leaf 2 [f, g, h] is full with median g.
  ASSERT_EQ(shape(*t, s2, t2.state().root.value()), "[d] 0 2");
  ASSERT_TRUE(t2.insert(*t, s2, "g", 50));
  EXPECT_EQ(shape(*t, s2, 1), "[d, g] 0 2 3");
  EXPECT_EQ(shape(*t, s2, 2), "[f]");
  EXPECT_EQ(shape(*t, s2, 3), "[h]");
  EXPECT_EQ(*t2.search_mut(*t, s2, "g"), 50u);
}

// A root [ab, b] over leaves {"", a}, {abc}, {c}, committed.
struct ThreeLeaves {
  TreeStoreFixture f;
  // Degree 3 gives a node room for 5 keys, so the insertions made on this tree split nothing. Ids
  // 10 to 13 are in use, which makes 14 the next one.
  TrieTree tree{rev::BState{3, NodeId(13), 14, 0}};
  ThreeLeaves() {
    auto t = f.tx();
    // ASSERT_TRUE returns from the function it stands in and needs one that returns void; the
    // lambda provides that inside a constructor. The commit below uses EXPECT_TRUE for the same
    // reason.
    auto put = [&](NodeId id, std::vector<KeyEntry> keys, std::optional<std::vector<NodeId>> children) {
      TrieKeys k;
      for (auto& [key, p] : keys) k.insert(key, p);
      StoredNode<TrieNode> n{TrieNode{std::move(k), std::move(children)}, id, *f.provider.get_key(id), 0};
      ASSERT_TRUE(f.provider.save(*t, n));
    };
    put(10, {{"", 1}, {"a", 2}}, std::nullopt);
    put(11, {{"abc", 3}}, std::nullopt);
    put(12, {{"c", 4}}, std::nullopt);
    put(13, {{"ab", 5}, {"b", 6}}, std::vector<NodeId>{10, 11, 12});
    EXPECT_TRUE(t->commit());
  }
};

TEST(BTreeSearch, ChildChoiceFollowsByteOrder) {
  ThreeLeaves l;
  auto t = l.f.tx();
  auto read = write_store<TrieKeys>(l.f.provider, TreeStoreMode::Read);
  auto write = write_store<TrieKeys>(l.f.provider);
  // a sorts before ab and lies in leaf 10; abc extends ab, so it sorts after it and lies in leaf
  // 11; the empty key sorts before everything, into leaf 10.
  for (auto [key, payload] : std::vector<KeyEntry>{{"a", 2}, {"abc", 3}, {"c", 4}, {"", 1}}) {
    EXPECT_EQ(*l.tree.search(*t, read, key), payload) << key;
    EXPECT_EQ(*l.tree.search_mut(*t, write, key), payload) << key;
    ASSERT_TRUE(l.tree.insert(*t, write, key, payload + 100));
  }
  EXPECT_EQ(shape(*t, write, 10), "[, a]");
  for (auto [key, payload] : std::vector<KeyEntry>{{"a", 102}, {"abc", 103}, {"c", 104}, {"", 101}})
    EXPECT_EQ(*l.tree.search_mut(*t, write, key), payload) << key;
  EXPECT_EQ(l.tree.state().next_node, 14u);

  // A key of the internal root is found there; a miss walks one path.
  auto fresh = write_store<TrieKeys>(l.f.provider, TreeStoreMode::Read);
  // The root costs one fetch and answers b. For abd the root is already in the cache, and leaf 11
  // is the single further fetch, which brings the count to 2.
  l.f.gets = 0;
  EXPECT_EQ(*l.tree.search(*t, fresh, "b"), 6u);
  EXPECT_EQ(l.f.gets, 1);
  EXPECT_EQ(*l.tree.search(*t, fresh, "abd"), std::nullopt);
  EXPECT_EQ(l.f.gets, 2);
  auto terms = write_store<FSTKeys>(l.f.provider, TreeStoreMode::Read);
  EXPECT_EQ(*TermsLookup::resolve(*t, BTree<FSTKeys>(rev::BState{2, {}, 0, 0}), terms, "x"), std::nullopt);

  // Mode errors.
  EXPECT_EQ(message_of(l.tree.search(*t, write, "a")),
            std::string(kUnreachableText) + "engine/idx/trees/store/mod:69: TreeStore::get_node");
  EXPECT_EQ(message_of(l.tree.search_mut(*t, read, "a")),
            std::string(kUnreachableText) + "engine/idx/trees/store/mod:58: TreeStore::get_node_mut");
}

TEST(BTreeInsert, MarksOnlyWhatChanged) {
  ThreeLeaves l;
  auto t = l.f.tx();
  auto s = write_store<TrieKeys>(l.f.provider);
  ASSERT_TRUE(l.tree.insert(*t, s, "abd", 9));
  // The root was passed on the way to leaf 11 but did not change, so it must not be in the set:
  // finish writes the nodes marked here.
  EXPECT_EQ(s.updated(), (std::unordered_set<NodeId>{11}));
  ASSERT_TRUE(l.tree.insert(*t, s, "b", 60));  // held by the root: nothing below is fetched
  EXPECT_EQ(s.updated(), (std::unordered_set<NodeId>{11, 13}));
  l.f.sets = 0;
  ASSERT_TRUE(s.finish(*t));
  EXPECT_EQ(l.f.sets, 2);

  // A read store refuses, after or before any change.
  auto read = write_store<TrieKeys>(l.f.provider, TreeStoreMode::Read);
  TrieTree empty(*new_bstate(2));
  EXPECT_EQ(message_of(empty.insert(*t, read, "a", 1)),
            std::string(kUnreachableText) + "engine/idx/trees/store/mod:101: TreeStore::new_node");
  // The id was drawn before the store refused the node, so 0 is spent although the root is still
  // none.
  EXPECT_EQ(empty.state().next_node, 1u);
  EXPECT_EQ(empty.state().root, std::nullopt);
  const rev::BState before = l.tree.state();
  EXPECT_EQ(message_of(l.tree.insert(*t, read, "a", 1)),
            std::string(kUnreachableText) + "engine/idx/trees/store/mod:58: TreeStore::get_node_mut");
  EXPECT_EQ(l.tree.state(), before);
  // Node ids never wrap.
  TrieTree last(rev::BState{2, std::nullopt, UINT64_MAX, 0});
  auto w = write_store<TrieKeys>(l.f.provider);
  // Handing out 2^64 - 1 would leave the counter with no next value but 0, an id that may already
  // be in use.
  EXPECT_EQ(message_of(last.insert(*t, w, "a", 1)), "Internal database error: BTree: every node id has been used");
}

TEST(BTreeDelete, MergesBorrowsAndShrinks) {
  TreeStoreFixture f;
  auto t = f.tx();
  auto s = write_store<TrieKeys>(f.provider);
  TrieTree tree(*new_bstate(2));
  // The keys a to d give root [b] over [a] and [c, d]; taking d out again leaves both leaves at
  // the minimum of one key. Neither can lend a key then, so deleting b has to merge them.
  for (const char* k : {"a", "b", "c"}) ASSERT_TRUE(tree.insert(*t, s, k, k[0]));
  ASSERT_TRUE(tree.insert(*t, s, "d", 'd'));
  ASSERT_TRUE(tree.delete_key(*t, s, "d"));
  // root 1 [b] over [a] and [c]: deleting b merges the leaves into
  // [a, b, c] and takes b out of it; b's own payload comes back.
  ASSERT_EQ(shape(*t, s, 1), "[b] 0 2");
  EXPECT_EQ(*tree.delete_key(*t, s, "b"), Payload('b'));
  EXPECT_EQ(shape(*t, s, 1), "[] 0");
  EXPECT_EQ(shape(*t, s, 0), "[a, c]");
  EXPECT_TRUE(s.removed().contains(2));
  // The keyless root goes on the next deletion, of any key.
  EXPECT_EQ(*tree.search_mut(*t, s, "c"), Payload('c'));
  // zz is not in the tree, yet the call drops the keyless root, removes node 1 and makes leaf 0
  // the root. A deletion that returns none can therefore still change the state.
  EXPECT_EQ(*tree.delete_key(*t, s, "zz"), std::nullopt);
  EXPECT_EQ(tree.state().root, 0u);
  EXPECT_TRUE(s.removed().contains(1));
  EXPECT_EQ(*tree.delete_key(*t, s, "a"), Payload('a'));
  EXPECT_EQ(*tree.delete_key(*t, s, "c"), Payload('c'));
  EXPECT_EQ(tree.state().root, std::nullopt);
  EXPECT_EQ(*tree.delete_key(*t, s, "c"), std::nullopt);
}

TEST(BTreeDelete, MergeAndAppendChecks) {
  TreeStoreFixture f;
  auto t = f.tx();
  auto s = write_store<TrieKeys>(f.provider);
  TrieTree tree(*new_bstate(2));
  auto leaf = [&](NodeId id, std::string k, Payload p) {
    return StoredNode<TrieNode>{TrieNode::leaf(TrieKeys::with_entry(std::move(k), p)), id, *f.provider.get_key(id), 0};
  };
  TrieKeys parent = TrieKeys::with_entry("b", 2);
  std::vector<NodeId> children{0, 1};
  // The separator b moves down between the two leaves, so the left one becomes a, b, c. The parent
  // loses that key and the id of the right child, which is marked as removed. The result names the
  // child to go on with and the key to look for there, here the x passed in.
  auto d = tree.merge_nodes(s, parent, children, 0, "x", true, leaf(0, "a", 1), leaf(1, "c", 3));
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->parent_changed && d->report_payload);
  EXPECT_EQ(d->next, 0u);
  EXPECT_EQ(d->key, "x");
  EXPECT_EQ(parent.len(), 0u);
  EXPECT_EQ(children, std::vector<NodeId>{0});
  EXPECT_EQ(s.nodes().at(0).node.keys.text(), "a=>1, b=>2, c=>3");
  EXPECT_TRUE(s.removed().contains(1));

  TrieKeys one = TrieKeys::with_entry("b", 2);
  std::vector<NodeId> two{0, 1};
  EXPECT_EQ(message_of(tree.merge_nodes(s, one, two, 1, "x", true, leaf(0, "a", 1), leaf(1, "c", 3))),
            "Index is corrupted: BTree::merge_nodes(1)");
  TrieKeys short_list = TrieKeys::with_entry("b", 2);
  std::vector<NodeId> only{0};
  EXPECT_EQ(message_of(tree.merge_nodes(s, short_list, only, 0, "x", true, leaf(0, "a", 1), leaf(1, "c", 3))),
            "Index is corrupted: BTree::merge_nodes: no right child in the list");
  // The refusal comes before the separator is taken out, so the parent keeps its key.
  EXPECT_EQ(short_list.len(), 1u);

  TrieNode inner = TrieNode::internal(TrieKeys::with_entry("m", 1), {1, 2});
  TrieNode l = TrieNode::leaf(TrieKeys::with_entry("a", 1));
  // A leaf joined to an internal node would have a number of children that does not fit its keys.
  // Both directions are refused before the separator goes in, so inner still has one key below.
  EXPECT_EQ(message_of(TrieTree::append(inner, "z", 0, l)), "Index is corrupted: BTree::append(1)");
  EXPECT_EQ(message_of(TrieTree::append(l, "z", 0, inner)), "Index is corrupted: BTree::append(2)");
  EXPECT_EQ(inner.keys.len(), 1u);
  EXPECT_TRUE(TrieTree::append(inner, "n", 5, TrieNode::internal(TrieKeys::with_entry("p", 2), {3, 4})));
  EXPECT_EQ(inner.keys.text(), "m=>1, n=>5, p=>2");
  EXPECT_EQ(*inner.children, (std::vector<NodeId>{1, 2, 3, 4}));
}

TEST(BTreeStatistics, CountsEveryNode) {
  ThreeLeaves l;
  auto t = l.f.tx();
  auto read = write_store<TrieKeys>(l.f.provider, TreeStoreMode::Read);
  l.f.gets = 0;
  EXPECT_EQ(*TrieTree(*new_bstate(2)).statistics(*t, read), BTreeStatistics{});
  EXPECT_EQ(l.f.gets, 0);
  auto s = l.tree.statistics(*t, read);
  ASSERT_TRUE(s);
  // Leaves with 2, 1 and 1 keys and a root with 2 make 6 keys in 4 nodes on 2 levels.
  EXPECT_EQ(s->keys_count, 6u);
  EXPECT_EQ(s->max_depth, 2u);
  EXPECT_EQ(s->nodes_count, 4u);
  std::uint64_t total = 0;
  for (NodeId id : {10, 11, 12, 13}) total += (*read.get_node(*t, id))->size;
  EXPECT_EQ(s->total_size, total);
  auto write = write_store<TrieKeys>(l.f.provider);
  EXPECT_EQ(message_of(l.tree.statistics(*t, write)),
            std::string(kUnreachableText) + "engine/idx/trees/store/mod:69: TreeStore::get_node");
  // A child list pointing back up is refused, not walked for ever.
  auto w = l.f.tx();
  // Leaf 12 becomes an internal node whose children are the root. A search for d goes from 13 to
  // 12, as d is above b, and back to 13, as d is above c, so without a check it would not end.
  StoredNode<TrieNode> loop{TrieNode::internal(TrieKeys::with_entry("c", 4), {13, 13}), 12, *l.f.provider.get_key(12), 0};
  ASSERT_TRUE(l.f.provider.save(*w, loop));
  ASSERT_TRUE(w->commit());
  auto t2 = l.f.tx();
  auto read2 = write_store<TrieKeys>(l.f.provider, TreeStoreMode::Read);
  EXPECT_TRUE(message_of(l.tree.statistics(*t2, read2)).starts_with("Index is corrupted: BTree::statistics"));
  EXPECT_TRUE(message_of(l.tree.search(*t2, read2, "d")).starts_with("Index is corrupted: BTree::search"));
}

// Random insertions, deletions and lookups against std::map, finishing the
// store and committing or cancelling every few steps, then reopening at the
// generation the committed state holds. The tree's invariants are checked
// after every step.
template <class BK>
struct TreeModel {
  using Node = BTreeNode<BK>;
  TreeStoreFixture& f;
  TreeNodeProvider provider;
  std::size_t cache_size;
  TreeCaches<Node> caches;
  // tree stands before committed because the constructor fills committed from it, and members are
  // initialised in the order of their declaration.
  BTree<BK> tree;
  rev::BState committed;
  std::map<std::string, Payload> model, committed_model;
  std::shared_ptr<kvs::Transaction> tx;
  std::optional<TreeStore<Node>> store;

  TreeModel(TreeStoreFixture& fx, TreeNodeProvider::Kind kind, std::uint32_t d, std::size_t size)
      : f(fx), provider(kind, fx.names), cache_size(size), tree(*new_bstate(d)), committed(tree.state()) {
    open();
  }

  // Starts a transaction and a store on the tree's current generation. The tree's state has to be
  // settled before the call, since its generation picks the cache.
  void open() {
    tx = f.tx();
    auto cache = caches.get_cache(*tx, tree.state().generation, provider, cache_size);
    ASSERT_TRUE(cache);
    store.emplace(provider, *cache, TreeStoreMode::Write);
  }

  void end(bool commit) {
    auto next = store->finish(*tx);
    ASSERT_TRUE(next) << next.error().message();
    // The generation moves on when finish yields a cache for it. It is raised before the state is
    // copied to committed, so that the saved state and the saved nodes agree.
    if (next->has_value()) {
      tree.edit_state().generation++;
      caches.new_cache(*tx, **next);
    }
    if (commit) {
      ASSERT_TRUE(tx->commit());
      committed = tree.state();
      committed_model = model;
    } else {
      // Going back to the committed state can take the generation back too, and the same number
      // then serves other nodes later. A cache left over from the cancelled round would give wrong
      // reads, which the searches below could show.
      ASSERT_TRUE(tx->cancel());
      tree = BTree<BK>(committed);
      model = committed_model;
    }
    open();
    // The committed tree through a read store of its generation.
    auto rtx = f.tx(false);
    auto cache = *caches.get_cache(*rtx, tree.state().generation, provider, cache_size);
    TreeStore<Node> read(provider, cache, TreeStoreMode::Read);
    for (const auto& [k, v] : model) ASSERT_EQ(*tree.search(*rtx, read, k), v);
    scan_agrees(*rtx, read, "");
    scan_agrees(*rtx, read, "a");
    scan_agrees(*rtx, read, "b");
    auto stats = tree.statistics(*rtx, read);
    ASSERT_TRUE(stats);
    ASSERT_EQ(stats->keys_count, model.size());
  }

  // The ordered walk from `lo` to each bound (none: to the end), whole and
  // stopped after three entries, against the model.
  void scan_agrees(kvs::Transaction& t, TreeStore<Node>& s, const std::string& lo) {
    // The upper bound is inclusive, so hi equal to lo gives at most one entry. A bound below the
    // start, such as from b to the empty key, must give nothing.
    for (const std::optional<std::string>& hi :
         {std::optional<std::string>(), std::optional<std::string>(lo), std::optional<std::string>(lo + "\xff"),
          std::optional<std::string>("b"), std::optional<std::string>("")}) {
      std::vector<std::pair<std::string, Payload>> want;
      for (auto it = model.lower_bound(lo); it != model.end() && (!hi || it->first <= *hi); ++it) want.push_back(*it);
      // A stop of 0 stands for no limit. With 3 the callback returns false on the third entry,
      // which has been recorded by then, so the first three are expected.
      for (std::size_t stop : {std::size_t(0), std::size_t(3)}) {
        std::vector<std::pair<std::string, Payload>> got;
        const auto r = tree.scan(t, s, lo, hi ? std::optional<std::string_view>(*hi) : std::nullopt,
                                 [&](std::string_view k, Payload p) {
                                   got.emplace_back(k, p);
                                   return stop == 0 || got.size() < stop;
                                 });
        ASSERT_TRUE(r) << r.error().message();
        const auto expected = stop == 0 || want.size() <= stop
                                  ? want
                                  : std::vector<std::pair<std::string, Payload>>(want.begin(), want.begin() + 3);
        ASSERT_EQ(got, expected) << "from " << lo << " to " << (hi ? *hi : "the end");
      }
    }
  }

  void check() {
    const std::uint32_t d = tree.state().min_degree;
    const auto root = tree.state().root;
    if (!root) {
      ASSERT_TRUE(model.empty());
      return;
    }
    struct Visit {
      NodeId id;
      std::optional<std::string> lower, upper;
      int depth;
    };
    std::vector<Visit> stack{{*root, std::nullopt, std::nullopt, 0}};
    std::map<std::string, Payload> seen;
    int leaf_depth = -1;
    while (!stack.empty()) {
      Visit v = stack.back();
      stack.pop_back();
      auto n = store->get_node_mut(*tx, v.id);
      ASSERT_TRUE(n) << n.error().message();
      // A copy, because the node itself goes back to the store before its children are taken.
      const Node node = n->node;
      ASSERT_TRUE(store->set_node(std::move(*n), false));
      const std::uint32_t len = node.keys.len();
      ASSERT_LE(len, tree.full_size());
      if (v.id != *root) {
        ASSERT_GE(len, d - 1);
      }
      if (len == 0) {
        // A deletion may leave the root without keys over a single child until the next deletion
        // removes it; any other node without keys is an error.
        ASSERT_TRUE(v.id == *root && node.children && node.children->size() == 1);
      }
      std::vector<std::string> keys;
      for (std::uint32_t i = 0; i < len; ++i) {
        auto k = node.keys.key_at(i);
        ASSERT_TRUE(k);
        if (!keys.empty()) {
          ASSERT_LT(keys.back(), *k);
        }
        if (v.lower) {
          ASSERT_LT(*v.lower, *k);
        }
        if (v.upper) {
          ASSERT_LT(*k, *v.upper);
        }
        ASSERT_TRUE(seen.emplace(*k, *node.keys.get(*k)).second) << "stored twice: " << *k;
        keys.push_back(*k);
      }
      if (node.children) {
        ASSERT_EQ(node.children->size(), std::size_t(len) + 1);
        // Child i lies between keys i - 1 and i, and the outer children take over the node's own
        // limits. Under a root [b, d], child 0 is below b, child 1 between b and d, child 2 above
        // d.
        for (std::size_t i = 0; i <= len; ++i)
          stack.push_back({(*node.children)[i], i == 0 ? v.lower : std::optional(keys[i - 1]),
                           i == len ? v.upper : std::optional(keys[i]), v.depth + 1});
      } else {
        if (leaf_depth < 0) leaf_depth = v.depth;
        ASSERT_EQ(v.depth, leaf_depth);
      }
    }
    ASSERT_EQ(seen, model);
  }
};

template <class BK>
class BTreeModel : public ::testing::Test {};
using TreeKinds = ::testing::Types<TrieKeys, FSTKeys>;
TYPED_TEST_SUITE(BTreeModel, TreeKinds);

TYPED_TEST(BTreeModel, RandomOperationsAgreeWithAnOrderedMap) {
  const auto kind = std::is_same_v<TypeParam, FSTKeys> ? TreeNodeProvider::Kind::Terms : TreeNodeProvider::Kind::Postings;
  for (std::uint32_t d : {2u, 3u}) {
    for (std::size_t size : {std::size_t(0), std::size_t(4)}) {
      TreeStoreFixture f;
      TreeModel<TypeParam> m(f, kind, d, size);
      // The seed depends on the degree and the cache size alone (200, 204, 300 and 304), so a
      // failure can be repeated.
      std::mt19937_64 rng(d * 100 + size);
      for (int step = 0; step < 700; ++step) {
        // Up to two bytes out of three and, half the time, a letter from a to p: 13 prefixes times
        // 17 endings make at most 221 keys, few enough for frequent hits. The byte 0xff shows
        // whether bytes are compared as unsigned.
        std::string key(rng() % 3, 'a');
        for (auto& c : key) c = static_cast<char>("ab\xff"[rng() % 3]);
        if (rng() % 2) key += static_cast<char>('a' + rng() % 16);
        const Payload p = rng();
        switch (rng() % 8) {
          case 0: case 1: case 2: {
            ASSERT_TRUE(m.tree.insert(*m.tx, *m.store, key, p));
            m.model[key] = p;
            break;
          }
          case 3: case 4: {
            auto it = m.model.find(key);
            std::optional<Payload> want = it == m.model.end() ? std::nullopt : std::optional(it->second);
            if (it != m.model.end()) m.model.erase(it);
            auto got = m.tree.delete_key(*m.tx, *m.store, key);
            ASSERT_TRUE(got) << got.error().message();
            ASSERT_EQ(*got, want) << key;
            break;
          }
          case 5: {
            auto it = m.model.find(key);
            std::optional<Payload> want = it == m.model.end() ? std::nullopt : std::optional(it->second);
            ASSERT_EQ(*m.tree.search_mut(*m.tx, *m.store, key), want);
            m.scan_agrees(*m.tx, *m.store, key);
            break;
          }
          case 6:
            // Now and then the tree is emptied, down to no root.
            if (rng() % 30 == 0) {
              // Runs over a copy, since the loop erases from the model. One chance in 8 and then
              // one in 30 makes this happen about three times in 700 steps.
              for (const auto& [k, v] : std::map<std::string, Payload>(m.model)) {
                ASSERT_EQ(*m.tree.delete_key(*m.tx, *m.store, k), v);
                m.model.erase(k);
                m.check();
                // An ASSERT in check() leaves check() alone, so the test has to look for the
                // failure and stop itself.
                if (::testing::Test::HasFatalFailure()) return;
              }
              ASSERT_EQ(m.tree.state().root, std::nullopt);
            }
            break;
          default:
            if (step % 3 == 0) {
              m.end(rng() % 4 != 0);
              if (::testing::Test::HasFatalFailure()) return;
            }
            break;
        }
        m.check();
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace engine::idx::trees
