#pragma once
// The persistent B-tree's model: the handle over its state and its nodes
// with their stored form. Keys are byte strings in unsigned bytewise order,
// each with a 64-bit payload; the tree is generic over its key block kind.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/idx/trees/bkeys.h"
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

// The handle one index operation works through; it holds no nodes.
template <class BK>
class BTree {
 public:
  explicit BTree(rev::BState state) : state_(state), full_size_(full_size_of(state.min_degree)) {}

  const rev::BState& state() const { return state_; }
  rev::BState& state() { return state_; }
  // The most keys a node may hold: 2d - 1.
  std::uint32_t full_size() const { return full_size_; }

 private:
  // A stored degree below 1 gives 0 and one past 2^31 is cut to the
  // largest count, so no state makes the size wrap.
  static std::uint32_t full_size_of(std::uint32_t d) {
    if (d == 0) return 0;
    const std::uint64_t n = 2 * std::uint64_t(d) - 1;
    return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
  }

  rev::BState state_;
  std::uint32_t full_size_;
};

}  // namespace engine::idx::trees
