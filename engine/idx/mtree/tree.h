#pragma once
// The M-tree's algorithms over one transaction's node store: the search for
// an equal vector, insertion with splits, deletion with underflow repair.
// Every node taken out of the store goes back to it, is removed, or is
// handed up to the caller; nothing is undone on error. Recursion runs one
// level at a time under the stack guard.
#include <cstdint>
#include <variant>
#include <vector>

#include "engine/idx/mtree/node.h"
#include "engine/idx/trees/store/tree_store.h"
#include "engine/rev/index_state.h"
#include "engine/sql/operator.h"

namespace engine::kvs {
class Transaction;
}

namespace engine::idx::mtree {

using Store = trees::TreeStore<MTreeNode>;
using Node = trees::StoredNode<MTreeNode>;

// Refuses a capacity below 2 with "Capacity should be >= 2".
Result<void> check_capacity(std::uint16_t capacity);

struct InsertOutcome {
  struct DocAppended {};
  struct RadiusUpdate {
    double radius = 0;
  };
  // The caller's entry for the node gives way to these two; both carry a
  // parent distance of 0.
  struct Promoted {
    SharedVector first;
    RoutingEntry first_entry;
    SharedVector second;
    RoutingEntry second_entry;
  };
  std::variant<DocAppended, RadiusUpdate, Promoted> v;
};

struct DeleteOutcome {
  // The node holds fewer than the minimum and has not been handed back.
  struct Underflow {
    Node node;
    bool updated = false;
  };
  struct NotFound {};
  struct DocRemoved {};
  struct CoveringRadius {
    double radius = 0;
  };
  std::variant<Underflow, NotFound, DocRemoved, CoveringRadius> v;
};

// A copy of one routing entry, with its place in the node.
struct Closest {
  std::size_t at = 0;
  SharedVector object;
  RoutingEntry entry;
};

struct Candidate {
  SharedVector object;
  RoutingEntry entry;
};

// The distances a split needs, by position in its object list: to the
// first and to the second promoted object, each pair measured in the
// order of the list.
struct PairDistances {
  std::vector<double> to_first;
  std::vector<double> to_second;
};

struct Promotion {
  PairDistances distances;
  std::size_t first = 0;
  std::size_t second = 0;
};

class MTree {
 public:
  MTree(rev::MState state, sql::Distance distance);

  const rev::MState& state() const { return state_; }
  rev::MState& state() { return state_; }
  const sql::Distance& distance() const { return distance_; }
  std::uint16_t minimum() const { return minimum_; }

  // 0 for equal vectors, else the metric; InvalidVectorDistance when that
  // is not finite.
  Result<double> calculate_distance(const SharedVector& a, const SharedVector& b) const;

  // Adds document `doc` to vector `v`: to the entry of an equal stored
  // vector when one is found, else as a new entry, growing a new root when
  // the old one splits.
  Result<void> insert(kvs::Transaction& tx, Store& store, const SharedVector& v, DocId doc);
  // Takes document `doc` off vector `v`, dropping or collapsing the root as
  // it empties. Nothing for an empty tree; whether the pair was found is
  // not told.
  Result<void> delete_doc(kvs::Transaction& tx, Store& store, const SharedVector& v, DocId doc);

  Result<InsertOutcome> insert_at_node(kvs::Transaction& tx, Store& store, Node node, const SharedVector* parent,
                                       const SharedVector& object, DocId doc);
  // The entry whose routing object is nearest, the first met on a tie.
  Result<Closest> find_closest(const InternalNode& node, const SharedVector& object) const;
  double internal_covering_radius(const InternalNode& node) const;
  // How far a ball of radius `radius` reaches from a centre `distance`
  // away: the sum, except under Cosine and Pearson, whose values do not add
  // up along a path; there their angles add (1 − cos θ is 2 sin²(θ / 2)).
  double reach(double distance, double radius) const;
  // The least distance from a point `distance` away from a centre to any
  // point of the ball of `radius` around it, never above the true one.
  double nearest(double distance, double radius) const;

  // Split an overfull node in two, writing both halves: the first keeps
  // `id` and `key`, the second takes the next node id.
  Result<InsertOutcome::Promoted> split_leaf(Store& store, NodeId id, Bytes key, LeafNode node);
  Result<InsertOutcome::Promoted> split_internal(Store& store, NodeId id, Bytes key, InternalNode node);
  // The farthest pair, the first met on a tie; the first two objects when
  // every pair is at distance 0.
  Result<Promotion> compute_distances_and_promoted_objects(const std::vector<SharedVector>& objects) const;

  Result<DeleteOutcome> delete_at_node(kvs::Transaction& tx, Store& store, const SharedVector* centre, Node node,
                                       const SharedVector& object, bool& deleted, DocId doc);
  Result<double> leaf_covering_radius(const LeafNode& leaf, const SharedVector* centre) const;
  // True when the child was merged or redistributed (the parent's entries
  // changed); false when the parent has no other entry and the child went
  // back as it was.
  Result<bool> repair_underflow(kvs::Transaction& tx, Store& store, InternalNode& parent, const SharedVector* centre,
                                const Candidate& candidate, Node child, bool updated);

 private:
  template <class N>
  Result<InsertOutcome::Promoted> split(Store& store, NodeId id, Bytes key, N node);
  NodeId allocate();

  rev::MState state_;
  sql::Distance distance_;
  std::uint16_t minimum_;
  bool angular_;
};

}  // namespace engine::idx::mtree
