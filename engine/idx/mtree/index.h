#pragma once
// An M-tree index opened inside one transaction: its document ids and its
// tree, each behind a lock of its own. An operation takes the document-id
// lock first and lets it go before it takes the tree's, so no two are ever
// held together. Nothing of the tree reaches the store before finish.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include "engine/idx/docids.h"
#include "engine/idx/mtree/tree.h"
#include "engine/sql/statement/index.h"

namespace engine::sql {
class Value;
struct Thing;
}  // namespace engine::sql

namespace engine::idx::planner {
class MTreeChecker;
}

namespace engine::idx::mtree {

// Documents with their distances, nearest first.
using KnnDocs = std::deque<std::pair<DocId, double>>;

class MTreeIndex {
 public:
  // Opens the document ids, reads the state (an absent one: empty, with the
  // definition's capacity) and takes the node store of its generation. A
  // capacity below 2, stored or defined, fails with "Capacity should be >=
  // 2". Writes nothing.
  static Result<MTreeIndex> make(std::shared_ptr<ctx::IndexStores> stores, kvs::Transaction& tx,
                                 std::shared_ptr<const key::IndexNames> ikb, const sql::MTreeParams& p,
                                 AccessMode mode);

  // Gives the record a document id, then adds each of its vectors; NONE
  // and NULL values are skipped. A value that is no vector of the index's
  // dimension fails.
  Result<void> index_document(kvs::Transaction& tx, const sql::Thing& rid, std::span<const sql::Value> values);
  // Frees the record's document id and takes it off each vector; for a
  // record without one, only the doc ids' state written again as it stands
  // (DocIds::rewrite_state).
  Result<void> remove_document(kvs::Transaction& tx, const sql::Thing& rid, std::span<const sql::Value> values);
  // Writes the document ids, then the changed nodes; only when nodes
  // changed, the state one generation on and the next node cache.
  Result<void> finish(kvs::Transaction& tx);
  // The document-id tree's statistics.
  Result<BStatistics> statistics(kvs::Transaction& tx) const;

  // The query vector as a vector of the index's type. Fails with the
  // conversion's errors and "Incorrect vector dimension (N). Expected a
  // vector of D dimension." for another length.
  Result<SharedVector> query_vector(std::span<const sql::Number> numbers) const;
  // The k nearest documents of `q` that `checker` lets through, nearest
  // first, best first over the tree: a subtree whose nearest possible
  // distance lies beyond a full result is never read. Fails with
  // InvalidVectorDistance for a distance that is not finite, and with the
  // errors of the node reads and of the checks.
  Result<KnnDocs> knn_search(kvs::Transaction& tx, const SharedVector& q, std::uint32_t k,
                             planner::MTreeChecker& checker) const;
  // The record key (a record id in the stored form) of a document, if any.
  Result<std::optional<Bytes>> doc_key(kvs::Transaction& tx, DocId doc) const;

  // The tree's state as it stands in this handle.
  rev::MState state() const;
  std::uint16_t dimension() const { return dimension_; }
  sql::VectorType vector_type() const { return vector_type_; }

  // The tree and its store, for walks under the tree's lock.
  struct TreeAndStore {
    MTree tree;
    Store store;
  };
  template <class F>
  auto with_tree(F&& f) const {
    std::lock_guard lock(tree_->lock);
    return f(tree_->value);
  }
  template <class F>
  auto with_doc_ids(F&& f) const {
    std::lock_guard lock(doc_ids_->lock);
    return f(doc_ids_->value);
  }

 private:
  template <class T>
  struct Locked {
    explicit Locked(T v) : value(std::move(v)) {}
    std::mutex lock;
    T value;
  };

  MTreeIndex(std::shared_ptr<ctx::IndexStores> stores, Bytes state_key, std::shared_ptr<Locked<DocIds>> doc_ids,
             std::shared_ptr<Locked<TreeAndStore>> tree, std::uint16_t dimension, sql::VectorType vector_type)
      : stores_(std::move(stores)),
        state_key_(std::move(state_key)),
        doc_ids_(std::move(doc_ids)),
        tree_(std::move(tree)),
        dimension_(dimension),
        vector_type_(vector_type) {}

  Result<SharedVector> vector_of(const sql::Value& v) const;

  std::shared_ptr<ctx::IndexStores> stores_;
  Bytes state_key_;
  std::shared_ptr<Locked<DocIds>> doc_ids_;
  std::shared_ptr<Locked<TreeAndStore>> tree_;
  std::uint16_t dimension_ = 0;
  sql::VectorType vector_type_ = sql::VectorType::F64;
};

}  // namespace engine::idx::mtree
