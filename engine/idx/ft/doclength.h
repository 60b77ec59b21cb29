#pragma once
// The number of tokens of every indexed document, keyed by its id's eight
// bytes, most significant first, so that entries sort by id.
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/idx/ft/u64_tree.h"

namespace engine::idx::ft {

using DocLength = std::uint64_t;

class DocLengths {
 public:
  // The tree under the index's bl keys; see U64Tree::make.
  static Result<DocLengths> make(std::shared_ptr<ctx::IndexStores> stores, kvs::Transaction& tx,
                                 std::shared_ptr<const key::IndexNames> ikb, std::uint32_t default_order,
                                 AccessMode mode, std::uint32_t cache_size);

  // Read handles.
  Result<std::optional<DocLength>> get_doc_length(kvs::Transaction& tx, DocId doc) const;
  // Write handles, from here on.
  Result<std::optional<DocLength>> get_doc_length_mut(kvs::Transaction& tx, DocId doc) const;
  Result<void> set_doc_length(kvs::Transaction& tx, DocId doc, DocLength len);
  // The length that was stored, if any.
  Result<std::optional<DocLength>> remove_doc_length(kvs::Transaction& tx, DocId doc);
  Result<void> finish(kvs::Transaction& tx) { return tree_.finish(tx); }
  Result<BStatistics> statistics(kvs::Transaction& tx) const { return tree_.statistics(tx); }

  const rev::BState& tree_state() const { return tree_.tree_state(); }

 private:
  explicit DocLengths(U64Tree tree) : tree_(std::move(tree)) {}
  U64Tree tree_;
};

}  // namespace engine::idx::ft
