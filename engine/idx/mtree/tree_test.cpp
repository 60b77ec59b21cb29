/*
 * These tests drive the M-tree through a transaction's node store and check insertion, splits,
 * deletion and underflow repair. Small trees are grown with insert; others are placed by hand with
 * put, after which the test sets the root and the next node id itself, above the ids it used.
 * Node-level calls consume a node obtained with take, so a test can take the same node again only
 * if the previous call handed it back. The store's nodes, updated and removed sets show what a
 * call touched, and cycle() is called first where earlier work must not count.
 */
#include "engine/idx/mtree/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/idx/mtree/mtree_test_env.h"

namespace engine::idx::mtree {
namespace {

using test::error_of;
using test::vec;

using O = InsertOutcome;
using D = DeleteOutcome;

// Starts with capacity 2 and the Euclidean metric, so a third distinct vector already splits a
// leaf.
struct TreeFixture : test::StoreFixture {
  MTree tree{test::state_of(2), test::euclidean()};

  // Replaces the whole tree, including its state: a root or next node id set earlier is lost,
  // while the store keeps its nodes. Call it before setting the state by hand.
  void use(std::uint16_t capacity, sql::Distance d = test::euclidean()) { tree = MTree(test::state_of(capacity), d); }
  // A failed ASSERT_TRUE leaves this helper, not the calling test, which then carries on with the
  // vector missing.
  void insert(std::vector<double> v, DocId doc) { ASSERT_TRUE(tree.insert(*tx, store, vec(v), doc)); }
  test::Walk check(bool minimum = false) {
    auto w = test::walk(tree, store, *tx, minimum);
    EXPECT_EQ(w.broken, "");
    return w;
  }
  // The entry for `v` of the leaf `id`.
  const LeafEntry* leaf_entry(NodeId id, std::vector<double> v) {
    // The result points into the stored leaf and is no copy, so use it at once and do not hold it
    // across a later insert or delete. The id must name a leaf, since std::get throws on an
    // internal node.
    auto view = store.read_node(*tx, id);
    if (!view) return nullptr;
    auto& l = std::get<LeafNode>(const_cast<MTreeNode&>(view->node->node).v);
    return l.find(vec(v));
  }
};

// Each routing entry's radius is its farthest member, measured afresh.
void expect_tight(TreeFixture& f, const O::Promoted& p) {
  // Both halves go through the same checks. They are found by the child ids in the entries, so
  // callers need not know which ids the split gave out.
  for (const auto& [o, e] : {std::pair{p.first, p.first_entry}, std::pair{p.second, p.second_entry}}) {
    EXPECT_EQ(e.parent_distance, 0);
    auto view = f.store.read_node(*f.tx, e.child);
    ASSERT_TRUE(view);
    double far = 0;
    if (const auto* l = std::get_if<LeafNode>(&view->node->node.v)) {
      for (const auto& [k, le] : l->entries) {
        far = std::max(far, *f.tree.calculate_distance(k, o));
        // The split changes the centre a vector is measured from, so each stored parent distance
        // must match the new routing object, not the one the leaf had before.
        EXPECT_EQ(le.parent_distance, *f.tree.calculate_distance(k, o));
      }
    } else {
      // A child ball reaches its centre's distance plus its radius. The plain sum is right for the
      // Euclidean trees passed here; under Cosine and Pearson, reach adds angles instead.
      for (const auto& [k, re] : std::get<InternalNode>(view->node->node.v).entries)
        far = std::max(far, *f.tree.calculate_distance(k, o) + re.covering_radius);
    }
    // Equality, not an upper bound: a radius that is merely large enough also fails.
    EXPECT_EQ(e.covering_radius, far);
  }
}

TEST(MTreeInsert, LeafRootsAndEqualVectors) {
  TreeFixture f;
  f.insert({1, 2}, 7);
  EXPECT_EQ(f.tree.state().root, 0u);
  EXPECT_EQ(f.tree.state().next_node, 1u);
  // A root leaf measures nothing: parent distance 0, radius 0.
  auto out = f.tree.insert_at_node(*f.tx, f.store, f.take(0), nullptr, vec({5, 5}), 8);
  ASSERT_TRUE(out);
  ASSERT_TRUE(std::holds_alternative<O::RadiusUpdate>(out->v));
  EXPECT_EQ(std::get<O::RadiusUpdate>(out->v).radius, 0);
  EXPECT_EQ(f.leaf_entry(0, {5, 5})->parent_distance, 0);
  // The same document twice keeps one; another joins it.
  f.insert({1, 2}, 7);
  f.insert({1, 2}, 9);
  EXPECT_EQ(f.leaf_entry(0, {1, 2})->docs.values(), (std::vector<std::uint64_t>{7, 9}));
  // The leaf already holds {1, 2} and {5, 5}, its full capacity of 2. A new entry for the repeated
  // vector would have split it and used up more ids.
  EXPECT_EQ(f.tree.state().next_node, 1u);
}

TEST(MTreeInsert, AnEqualVectorBelowInternalNodesChangesOnlyItsLeaf) {
  TreeFixture f;
  // The second coordinate is i itself, so all twelve vectors differ although the first one
  // repeats: i = 0 and i = 0 * 13 aside, 5 * 5 % 13 and 8 * 8 % 13 are both 12.
  for (int i = 0; i < 12; ++i) f.insert({double(i * i % 13), double(i)}, DocId(i));
  f.check();
  // Clears the marks left by the twelve inserts, so that updated() below counts the next insert
  // alone.
  f.cycle();
  const auto nodes = f.tree.state().next_node;
  // This is {12, 5}, stored before with document 5. Adding document 100 to its entry moves no
  // radius, so no node above the leaf needs writing.
  f.insert({double(5 * 5 % 13), 5}, 100);
  EXPECT_EQ(f.store.updated().size(), 1u);
  EXPECT_EQ(f.tree.state().next_node, nodes);
  const auto w = f.check();
  EXPECT_EQ(w.pairs.count({vec({double(5 * 5 % 13), 5}).to_string(), 100}), 1u);
}

TEST(MTreeInsert, SplitsClimbToANewRoot) {
  TreeFixture f;
  f.insert({0}, 1);
  f.insert({1}, 2);
  EXPECT_EQ(f.tree.state().next_node, 1u);  // capacity entries: no split
  f.insert({3}, 3);
  // Leaf 0 split into 0 and 1, then root 2 above them.
  EXPECT_EQ(f.tree.state().next_node, 3u);
  EXPECT_EQ(f.tree.state().root, 2u);
  // 36 inserts join the first three. i = 6 gives 42 % 41 = 1 and i = 18 gives 126 % 41 = 3, both
  // stored already, so the tree ends with 37 vectors but 39 pairs of vector and document.
  for (int i = 4; i < 40; ++i) f.insert({double((i * 7) % 41)}, DocId(i));
  const auto w = f.check();
  EXPECT_EQ(w.pairs.size(), 39u);
  auto root = f.store.read_node(*f.tx, *f.tree.state().root);
  ASSERT_TRUE(root);
  const auto& in = std::get<InternalNode>(root->node->node.v);
  ASSERT_FALSE(in.entries.empty());
  // Two or more levels below the root.
  auto child = f.store.read_node(*f.tx, in.entries[0].second.child);
  ASSERT_TRUE(child);
  EXPECT_FALSE(child->node->node.is_leaf());
}

TEST(MTreeInsert, NearestRoutingObjectWinsAndRadiiNeverShrink) {
  TreeFixture f;
  f.use(4);
  f.put(1, test::leaf({{{0}, {1}}}, nullptr, f.tree));
  f.put(2, test::leaf({{{5}, {2}}}, nullptr, f.tree));
  InternalNode in;
  // 4 lies inside this ball at distance 4 but outside the ball of {5} at distance 1. The choice
  // goes by distance to the routing object, not by which ball already covers the vector.
  in.entries.emplace_back(vec({0}), RoutingEntry{1, 0, 10});  // contains 4
  in.entries.emplace_back(vec({5}), RoutingEntry{2, 0, 0});
  f.put(3, MTreeNode{in});
  f.tree.state().root = 3;
  // Ids 1 to 3 are taken by hand, so the counter must start past them or a split would reuse one.
  f.tree.state().next_node = 4;
  auto c = f.tree.find_closest(in, vec({4}));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->entry.child, 2u);
  f.cycle();
  // Inserting 1 below {0} reports radius 1 < 10: the entry stays and the
  // node goes back unchanged.
  auto out = f.tree.insert_at_node(*f.tx, f.store, f.take(3), nullptr, vec({1}), 5);
  ASSERT_TRUE(out);
  // Both entries have parent distance 0, so the node's radius is max(0 + 10, 0 + 0) = 10, although
  // the leaf below reported 1.
  EXPECT_EQ(std::get<O::RadiusUpdate>(out->v).radius, 10);
  EXPECT_FALSE(f.store.updated().contains(3));
  // Inserting 4 below {5} grows that ball to 1.
  out = f.tree.insert_at_node(*f.tx, f.store, f.take(3), nullptr, vec({4}), 6);
  ASSERT_TRUE(out);
  EXPECT_TRUE(f.store.updated().contains(3));
  auto view = f.store.read_node(*f.tx, 3);
  // 4 is 1 away from {5}, past the old radius of 0, so the entry is rewritten and its node counts
  // as updated.
  EXPECT_EQ(std::get<InternalNode>(view->node->node.v).by_child(2)->covering_radius, 1);
  f.check();
}

TEST(MTreeInsert, AnInfiniteDistanceHandsNothingBackAtOrAboveItsLevel) {
  TreeFixture f;
  // Squares past 1.8e308 overflow.
  f.insert({1e154}, 1);
  f.insert({0}, 2);
  f.insert({1}, 3);
  ASSERT_EQ(f.tree.state().root, 2u);
  f.cycle();
  auto out = f.tree.insert_at_node(*f.tx, f.store, f.take(2), nullptr, vec({-1e154}), 4);
  EXPECT_EQ(error_of(out).rfind("Unable to compute distance.The calculated result is not a valid number: ", 0), 0u)
      << error_of(out);
  // take removed the root from the store and the error came before it was handed back. Nothing had
  // been changed, so the insert below can read the root again and fails in the same way.
  EXPECT_TRUE(f.store.nodes().empty());
  EXPECT_TRUE(f.store.updated().empty());
  EXPECT_EQ(error_of(f.tree.insert(*f.tx, f.store, vec({-1e154}), 4)).substr(0, 26), "Unable to compute distance");
}

TEST(MTreeSplit, HalvesRadiiAndIds) {
  TreeFixture f;
  f.use(2);
  // The first half keeps id 4 and the second takes 7, which moves the counter to 8.
  f.tree.state().next_node = 7;
  auto l = test::leaf({{{0}, {1}}, {{1}, {2}}, {{3}, {3}}}, nullptr, f.tree);
  auto p = f.tree.split_leaf(f.store, 4, *f.provider.get_key(4), std::get<LeafNode>(std::move(l.v)));
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->first_entry.child, 4u);
  EXPECT_EQ(p->second_entry.child, 7u);
  EXPECT_EQ(f.tree.state().next_node, 8u);
  // The farthest pair is promoted; the first half holds one object.
  EXPECT_EQ(std::set<std::string>({p->first.to_string(), p->second.to_string()}),
            std::set<std::string>({vec({0}).to_string(), vec({3}).to_string()}));
  auto first = f.store.read_node(*f.tx, 4);
  auto second = f.store.read_node(*f.tx, 7);
  // Three objects divide into 3 / 2 = 1 and 2. A half with one object holds just its own routing
  // object, hence the radius of 0 below.
  EXPECT_EQ(first->node->node.size(), 1u);
  EXPECT_EQ(second->node->node.size(), 2u);
  EXPECT_EQ(p->first_entry.covering_radius, 0);
  expect_tight(f, *p);
  // Five objects: two and three.
  f.use(4);
  auto five = test::leaf({{{0}, {1}}, {{1}, {2}}, {{3}, {3}}, {{7}, {4}}, {{8}, {5}}}, nullptr, f.tree);
  p = f.tree.split_leaf(f.store, 9, *f.provider.get_key(9), std::get<LeafNode>(std::move(five.v)));
  ASSERT_TRUE(p);
  EXPECT_EQ(f.store.read_node(*f.tx, p->first_entry.child)->node->node.size(), 2u);
  EXPECT_EQ(f.store.read_node(*f.tx, p->second_entry.child)->node->node.size(), 3u);
  expect_tight(f, *p);
}

TEST(MTreeSplit, InternalNodesKeepChildrenAndRadii) {
  TreeFixture f;
  f.use(2);
  // These leaves do not lie within the balls given below, for example {1} is 1 away from {0} with
  // radius 0.5. The split works on the entries alone, so this tree must not be walked.
  for (NodeId c : {1, 2, 3}) f.put(c, test::leaf({{{double(c)}, {c}}}, nullptr, f.tree));
  InternalNode in;
  in.entries.emplace_back(vec({0}), RoutingEntry{1, 0, 0.5});
  in.entries.emplace_back(vec({4}), RoutingEntry{2, 0, 1.5});
  in.entries.emplace_back(vec({10}), RoutingEntry{3, 0, 2});
  f.tree.state().next_node = 5;
  auto p = f.tree.split_internal(f.store, 4, *f.provider.get_key(4), std::move(in));
  ASSERT_TRUE(p);
  std::map<NodeId, double> radii;
  for (NodeId half : {p->first_entry.child, p->second_entry.child}) {
    auto view = f.store.read_node(*f.tx, half);
    for (const auto& [k, e] : std::get<InternalNode>(view->node->node.v).entries) radii[e.child] = e.covering_radius;
  }
  // A split changes parent distances but must carry each child's own radius over. The radius of a
  // half builds on them: if {10} takes {4} along, it is max(0 + 2, 6 + 1.5) = 7.5.
  EXPECT_EQ(radii, (std::map<NodeId, double>{{1, 0.5}, {2, 1.5}, {3, 2}}));
  expect_tight(f, *p);
}

TEST(MTreeSplit, ParallelVectorsUnderCosineStillSplit) {
  TreeFixture f;
  f.use(2, sql::Distance{sql::Distance::Cosine{}});
  // Vectors on one ray are at cosine distance 0 from each other, so no pair is farthest and the
  // split falls back on the first two objects. The third insert is the first to need this.
  for (int i = 1; i <= 5; ++i) f.insert({double(i), 0}, DocId(i));
  EXPECT_EQ(test::walk(f.tree, f.store, *f.tx).pairs.size(), 5u);
  // One object makes no pair, so there is nothing to promote and the call fails instead of
  // returning a default.
  EXPECT_EQ(error_of(f.tree.compute_distances_and_promoted_objects({vec({1})})),
            "The database encountered unreachable logic: engine/idx/trees/mtree:705: "
            "MTree::compute_distances_and_promoted_objects");
  EXPECT_EQ(error_of(f.tree.find_closest(InternalNode{}, vec({1}))),
            "The database encountered unreachable logic: engine/idx/trees/mtree:555: MTree::find_closest");
}

TEST(MTreeDelete, LeavesAndTheRoot) {
  TreeFixture f;
  // The minimum is 2 here, yet the root leaf below holds a single vector without underflow: the
  // root is exempt.
  f.use(3);
  f.insert({1}, 1);
  f.insert({1}, 2);
  bool deleted = false;
  // A document the vector lacks: updated, nothing deleted.
  auto out = f.tree.delete_at_node(*f.tx, f.store, nullptr, f.take(0), vec({1}), deleted, 9);
  ASSERT_TRUE(out);
  EXPECT_TRUE(std::holds_alternative<D::DocRemoved>(out->v));
  // The outcome is the same as for a real removal, so the flag alone tells whether a document was
  // taken off.
  EXPECT_FALSE(deleted);
  out = f.tree.delete_at_node(*f.tx, f.store, nullptr, f.take(0), vec({2}), deleted, 1);
  EXPECT_TRUE(std::holds_alternative<D::NotFound>(out->v));
  out = f.tree.delete_at_node(*f.tx, f.store, nullptr, f.take(0), vec({1}), deleted, 1);
  // Document 2 still holds the vector, so the entry stays and the leaf does not shrink.
  EXPECT_TRUE(std::holds_alternative<D::DocRemoved>(out->v));
  EXPECT_TRUE(deleted);
  ASSERT_TRUE(f.tree.delete_doc(*f.tx, f.store, vec({1}), 2));
  EXPECT_EQ(f.tree.state().root, std::nullopt);
  // Node ids are not reused: removing the last node leaves the counter as it was, and the next
  // root leaf becomes 1, not 0.
  EXPECT_EQ(f.tree.state().next_node, 1u);
  EXPECT_TRUE(f.store.removed().contains(0));
  // A new root leaf takes the next id.
  f.insert({4}, 3);
  EXPECT_EQ(f.tree.state().root, 1u);
}

TEST(MTreeDelete, UnderflowFollowsTheMinimum) {
  for (std::uint16_t capacity : {2, 3}) {
    TreeFixture f;
    f.use(capacity);
    const SharedVector centre = vec({0});
    f.put(0, test::leaf({{{1}, {1}}, {{2}, {2}}}, &centre, f.tree));
    bool deleted = false;
    auto out = f.tree.delete_at_node(*f.tx, f.store, &centre, f.take(0), vec({1}), deleted, 1);
    ASSERT_TRUE(out);
    // Capacity 2 has a minimum of 1, so one remaining vector is enough and the node goes back with
    // radius 2, the distance of {2} from the centre. Capacity 3 has a minimum of 2 and underflows
    // at the first deletion.
    if (capacity == 2) {
      ASSERT_TRUE(std::holds_alternative<D::CoveringRadius>(out->v));
      EXPECT_EQ(std::get<D::CoveringRadius>(out->v).radius, 2);
      // The first deletion handed the node back, so it can be taken again. After an underflow the
      // outcome owns the node instead.
      out = f.tree.delete_at_node(*f.tx, f.store, &centre, f.take(0), vec({2}), deleted, 2);
    }
    ASSERT_TRUE(std::holds_alternative<D::Underflow>(out->v)) << capacity;
    EXPECT_TRUE(std::get<D::Underflow>(out->v).updated);
    EXPECT_EQ(std::get<D::Underflow>(out->v).node.node.size(), capacity == 2 ? 0u : 1u);
  }
}

TEST(MTreeDelete, VisitsEveryCoveringBallAndOnlyThose) {
  TreeFixture f;
  f.use(4);
  const SharedVector a = vec({0}), b = vec({2}), far = vec({100});
  f.put(1, test::leaf({{{0.5}, {1}}, {{0}, {2}}}, &a, f.tree));
  // Three vectors, so that losing {1} leaves the minimum of 2 and no repair fetches further nodes.
  f.put(2, test::leaf({{{1}, {3}}, {{2}, {4}}, {{2.5}, {7}}}, &b, f.tree));
  f.put(3, test::leaf({{{100}, {5}}, {{101}, {6}}}, &far, f.tree));
  InternalNode in;
  in.entries.emplace_back(a, RoutingEntry{1, 0, 1});
  in.entries.emplace_back(b, RoutingEntry{2, 0, 1});
  in.entries.emplace_back(far, RoutingEntry{3, 0, 1});
  f.put(4, MTreeNode{in});
  f.tree.state().root = 4;
  f.tree.state().next_node = 5;
  f.cycle();
  bool deleted = false;
  // 1 lies in both near balls, in leaf 2 only.
  auto out = f.tree.delete_at_node(*f.tx, f.store, nullptr, f.take(4), vec({1}), deleted, 3);
  ASSERT_TRUE(out);
  EXPECT_TRUE(deleted);
  // 1 is exactly 1 away from both {0} and {2}, so a ball's edge counts as covered. Leaf 1 is read
  // without a match and the search goes on to leaf 2; {100} is 99 away and its leaf stays unread.
  EXPECT_TRUE(f.store.nodes().contains(1));
  EXPECT_TRUE(f.store.nodes().contains(2));
  EXPECT_FALSE(f.store.nodes().contains(3));
  f.cycle();
  // A ball covering nothing: no child is fetched, nothing changes.
  out = f.tree.delete_at_node(*f.tx, f.store, nullptr, f.take(4), vec({50}), deleted, 3);
  ASSERT_TRUE(out);
  EXPECT_TRUE(std::holds_alternative<D::CoveringRadius>(out->v));
  // The root itself is the one node, handed back. 50 is at least 48 away from each centre, far
  // beyond the radii of 1.
  EXPECT_EQ(f.store.nodes().size(), 1u);
  EXPECT_TRUE(f.store.updated().empty());
}

// A root of two leaves at capacity 4: one of `child` vectors around 0,
// the other of `sibling` vectors around 10; the first loses vector 0.
struct RepairFixture : TreeFixture {
  // Needs a sibling of at least 1, since the radius is sibling - 1 in unsigned arithmetic. With 3,
  // the far leaf holds 10, 11 and 12 and has radius 2.
  RepairFixture(std::size_t sibling, const SharedVector* centre = nullptr) {
    use(4);
    const SharedVector a = vec({0}), b = vec({10});
    put(1, test::leaf({{{0}, {1}}, {{1}, {2}}}, &a, tree));
    std::vector<std::pair<std::vector<double>, std::vector<DocId>>> far;
    for (std::size_t i = 0; i < sibling; ++i) far.push_back({{10 + double(i)}, {10 + i}});
    put(2, test::leaf(far, &b, tree));
    InternalNode in;
    // With a centre, the root is treated like an inner node below that object, so its entries need
    // true parent distances: 3 and 13 for a centre of {-3}.
    in.entries.emplace_back(a, RoutingEntry{1, centre ? *tree.calculate_distance(a, *centre) : 0, 1});
    in.entries.emplace_back(b, RoutingEntry{2, centre ? *tree.calculate_distance(b, *centre) : 0, double(sibling - 1)});
    put(3, MTreeNode{in});
    tree.state().root = 3;
    tree.state().next_node = 4;
  }
  // Returns a copy, which stays valid whatever happens to the store afterwards.
  InternalNode root() {
    auto view = store.read_node(*tx, *tree.state().root);
    return std::get<InternalNode>(view->node->node.v);
  }
};

TEST(MTreeRepair, MergesIntoTheSibling) {
  // The child keeps one vector, below the minimum of 2. With the sibling's three that makes 4,
  // which just fits the capacity, so the two merge and no new id is used.
  RepairFixture f(3);
  ASSERT_TRUE(f.tree.delete_doc(*f.tx, f.store, vec({0}), 1));
  // The child went; the root, left with one entry, gave way to the sibling.
  EXPECT_TRUE(f.store.removed().contains(1));
  EXPECT_EQ(f.tree.state().root, 2u);
  auto w = test::walk(f.tree, f.store, *f.tx);
  EXPECT_EQ(w.broken, "");
  EXPECT_EQ(w.pairs.size(), 4u);
  EXPECT_EQ(f.tree.state().next_node, 4u);
}

TEST(MTreeRepair, RedistributesWhenBothDoNotFit) {
  const SharedVector centre = vec({-3});
  // A null centre stands for the real root; the other case shows that repair measures the new
  // entries against the centre it is given.
  for (const SharedVector* c : {static_cast<const SharedVector*>(nullptr), &centre}) {
    RepairFixture f(4, c);
    // delete_at_node is called directly because delete_doc takes no centre.
    Node root = f.take(3);
    bool deleted = false;
    auto out = f.tree.delete_at_node(*f.tx, f.store, c, std::move(root), vec({0}), deleted, 1);
    ASSERT_TRUE(out) << out.error().message();
    ASSERT_TRUE(std::holds_alternative<D::CoveringRadius>(out->v));
    // 1 + 4 vectors exceed the capacity of 4, so they are pooled and split again. The pool keeps
    // the child's id 1, the sibling's node 2 is removed and the second half takes id 4.
    EXPECT_TRUE(f.store.removed().contains(2));
    EXPECT_FALSE(f.store.removed().contains(1));
    EXPECT_EQ(f.tree.state().next_node, 5u);
    const InternalNode in = f.root();
    ASSERT_EQ(in.size(), 2u);
    std::set<NodeId> children;
    for (const auto& [k, e] : in.entries) {
      children.insert(e.child);
      // A split promotes entries with parent distance 0, so repair must fill in the real ones. The
      // farthest pair is {1} and {13}, which lie 4 and 16 from {-3}.
      EXPECT_EQ(e.parent_distance, c ? *f.tree.calculate_distance(k, *c) : 0);
    }
    EXPECT_EQ(children, (std::set<NodeId>{1, 4}));
    auto w = test::walk(f.tree, f.store, *f.tx, true);
    EXPECT_EQ(w.broken, "");
    EXPECT_EQ(w.pairs.size(), 5u);
  }
}

TEST(MTreeRepair, AMovedVectorEqualToTheSiblingsObjectSitsAtZero) {
  TreeFixture f;
  f.use(4);
  const SharedVector a = vec({0}), b = vec({10});
  f.put(1, test::leaf({{{1}, {1}}, {{10}, {2}}}, &a, f.tree));
  // A routing object need not be stored below its own entry: {10} is in leaf 1, not here. It moves
  // over when leaf 1 underflows and merges.
  f.put(2, test::leaf({{{11}, {3}}}, &b, f.tree));
  InternalNode in;
  in.entries.emplace_back(a, RoutingEntry{1, 0, 10});
  in.entries.emplace_back(b, RoutingEntry{2, 0, 1});
  f.put(3, MTreeNode{in});
  f.tree.state().root = 3;
  f.tree.state().next_node = 4;
  ASSERT_TRUE(f.tree.delete_doc(*f.tx, f.store, vec({1}), 1));
  EXPECT_EQ(f.tree.state().root, 2u);
  // In leaf 1 this vector had parent distance 10, measured from {0}. Carrying that value over
  // would be wrong for the new centre.
  EXPECT_EQ(f.leaf_entry(2, {10})->parent_distance, 0);
  EXPECT_EQ(f.leaf_entry(2, {11})->parent_distance, 1);
}

TEST(MTreeRepair, KindsThatDifferAreRefused) {
  TreeFixture f;
  f.use(4);
  f.put(1, test::leaf({{{1}, {1}}}, nullptr, f.tree));
  InternalNode child;
  child.entries.emplace_back(vec({5}), RoutingEntry{9, 0, 0});
  InternalNode parent;
  parent.entries.emplace_back(vec({0}), RoutingEntry{1, 0, 1});
  parent.entries.emplace_back(vec({5}), RoutingEntry{2, 0, 0});
  // The candidate is the child's own entry in the parent. That leaves node 1, a leaf, as the
  // sibling for an internal child, and their entries cannot be pooled.
  const Candidate c{vec({5}), RoutingEntry{2, 0, 0}};
  auto r = f.tree.repair_underflow(*f.tx, f.store, parent, nullptr, c, Node{MTreeNode{child}, 2, {}, 0}, true);
  EXPECT_EQ(error_of(r), "The database encountered unreachable logic: MTreeNode::lead");
}

}  // namespace
}  // namespace engine::idx::mtree
