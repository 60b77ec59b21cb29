// The nearest-neighbour search of an M-tree: nodes best first by the least
// distance any vector below them can have, leaf vectors into the bounded
// result the HNSW search keeps too.
#include <set>

#include "engine/idx/hnsw/ids64.h"
#include "engine/idx/hnsw/knn.h"
#include "engine/idx/mtree/index.h"
#include "engine/idx/planner/checker.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/value.h"

namespace engine::idx::mtree {

namespace {

// Nearest first; at one distance, the greater node id first.
struct QueueOrder {
  bool operator()(const std::pair<double, NodeId>& a, const std::pair<double, NodeId>& b) const {
    if (a.first != b.first) return a.first < b.first;
    return a.second > b.second;
  }
};

}  // namespace

Result<SharedVector> MTreeIndex::query_vector(std::span<const sql::Number> numbers) const {
  vector::Vector v = TRY(vector::Vector::try_from_value(vector_type_, numbers));
  if (v.len() != dimension_)
    return fail(err::InvalidVectorDimension(std::uint64_t(v.len()), std::uint64_t(dimension_)));
  return std::move(v).hash();
}

Result<std::optional<Bytes>> MTreeIndex::doc_key(kvs::Transaction& tx, DocId doc) const {
  std::lock_guard lock(doc_ids_->lock);
  return doc_ids_->value.get_doc_key(tx, doc);
}

Result<KnnDocs> MTreeIndex::knn_search(kvs::Transaction& tx, const SharedVector& q, std::uint32_t k,
                                       planner::MTreeChecker& checker) const {
  hnsw::KnnResultBuilder result(k);
  if (k == 0) return std::move(result).build();
  std::set<std::pair<double, NodeId>, QueueOrder> queue;
  {
    std::lock_guard lock(tree_->lock);
    if (const auto& root = tree_->value.tree.state().root) queue.emplace(0.0, *root);
  }
  while (!queue.empty()) {
    const NodeId id = queue.begin()->second;
    queue.erase(queue.begin());
    // The tree's lock covers the read only: the checks below evaluate the
    // rest of the condition, which may read anything.
    Store::Shared node;
    {
      std::lock_guard lock(tree_->lock);
      node = TRY(tree_->value.store.get_node(tx, id));
    }
    const MTree& tree = tree_->value.tree;
    if (const auto* internal = std::get_if<InternalNode>(&node->node.v)) {
      for (const auto& [object, entry] : internal->entries) {
        const double d = TRY(tree.calculate_distance(object, q));
        const double bound = tree.nearest(d, entry.covering_radius);
        if (result.check_add(bound)) queue.emplace(bound, entry.child);
      }
      continue;
    }
    for (const auto& [object, entry] : std::get<LeafNode>(node->node.v).entries) {
      const double d = TRY(tree.calculate_distance(object, q));
      if (!result.check_add(d)) continue;
      rev::Ids64 passed = hnsw::ids64::empty();
      for (auto doc = entry.docs.next_from(0); doc; doc = *doc == UINT64_MAX ? std::nullopt : entry.docs.next_from(*doc + 1))
        if (TRY(checker.check_document(tx, *this, *doc))) hnsw::ids64::insert(passed, *doc);
      if (hnsw::ids64::len(passed) > 0) checker.expire_ids(result.add(d, passed));
    }
  }
  return std::move(result).build();
}

}  // namespace engine::idx::mtree
