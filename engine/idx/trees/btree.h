#pragma once
// The persistent B-tree's model: the handle over its state and its nodes
// with their stored form. Keys are byte strings in unsigned bytewise order,
// each with a 64-bit payload; the tree is generic over its key block kind.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/save_points.h"
#include "engine/idx/trees/bkeys.h"
#include "engine/idx/trees/store/tree_store.h"
#include "engine/rev/bstate.h"

namespace engine::idx::trees {

// A new tree: no root, next node id 0, generation 0. Fails with "Minimum
// degree should be >= 2" for a degree below 2.
Result<rev::BState> new_bstate(std::uint32_t minimum_degree);

// One node: a key block, and for an internal node its children in order.
// Stored as a kind byte (1 internal, 2 leaf), the block, then for an
// internal node a u64 child count and the child ids, all little-endian.
template <class BK>
struct BTreeNode {
  BK keys;
  std::optional<std::vector<NodeId>> children;  // present exactly for an internal node

  static BTreeNode leaf(BK keys) { return {std::move(keys), std::nullopt}; }
  static BTreeNode internal(BK keys, std::vector<NodeId> children) { return {std::move(keys), std::move(children)}; }
  bool is_leaf() const { return !children.has_value(); }

  // Bincode for an empty or short value; the block's own error for a bad
  // block (judged before the kind byte); CorruptedIndex
  // "BTreeNode::try_from_val" for another kind byte.
  static Result<BTreeNode> try_from_val(Bytes val);
  Result<Bytes> try_into_val() const;
};

extern template struct BTreeNode<TrieKeys>;
extern template struct BTreeNode<FSTKeys>;

struct BTreeStatistics {
  std::uint64_t keys_count = 0;
  std::uint32_t max_depth = 0;
  std::uint32_t nodes_count = 0;
  std::uint64_t total_size = 0;
  friend bool operator==(const BTreeStatistics&, const BTreeStatistics&) = default;
};

// The handle one index operation works through; it holds no nodes. Every
// operation returns the first error it meets and undoes nothing. A node
// whose child list is shorter than its keys need, or a walk deeper than any
// tree can be, ends it with CorruptedIndex.
// Far deeper than a tree of minimum degree 2 holding 2^64 keys.
inline constexpr std::size_t kMaxScanDepth = 128;

template <class BK>
class BTree {
 public:
  using Node = BTreeNode<BK>;
  using Store = TreeStore<Node>;

  explicit BTree(rev::BState state) : state_(state), full_size_(full_size_of(state.min_degree)) {}

  const rev::BState& state() const { return state_.get(); }
  // The state, to change; kept once a save point.
  rev::BState& edit_state() { return state_.edit(); }
  // Save points of the state (see base/save_points.h).
  void point(base::PointOp op) { state_.point(op); }
  // The most keys a node may hold: 2d - 1.
  std::uint32_t full_size() const { return full_size_; }

  // The key's payload, through a read store.
  Result<std::optional<Payload>> search(kvs::Transaction& tx, Store& store, std::string_view key) const;
  // The same through a write store; every node is handed back unchanged.
  Result<std::optional<Payload>> search_mut(kvs::Transaction& tx, Store& store, std::string_view key) const;
  // Adds the key, or gives a present key the new payload, splitting every
  // full node on the way down.
  Result<void> insert(kvs::Transaction& tx, Store& store, std::string key, Payload payload);
  // Removes the key and returns its payload, rebalancing on the way down.
  Result<std::optional<Payload>> delete_key(kvs::Transaction& tx, Store& store, std::string key);
  // Keys, levels, nodes and stored bytes, through a read store.
  Result<BTreeStatistics> statistics(kvs::Transaction& tx, Store& store) const;
  // Every entry whose key lies in [lo, hi] (no hi: to the end), in key
  // order, through a store of either mode: `f(key, payload)` returns false
  // to stop. The key is valid during the call only. One node per level is
  // held at a time.
  template <class F>
  Result<void> scan(kvs::Transaction& tx, Store& store, std::string_view lo, std::optional<std::string_view> hi,
                    F&& f) const;

  // Folds `other` into `self` and adds the key: CorruptedIndex
  // "BTree::append(1)" for an internal `self` and a leaf `other`, "(2)" for
  // the reverse.
  static Result<std::optional<Payload>> append(Node& self, std::string key, Payload payload, Node other);

  struct Descend {
    bool parent_changed = false;
    bool report_payload = false;
    std::string key;
    NodeId next = 0;
  };
  // Merges the children at `left_index` and the one after it around the
  // parent's key between them.
  Result<Descend> merge_nodes(Store& store, BK& keys, std::vector<NodeId>& children, std::size_t left_index,
                              std::string key, bool report_payload, StoredNode<Node> left, StoredNode<Node> right);

 private:
  struct Split;
  Result<NodeId> new_node_id();
  Result<Split> split_child(Store& store, StoredNode<Node> parent, std::size_t i, StoredNode<Node> child);
  Result<void> insert_non_full(kvs::Transaction& tx, Store& store, NodeId id, std::string key, Payload payload);
  Result<Descend> delete_at_internal(kvs::Transaction& tx, Store& store, Node& node, std::string key);
  Result<Descend> delete_descend(kvs::Transaction& tx, Store& store, Node& node, std::string key, bool report);
  Result<KeyEntry> find_extreme(kvs::Transaction& tx, Store& store, StoredNode<Node> node, bool highest);
  Result<void> delete_adjust_successor(Store& store, Node& parent, std::size_t i, StoredNode<Node> child,
                                       StoredNode<Node> right);
  Result<void> delete_adjust_predecessor(Store& store, Node& parent, std::size_t i, StoredNode<Node> left,
                                         StoredNode<Node> child);


  // A stored degree below 1 gives 0 and one past 2^31 is cut to the
  // largest count, so no state makes the size wrap.
  static std::uint32_t full_size_of(std::uint32_t d) {
    if (d == 0) return 0;
    const std::uint64_t n = 2 * std::uint64_t(d) - 1;
    return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
  }

  base::SavePointedValue<rev::BState> state_;
  std::uint32_t full_size_;
};

template <class BK>
template <class F>
Result<void> BTree<BK>::scan(kvs::Transaction& tx, Store& store, std::string_view lo,
                             std::optional<std::string_view> hi, F&& f) const {
  if (!state_.get().root || (hi && *hi < lo)) return {};
  // A node, and the position of the next of its keys to visit: the child
  // before that key has been walked already.
  struct Frame {
    typename Store::View view;
    std::size_t next = 0;
  };
  std::vector<Frame> path;
  // Down to the leftmost leaf that may hold keys from `lo` on.
  auto descend = [&](NodeId id) -> Result<void> {
    for (;;) {
      if (path.size() == kMaxScanDepth) return fail(err::CorruptedIndex("BTree::scan: deeper than any tree"));
      typename Store::View v = TRY(store.read_node(tx, id));
      const Node& n = v.node->node;
      const std::size_t i = n.keys.child_index(lo);
      if (n.children && n.children->size() < std::size_t(n.keys.len()) + 1)
        return fail(err::CorruptedIndex("BTree::scan: fewer children than keys need"));
      const bool leaf = n.is_leaf();
      const NodeId child = leaf ? 0 : (*n.children)[i];
      path.push_back(Frame{std::move(v), i});
      if (leaf) return {};
      id = child;
    }
  };
  TRY(descend(*state_.get().root));
  while (!path.empty()) {
    Frame& top = path.back();
    const Node& n = top.view.node->node;
    if (top.next >= n.keys.len()) {
      path.pop_back();
      continue;
    }
    const std::size_t i = top.next++;
    const auto [key, payload] = n.keys.entry_at(i);
    if (hi && key > *hi) return {};
    if (!f(key, payload)) return {};
    if (!n.is_leaf()) TRY(descend((*n.children)[i + 1]));
  }
  return {};
}

extern template class BTree<TrieKeys>;
extern template class BTree<FSTKeys>;

// Term ids by term text in the terms tree of a full-text index.
struct TermsLookup {
  static Result<std::optional<Payload>> resolve(kvs::Transaction& tx, const BTree<FSTKeys>& tree,
                                                TreeStore<BTreeNode<FSTKeys>>& store, std::string_view term) {
    return tree.search(tx, store, std::string(term));
  }
};

}  // namespace engine::idx::trees
