#pragma once
// The number of tokens of every indexed document, keyed by its id's eight
// bytes, most significant first, so that entries sort by id.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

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
  // The stored lengths of the documents from `first` to `last`, by
  // ascending id: `f(doc, length)` returns false to stop.
  template <class F>
  Result<void> for_each_length(kvs::Transaction& tx, DocId first, DocId last, F&& f) const {
    const std::string lo = doc_length_key(first), hi = doc_length_key(last);
    return tree_.scan(tx, lo, hi, [&](std::string_view key, std::uint64_t len) {
      if (key.size() != 8) return true;
      DocId d = 0;
      for (char c : key) d = (d << 8) | static_cast<std::uint8_t>(c);
      return f(d, len);
    });
  }
  // Every stored length by document id, 0 where none is stored, read once
  // per tree generation through a read handle; nothing where the ids lie
  // too far apart for a table by id.
  Result<std::shared_ptr<const std::vector<DocLength>>> lengths_by_id(kvs::Transaction& tx) const;
  // Write handles, from here on.
  Result<std::optional<DocLength>> get_doc_length_mut(kvs::Transaction& tx, DocId doc) const;
  Result<void> set_doc_length(kvs::Transaction& tx, DocId doc, DocLength len);
  // The length that was stored, if any.
  Result<std::optional<DocLength>> remove_doc_length(kvs::Transaction& tx, DocId doc);
  Result<void> finish(kvs::Transaction& tx, ctx::Workers* workers = nullptr) { return tree_.finish(tx, workers); }
  void mark() { tree_.mark(); }
  // Save points of what it holds in memory (see base/save_points.h).
  void point(base::PointOp op) { tree_.point(op); }
  std::size_t kept_nodes() const { return tree_.kept_nodes(); }
  Result<BStatistics> statistics(kvs::Transaction& tx) const { return tree_.statistics(tx); }

  const rev::BState& tree_state() const { return tree_.tree_state(); }

 private:
  explicit DocLengths(U64Tree tree) : tree_(std::move(tree)) {}
  // A document id's eight bytes, most significant first.
  static std::string doc_length_key(DocId doc) {
    std::string k(8, '\0');
    for (int i = 0; i < 8; ++i) k[i] = static_cast<char>(doc >> (56 - 8 * i));
    return k;
  }
  U64Tree tree_;
};

}  // namespace engine::idx::ft
