#pragma once
// The nodes of an M-tree and their stored form. A leaf holds each vector
// once, with the documents that carry it; an internal node holds one entry
// per child, and two children may share an equal routing object: both stay,
// side by side, so that neither subtree is lost.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "base/roaring/bitmap64.h"
#include "engine/idx/trees/bkeys.h"
#include "engine/idx/vector/vector.h"

namespace engine::idx::mtree {

using vector::SharedVector;
using trees::Bytes;
using trees::NodeId;
using DocId = std::uint64_t;

struct LeafEntry {
  double parent_distance = 0;
  base::roaring::Bitmap64 docs;
};

struct RoutingEntry {
  NodeId child = 0;
  double parent_distance = 0;
  double covering_radius = 0;
  friend bool operator==(const RoutingEntry&, const RoutingEntry&) = default;
};

// Entries in no defined order; lookups compare the stored hashes first.
struct LeafNode {
  std::vector<std::pair<SharedVector, LeafEntry>> entries;

  std::size_t size() const { return entries.size(); }
  LeafEntry* find(const SharedVector& v);
  // Inserts or replaces; the previous entry when there was one.
  std::optional<LeafEntry> insert(SharedVector v, LeafEntry e);
  std::optional<LeafEntry> remove(const SharedVector& v);
};

struct InternalNode {
  std::vector<std::pair<SharedVector, RoutingEntry>> entries;

  std::size_t size() const { return entries.size(); }
  // Children are unique within a node, so an entry is found by its child.
  RoutingEntry* by_child(NodeId child);
  const RoutingEntry* by_child(NodeId child) const { return const_cast<InternalNode*>(this)->by_child(child); }
  bool remove_child(NodeId child);
};

struct MTreeNode {
  std::variant<InternalNode, LeafNode> v;

  bool is_leaf() const { return std::holds_alternative<LeafNode>(v); }
  std::size_t size() const;

  // Type byte (1 leaf, 2 internal), u64 count, then per entry the key
  // vector (u32 element type, u64 length, the elements) and the entry
  // value, all little-endian. Fails with CorruptedIndex for another type
  // byte, and with the serialisation error for short input, a bad element
  // type, a bad document set or counts beyond the bytes left, before any
  // large allocation. A leaf meeting a vector again keeps the later entry.
  static Result<MTreeNode> try_from_val(Bytes val);
  Result<Bytes> try_into_val() const;

  // Moves every entry of `from` into `into`: a leaf vector already present
  // gains the documents, keeping its parent distance; routing entries are
  // added as they are. Different kinds fail with "MTreeNode::merge".
  static Result<void> merge(MTreeNode& into, MTreeNode&& from);
};

}  // namespace engine::idx::mtree
