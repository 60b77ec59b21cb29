#pragma once
// The frequency of every term in every document that holds it, keyed by
// the whole bf key of the pair, which is never stored by itself.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/idx/ft/u64_tree.h"

namespace engine::idx::ft {

using TermId = std::uint64_t;
using TermFrequency = std::uint64_t;

class Postings {
 public:
  // The tree under the index's bp keys; see U64Tree::make.
  static Result<Postings> make(std::shared_ptr<ctx::IndexStores> stores, kvs::Transaction& tx,
                               std::shared_ptr<const key::IndexNames> ikb, std::uint32_t default_order,
                               AccessMode mode, std::uint32_t cache_size);

  // Read handles.
  Result<std::optional<TermFrequency>> get_term_frequency(kvs::Transaction& tx, TermId term, DocId doc) const;
  // Every document of the term with its frequency, by ascending id:
  // `f(doc, tf)` returns false to stop.
  template <class F>
  Result<void> for_each_doc(kvs::Transaction& tx, TermId term, F&& f) const {
    const std::string lo = TRY(key_of(term, 0)), hi = TRY(key_of(term, UINT64_MAX));
    return tree_.scan(tx, lo, hi, [&](std::string_view key, std::uint64_t tf) {
      return key.size() != lo.size() || f(doc_of(key), tf);
    });
  }
  struct Posting {
    DocId doc = 0;
    TermFrequency tf = 0;
  };
  using PostingList = std::vector<Posting>;
  // What for_each_doc visits, as one list read once per tree generation
  // through a read handle.
  Result<std::shared_ptr<const PostingList>> term_postings(kvs::Transaction& tx, TermId term) const;
  // Write handles, from here on.
  Result<void> set_posting(kvs::Transaction& tx, TermId term, DocId doc, TermFrequency tf);
  // The frequency that was stored, if any.
  Result<std::optional<TermFrequency>> remove_posting(kvs::Transaction& tx, TermId term, DocId doc);
  Result<void> finish(kvs::Transaction& tx, ctx::Workers* workers = nullptr) { return tree_.finish(tx, workers); }
  void mark() { tree_.mark(); }
  // Save points of what it holds in memory (see base/save_points.h).
  void point(base::PointOp op) { tree_.point(op); }
  std::size_t kept_nodes() const { return tree_.kept_nodes(); }
  Result<BStatistics> statistics(kvs::Transaction& tx) const { return tree_.statistics(tx); }

  const rev::BState& tree_state() const { return tree_.tree_state(); }

 private:
  Postings(std::shared_ptr<const key::IndexNames> ikb, std::string prefix, U64Tree tree)
      : ikb_(std::move(ikb)), prefix_(std::move(prefix)), tree_(std::move(tree)) {}
  Result<std::string> key_of(TermId term, DocId doc) const;
  // The document id that ends a pair's key.
  static DocId doc_of(std::string_view key) {
    DocId d = 0;
    for (std::size_t i = key.size() - 8; i < key.size(); ++i) d = (d << 8) | static_cast<std::uint8_t>(key[i]);
    return d;
  }

  std::shared_ptr<const key::IndexNames> ikb_;
  std::string prefix_;
  U64Tree tree_;
};

}  // namespace engine::idx::ft
