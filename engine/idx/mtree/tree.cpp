/*
 * Keeps an M-tree of vectors: each routing entry describes a ball, centre and covering radius,
 * that must hold all vectors below its child. Inserting and deleting descend recursively and
 * report upwards through outcome values, from which the parent corrects a radius, takes in two
 * promoted entries or repairs a child that became too small. Nodes taken with get_node_mut end in
 * set_node or remove_node unless an error cuts the call short. The root id and the next node id
 * live in state_. A radius may be too wide, which costs reads, but one too small would hide
 * vectors.
 */
#include "engine/idx/mtree/tree.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <queue>
#include <string>

#include "base/stack.h"
#include "engine/idx/vector/distance.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::idx::mtree {

namespace {

// The total order of doubles as an integer key.
std::int64_t total_order_key(double d) {
  auto b = std::bit_cast<std::int64_t>(d);
  // Negative doubles order backwards as integers, so their bits below the sign are flipped: -0.0
  // becomes -1 and sorts just before 0.0, which stays 0. Unlike <, this also gives NaN a fixed
  // place.
  return b < 0 ? b ^ std::numeric_limits<std::int64_t>::max() : b;
}

// Runs one more level of recursion through base::stack::deep. Two results are nested: an empty
// outer one becomes the depth error, otherwise the inner Result is passed on as it is, error or
// not.
template <class F>
auto deeper(F&& f) -> std::invoke_result_t<F&> {
  auto r = base::stack::deep(f);
  if (!r) return fail(err::ComputationDepthExceeded());
  return std::move(*r);
}

Error unreachable_at(int line, const char* what) {
  return err::Unreachable("engine/idx/trees/mtree:" + std::to_string(line) + ": " + what);
}

// What differs between node kinds when a split places an entry: a vector reaches just as far as
// its own distance, a child ball reaches that distance widened by its radius.
template <class N>
struct Kind;
template <>
struct Kind<LeafNode> {
  static constexpr int line = 1312;
  static constexpr const char* what = "NodeVectors/LeafNode::extract_node)";
  static double reach(const MTree&, double d, const LeafEntry&) { return d; }
  static void place(LeafEntry& e, double d) { e.parent_distance = d; }
};
template <>
struct Kind<InternalNode> {
  static constexpr int line = 1347;
  static constexpr const char* what = "NodeVectors/InternalNode::extract_node";
  static double reach(const MTree& t, double d, const RoutingEntry& e) { return t.reach(d, e.covering_radius); }
  static void place(RoutingEntry& e, double d) { e.parent_distance = d; }
};

// One half of a split: the entries at `members`, taken out of `from`,
// each given its distance to the half's promoted object.
template <class N>
Result<std::pair<N, double>> extract_node(const MTree& tree, std::vector<std::optional<typename decltype(N::entries)::value_type>>& from,
                                          const std::vector<double>& distances, const std::vector<std::size_t>& members) {
  N half;
  half.entries.reserve(members.size());
  double radius = 0;
  for (std::size_t at : members) {
    // Slots are emptied as they are taken, so an index listed twice, in one half or across both,
    // fails here and does not yield a moved-from entry.
    if (!from[at]) return fail(unreachable_at(Kind<N>::line, Kind<N>::what));
    auto entry = std::move(*from[at]);
    from[at].reset();
    const double d = distances[at];
    Kind<N>::place(entry.second, d);
    const double reach = Kind<N>::reach(tree, d, entry.second);
    if (reach > radius) radius = reach;
    half.entries.push_back(std::move(entry));
  }
  return std::pair<N, double>{std::move(half), radius};
}

}  // namespace

Result<void> check_capacity(std::uint16_t capacity) {
  // A split gives its parent two routing entries, and a new root starts with two; a capacity of 1
  // could not hold them.
  if (capacity < 2) return fail(err::Deprecated(std::string("Capacity should be >= 2")));
  return {};
}

// minimum_ is half the capacity rounded up: 4 gives 2, 5 gives 3. Splitting capacity + 1 entries
// leaves both halves at or above it (5 into 2 and 3, 6 into 3 and 3). angular_ looks at the member
// distance_, as the parameter has been moved from, so distance_ must be declared before it.
MTree::MTree(rev::MState state, sql::Distance distance)
    : state_(state),
      distance_(std::move(distance)),
      minimum_(static_cast<std::uint16_t>((static_cast<std::uint32_t>(state.node_capacity) + 1) / 2)),
      angular_(std::holds_alternative<sql::Distance::Cosine>(distance_.v) ||
               std::holds_alternative<sql::Distance::Pearson>(distance_.v)) {}

// Upper bound on how far a ball of `radius`, centred `distance` away, extends. Plain addition
// relies on the triangle inequality, which cosine-like distances break, so those are read as 1 -
// cos and added as angles. Distance 0.5 and radius 0.5 are 60 degrees each; 120 degrees give 1.5,
// where plain addition would give 1.0 and miss members.
double MTree::reach(double distance, double radius) const {
  if (!angular_) return distance + radius;
  auto angle = [](double d) { return 2 * std::asin(std::sqrt(std::clamp(d / 2, 0.0, 1.0))); };
  const double theta = angle(distance) + angle(radius);
  // From a half turn on the ball may reach the opposite direction, whose distance is 2, the
  // largest. The negated test sends NaN here as well.
  if (!(theta < std::numbers::pi)) return 2;
  const double s = std::sin(theta / 2);
  // Rounding, of this and of the measures themselves (F32 ones work in
  // f32), must not pull the ball in past a member.
  return 2 * s * s * (1 + 1e-9) + 5e-7;
}

// Lower bound on the distance from a point to any member of a ball whose centre is `distance`
// away, the counterpart of reach. In the angular case, distance 1.5 and radius 0.5 are 120 and 60
// degrees; the remaining 60 give 0.5, less the margin.
double MTree::nearest(double distance, double radius) const {
  // The margins keep rounding (F32 measures work in f32, and sums of many
  // elements drift) from cutting off a member; they cost a few more reads.
  if (!angular_) return std::max(distance - radius - 1e-5 * (distance + radius), 0.0);
  auto angle = [](double d) { return 2 * std::asin(std::sqrt(std::clamp(d / 2, 0.0, 1.0))); };
  const double theta = angle(distance) - angle(radius);
  // The point lies inside the ball, so a member may be right at it.
  if (!(theta > 0)) return 0;
  const double s = std::sin(theta / 2);
  return std::max(2 * s * s * (1 - 1e-5) - 5e-7, 0.0);
}

// The counter only goes up here, so the id of a removed node is not given out again.
NodeId MTree::allocate() { return state_.next_node++; }

Result<double> MTree::calculate_distance(const SharedVector& a, const SharedVector& b) const {
  // Equal vectors are exactly 0 apart without measuring, so rounding cannot push a vector out of a
  // ball centred on it. Other results must be finite, which keeps NaN out of the radius
  // comparisons.
  if (a == b) return 0.0;
  const double d = vector::calculate(distance_, a.vector(), b.vector());
  if (!std::isfinite(d)) return fail(err::InvalidVectorDistance(vector::payload(a), vector::payload(b), d));
  return d;
}

// Radius a parent needs for this node, built from stored values without measuring: an entry at
// parent distance 3 with radius 2 needs 5 under a plain measure. It is only right if
// parent_distance is set for the node's present centre.
double MTree::internal_covering_radius(const InternalNode& node) const {
  double r = 0;
  for (const auto& [k, e] : node.entries) {
    const double reach = this->reach(e.parent_distance, e.covering_radius);
    if (reach > r) r = reach;
  }
  return r;
}

// Picks the child whose routing object is nearest, whether or not its ball already holds the
// object; the ball is widened on the way back. The first of equally near entries wins, and a node
// without entries is an error.
Result<Closest> MTree::find_closest(const InternalNode& node, const SharedVector& object) const {
  std::optional<std::size_t> chosen;
  double best = std::numeric_limits<double>::max();
  for (std::size_t i = 0; i < node.entries.size(); ++i) {
    const double d = TRY(calculate_distance(node.entries[i].first, object));
    if (d < best) {
      best = d;
      chosen = i;
    }
  }
  if (!chosen) return fail(unreachable_at(555, "MTree::find_closest"));
  return Closest{*chosen, node.entries[*chosen].first, node.entries[*chosen].second};
}

// Measures each vector against the centre and does not use the stored parent distances. A root
// leaf has no centre and reports 0.
Result<double> MTree::leaf_covering_radius(const LeafNode& leaf, const SharedVector* centre) const {
  double r = 0;
  if (centre == nullptr) return r;
  for (const auto& [k, e] : leaf.entries) {
    const double d = TRY(calculate_distance(*centre, k));
    if (d > r) r = d;
  }
  return r;
}

// Works in three stages: look for a leaf that already has the vector and add the document there;
// otherwise start a tree if there is none; otherwise descend from the root to the nearest leaf.
// The first stage keeps a vector from being stored in two leaves.
Result<void> MTree::insert(kvs::Transaction& tx, Store& store, const SharedVector& v, DocId doc) {
  if (state_.root) {
    // Balls overlap, so an equal vector may sit below any ball holding it;
    // nodes are only read here, and only the leaf that holds it is taken.
    std::priority_queue<NodeId> queue;
    queue.push(*state_.root);
    while (!queue.empty()) {
      const NodeId id = queue.top();
      queue.pop();
      auto view = TRY(store.read_node(tx, id));
      if (const auto* in = std::get_if<InternalNode>(&view.node->node.v)) {
        for (const auto& [k, e] : in->entries)
          if (TRY(calculate_distance(k, v)) <= e.covering_radius) queue.push(e.child);
        continue;
      }
      const auto& leaf = std::get<LeafNode>(view.node->node.v);
      // LeafNode::find is not const, so the read-only view is scanned here.
      const bool held = std::any_of(leaf.entries.begin(), leaf.entries.end(), [&](const auto& e) { return e.first == v; });
      if (!held) continue;
      // `leaf` refers into the view and must not be used from here on; the node is fetched again
      // for writing.
      view = {};
      Node n = TRY(store.get_node_mut(tx, id));
      std::get<LeafNode>(n.node.v).find(v)->docs.add(doc);
      return store.set_node(std::move(n), true);
    }
  }
  if (!state_.root) {
    LeafNode leaf;
    LeafEntry e;
    e.docs.add(doc);
    leaf.entries.emplace_back(v, std::move(e));
    const NodeId id = allocate();
    Node n = TRY(store.new_node(id, MTreeNode{std::move(leaf)}));
    TRY(store.set_node(std::move(n), true));
    // The root id is set last, so a failed store call leaves state_.root as it was.
    state_.root = id;
    return {};
  }
  Node root = TRY(store.get_node_mut(tx, *state_.root));
  InsertOutcome out = TRY(insert_at_node(tx, store, std::move(root), nullptr, v, doc));
  // Only a split of the root makes the tree taller. The first promoted entry points to the old
  // root's id, which the split kept for one half. The other outcomes need nothing, as no entry
  // above the root holds a radius.
  if (auto* p = std::get_if<InsertOutcome::Promoted>(&out.v)) {
    InternalNode in;
    in.entries.emplace_back(std::move(p->first), p->first_entry);
    in.entries.emplace_back(std::move(p->second), p->second_entry);
    const NodeId id = allocate();
    Node n = TRY(store.new_node(id, MTreeNode{std::move(in)}));
    TRY(store.set_node(std::move(n), true));
    state_.root = id;
  }
  return {};
}

// Descends to one leaf and stores each node on the way back. `parent` is the routing object above
// this node, null at the root. The outcome tells the caller whether nothing about the ball
// changed, what radius the node now needs, or which two entries replace its own.
Result<InsertOutcome> MTree::insert_at_node(kvs::Transaction& tx, Store& store, Node node, const SharedVector* parent,
                                            const SharedVector& object, DocId doc) {
  using O = InsertOutcome;
  if (auto* leaf = std::get_if<LeafNode>(&node.node.v)) {
    if (LeafEntry* e = leaf->find(object)) {
      e->docs.add(doc);
      TRY(store.set_node(std::move(node), true));
      return O{O::DocAppended{}};
    }
    LeafEntry e;
    e.parent_distance = parent ? TRY(calculate_distance(*parent, object)) : 0.0;
    e.docs.add(doc);
    leaf->entries.emplace_back(object, std::move(e));
    // The entry is added before the test, so a split gets capacity + 1 entries: with capacity 4,
    // the fifth vector splits the leaf into 2 and 3.
    if (leaf->size() > state_.node_capacity) {
      LeafNode full = std::move(*leaf);
      return O{TRY(split_leaf(store, node.id, std::move(node.key), std::move(full)))};
    }
    const double r = TRY(leaf_covering_radius(*leaf, parent));
    TRY(store.set_node(std::move(node), true));
    return O{O::RadiusUpdate{r}};
  }
  auto& in = std::get<InternalNode>(node.node.v);
  Closest c = TRY(find_closest(in, object));
  Node child = TRY(store.get_node_mut(tx, c.entry.child));
  // `child` is moved into the call, so the lambda can run only once.
  O out = TRY(deeper([&] { return insert_at_node(tx, store, std::move(child), &c.object, object, doc); }));
  if (std::holds_alternative<O::DocAppended>(out.v)) {
    TRY(store.set_node(std::move(node), false));
    return out;
  }
  if (const auto* ru = std::get_if<O::RadiusUpdate>(&out.v)) {
    // Radii only grow while inserting.
    const bool grew = ru->radius > c.entry.covering_radius;
    if (grew) in.entries[c.at].second.covering_radius = ru->radius;
    // Returned even if nothing grew; the caller compares it with the radius it holds.
    const double r = internal_covering_radius(in);
    TRY(store.set_node(std::move(node), grew));
    return O{O::RadiusUpdate{r}};
  }
  auto& p = std::get<O::Promoted>(out.v);
  // The index is still good because the recursion changed only the child. The old entry has to go,
  // since its id now belongs to the first promoted half.
  in.entries.erase(in.entries.begin() + static_cast<std::ptrdiff_t>(c.at));
  // Equal routing objects stay side by side, so both promoted ones count.
  if (in.size() + 2 > state_.node_capacity) {
    // Parent distances can stay unset here: the split measures each entry against its new centre.
    in.entries.emplace_back(std::move(p.first), p.first_entry);
    in.entries.emplace_back(std::move(p.second), p.second_entry);
    InternalNode full = std::move(in);
    return O{TRY(split_internal(store, node.id, std::move(node.key), std::move(full)))};
  }
  // A split does not know the centre above it and leaves these at 0. They must be set before the
  // radius is computed below, and before the vectors are moved away.
  p.first_entry.parent_distance = parent ? TRY(calculate_distance(p.first, *parent)) : 0.0;
  p.second_entry.parent_distance = parent ? TRY(calculate_distance(p.second, *parent)) : 0.0;
  in.entries.emplace_back(std::move(p.first), p.first_entry);
  in.entries.emplace_back(std::move(p.second), p.second_entry);
  const double r = internal_covering_radius(in);
  TRY(store.set_node(std::move(node), true));
  return O{O::RadiusUpdate{r}};
}

// Promotes the two objects farthest apart, trying each pair, so the cost grows with the square of
// n. Ties keep the earliest pair, and if all distances are 0 the first two objects are taken.
Result<Promotion> MTree::compute_distances_and_promoted_objects(const std::vector<SharedVector>& objects) const {
  const std::size_t n = objects.size();
  if (n < 2) return fail(unreachable_at(705, "MTree::compute_distances_and_promoted_objects"));
  Promotion p{{}, 0, 1};
  double largest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const double d = TRY(calculate_distance(objects[i], objects[j]));
      if (d > largest) {
        largest = d;
        p.first = i;
        p.second = j;
      }
    }
  }
  // Each pair again in list order, as first measured: the same value.
  auto row = [&](std::size_t to) -> Result<std::vector<double>> {
    std::vector<double> out(n, 0.0);
    for (std::size_t k = 0; k < n; ++k)
      if (k != to) out[k] = TRY(calculate_distance(objects[std::min(k, to)], objects[std::max(k, to)]));
    return out;
  };
  p.distances.to_first = TRY(row(p.first));
  p.distances.to_second = TRY(row(p.second));
  return p;
}

// Sorts the entries by distance to the first promoted object and cuts the list in the middle.
// Points 0, 1, 5 and 6 on a line promote 0 and 6; the distances to 0 are 0, 1, 5, 6, so the halves
// are {0, 1} and {5, 6}, each with radius 1.
template <class N>
Result<InsertOutcome::Promoted> MTree::split(Store& store, NodeId id, Bytes key, N node) {
  const std::size_t n = node.entries.size();
  std::vector<SharedVector> objects;
  objects.reserve(n);
  for (const auto& e : node.entries) objects.push_back(e.first);
  Promotion p = TRY(compute_distances_and_promoted_objects(objects));
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  const auto& to_first = p.distances.to_first;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return total_order_key(to_first[a]) < total_order_key(to_first[b]);
  });
  // The second half gets the odd entry. A promoted object need not lie in its own half: with four
  // objects all equally far apart, 0 and 1 are promoted and both sort into the first. The radii
  // are measured per half, so the balls still hold their members.
  const std::vector<std::size_t> first_list(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n / 2));
  const std::vector<std::size_t> second_list(order.begin() + static_cast<std::ptrdiff_t>(n / 2), order.end());
  std::vector<std::optional<typename decltype(N::entries)::value_type>> from;
  from.reserve(n);
  for (auto& e : node.entries) from.emplace_back(std::move(e));
  auto [first_half, first_radius] = TRY(extract_node<N>(*this, from, p.distances.to_first, first_list));
  auto [second_half, second_radius] = TRY(extract_node<N>(*this, from, p.distances.to_second, second_list));
  const NodeId new_id = allocate();
  // The first half stays under the old id and key, and only the second is a new node.
  TRY(store.set_node(Node{MTreeNode{std::move(first_half)}, id, std::move(key), 0}, true));
  Node second = TRY(store.new_node(new_id, MTreeNode{std::move(second_half)}));
  TRY(store.set_node(std::move(second), true));
  return InsertOutcome::Promoted{objects[p.first], RoutingEntry{id, 0, first_radius}, objects[p.second],
                                 RoutingEntry{new_id, 0, second_radius}};
}

Result<InsertOutcome::Promoted> MTree::split_leaf(Store& store, NodeId id, Bytes key, LeafNode node) {
  return split(store, id, std::move(key), std::move(node));
}

Result<InsertOutcome::Promoted> MTree::split_internal(Store& store, NodeId id, Bytes key, InternalNode node) {
  return split(store, id, std::move(key), std::move(node));
}

// Removes one document from a vector and lets the tree shrink at the top. Outcomes other than
// Underflow need no work, as the root has been stored by then; an underflowing root comes back
// unstored and is settled here.
Result<void> MTree::delete_doc(kvs::Transaction& tx, Store& store, const SharedVector& v, DocId doc) {
  if (!state_.root) return {};
  Node root = TRY(store.get_node_mut(tx, *state_.root));
  bool deleted = false;
  DeleteOutcome out = TRY(delete_at_node(tx, store, nullptr, std::move(root), v, deleted, doc));
  auto* u = std::get_if<DeleteOutcome::Underflow>(&out.v);
  if (u == nullptr) return {};
  Node& n = u->node;
  // A root with one child only adds a level, so the child takes its place; with no child left the
  // tree becomes empty.
  if (const auto* in = std::get_if<InternalNode>(&n.node.v); in && in->size() <= 1) {
    std::optional<NodeId> next;
    if (in->size() == 1) next = in->entries.front().second.child;
    TRY(store.remove_node(n.id, std::move(n.key)));
    state_.root = next;
    return {};
  }
  if (n.node.is_leaf() && n.node.size() == 0) {
    TRY(store.remove_node(n.id, std::move(n.key)));
    state_.root.reset();
    return {};
  }
  // The root may stay below the minimum, having no sibling to join with.
  return store.set_node(std::move(n), u->updated);
}

// Follows each child whose ball may hold the object, since balls overlap. On Underflow the node is
// handed back without being stored, and the caller must store, join or remove it; with the other
// outcomes it has already been stored.
Result<DeleteOutcome> MTree::delete_at_node(kvs::Transaction& tx, Store& store, const SharedVector* centre, Node node,
                                            const SharedVector& object, bool& deleted, DocId doc) {
  using O = DeleteOutcome;
  if (auto* leaf = std::get_if<LeafNode>(&node.node.v)) {
    LeafEntry* e = leaf->find(object);
    if (e == nullptr) {
      TRY(store.set_node(std::move(node), false));
      return O{O::NotFound{}};
    }
    const bool removed = e->docs.remove(doc);
    if (removed) deleted = true;
    // A vector stays as long as it has documents. The same path serves a vector that does not
    // carry this document; in both cases the set of vectors, and so the radius, is unchanged.
    if (!removed || !e->docs.empty()) {
      TRY(store.set_node(std::move(node), true));
      return O{O::DocRemoved{}};
    }
    leaf->remove(object);
    if (leaf->size() < minimum_) return O{O::Underflow{std::move(node), true}};
    const double r = TRY(leaf_covering_radius(*leaf, centre));
    TRY(store.set_node(std::move(node), true));
    return O{O::CoveringRadius{r}};
  }
  auto& in = std::get<InternalNode>(node.node.v);
  // Collected before the descent, because the loop below changes in.entries.
  std::vector<Candidate> candidates;
  for (const auto& [k, e] : in.entries)
    if (TRY(calculate_distance(k, object)) <= e.covering_radius) candidates.push_back(Candidate{k, e});
  bool modified = false;
  for (const Candidate& c : candidates) {
    Node child = TRY(store.get_node_mut(tx, c.entry.child));
    O out = TRY(deeper([&] { return delete_at_node(tx, store, &c.object, std::move(child), object, deleted, doc); }));
    if (const auto* cr = std::get_if<O::CoveringRadius>(&out.v)) {
      // Only a larger radius is taken over, for instance after a repair further down; a smaller
      // one leaves the ball wider than needed, which is still correct.
      if (cr->radius > c.entry.covering_radius) {
        if (RoutingEntry* held = in.by_child(c.entry.child)) {
          *held = RoutingEntry{c.entry.child, c.entry.parent_distance, cr->radius};
          modified = true;
        }
      }
    } else if (auto* u = std::get_if<O::Underflow>(&out.v)) {
      if (TRY(repair_underflow(tx, store, in, centre, c, std::move(u->node), u->updated))) {
        modified = true;
        // The repair changed the entry list, so the remaining candidates may name children that
        // are gone.
        break;
      }
    }
  }
  if (in.size() < minimum_) return O{O::Underflow{std::move(node), modified}};
  const double r = internal_covering_radius(in);
  TRY(store.set_node(std::move(node), modified));
  return O{O::CoveringRadius{r}};
}

// Settles a child with too few entries: joins it to the nearest sibling if both fit in one node,
// otherwise pools the two and splits them again. With capacity 4, sizes 1 and 3 join, while 1 and
// 4 become 2 and 3. Returns true if the parent's entries changed. `centre` is the parent's own
// routing object, null at the root.
Result<bool> MTree::repair_underflow(kvs::Transaction& tx, Store& store, InternalNode& parent,
                                     const SharedVector* centre, const Candidate& candidate, Node child, bool updated) {
  std::optional<std::size_t> nearest;
  double best = 0;
  for (std::size_t i = 0; i < parent.entries.size(); ++i) {
    const auto& [k, e] = parent.entries[i];
    // Compared by id and not by object, because two children may have equal routing objects.
    if (e.child == child.id) continue;
    const double d = TRY(calculate_distance(candidate.object, k));
    if (!nearest || d < best) {
      nearest = i;
      best = d;
    }
  }
  if (!nearest) {
    // An empty child would stay behind for good, and keep its parent from
    // ever emptying: it goes, and the parent may underflow in turn.
    if (child.node.size() == 0) {
      parent.remove_child(child.id);
      TRY(store.remove_node(child.id, std::move(child.key)));
      return true;
    }
    TRY(store.set_node(std::move(child), updated));
    // The parent's entries are untouched, so the caller may go on with its candidates.
    return false;
  }
  // Copies, because removing entries from the parent below shifts or destroys the originals.
  const SharedVector sibling_object = parent.entries[*nearest].first;
  const RoutingEntry sibling_entry = parent.entries[*nearest].second;
  Node sibling = TRY(store.get_node_mut(tx, sibling_entry.child));
  if (child.node.size() + sibling.node.size() <= state_.node_capacity) {
    parent.remove_child(child.id);
    if (sibling.node.is_leaf() && !child.node.is_leaf()) return fail(err::Unreachable(std::string("MTreeNode::lead")));
    if (!sibling.node.is_leaf() && child.node.is_leaf())
      return fail(err::Unreachable(std::string("MTreeNode::internal")));
    double radius = 0;
    if (auto* into = std::get_if<LeafNode>(&sibling.node.v)) {
      for (auto& [k, e] : std::get<LeafNode>(child.node.v).entries) {
        const double d = TRY(calculate_distance(k, sibling_object));
        if (LeafEntry* held = into->find(k)) {
          for (DocId x : e.docs.values()) held->docs.add(x);
        } else {
          // The vector now hangs under the sibling's object, so its stored distance must be to
          // that object.
          e.parent_distance = d;
          into->entries.emplace_back(k, std::move(e));
        }
      }
      // No measuring needed: the sibling's own entries already hold distances to this same object,
      // and the new ones were just set.
      for (const auto& [k, e] : into->entries)
        if (e.parent_distance > radius) radius = e.parent_distance;
    } else {
      auto& to = std::get<InternalNode>(sibling.node.v);
      for (auto& [k, e] : std::get<InternalNode>(child.node.v).entries) {
        e.parent_distance = TRY(calculate_distance(k, sibling_object));
        to.entries.emplace_back(k, e);
      }
      radius = internal_covering_radius(to);
    }
    // The sibling keeps its object, so its distance to the centre above stays valid and only the
    // radius changes.
    if (RoutingEntry* held = parent.by_child(sibling.id))
      *held = RoutingEntry{sibling.id, sibling_entry.parent_distance, radius};
    TRY(store.remove_node(child.id, std::move(child.key)));
    TRY(store.set_node(std::move(sibling), true));
    return true;
  }
  // Both entries leave the parent, and the two promoted ones take their place, so its size stays
  // the same.
  parent.remove_child(child.id);
  parent.remove_child(sibling.id);
  const NodeId sibling_id = sibling.id;
  Bytes sibling_key = std::move(sibling.key);
  // The pooled entries have distances to two different centres, which does no harm, as the split
  // sets each of them anew.
  TRY(MTreeNode::merge(child.node, std::move(sibling.node)));
  auto resplit = [&]() -> Result<InsertOutcome::Promoted> {
    if (auto* leaf = std::get_if<LeafNode>(&child.node.v))
      return split_leaf(store, child.id, std::move(child.key), std::move(*leaf));
    return split_internal(store, child.id, std::move(child.key), std::move(std::get<InternalNode>(child.node.v)));
  };
  InsertOutcome::Promoted p = TRY(resplit());
  // As after a split while inserting, the distance to the centre above is filled in here.
  p.first_entry.parent_distance = centre ? TRY(calculate_distance(p.first, *centre)) : 0.0;
  p.second_entry.parent_distance = centre ? TRY(calculate_distance(p.second, *centre)) : 0.0;
  parent.entries.emplace_back(std::move(p.first), p.first_entry);
  parent.entries.emplace_back(std::move(p.second), p.second_entry);
  // The first half took the child's id and the second a new one, so the sibling's id has no entry
  // left and its node goes.
  TRY(store.remove_node(sibling_id, std::move(sibling_key)));
  return true;
}

}  // namespace engine::idx::mtree
