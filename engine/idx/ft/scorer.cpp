#include "engine/idx/ft/scorer.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace engine::idx::ft {

Scorer::Scorer(const FtIndex& index, const Bm25Params& params, TermDocSetsPtr sets)
    : postings_(index.postings()),
      doc_lengths_(index.doc_lengths()),
      sets_(std::move(sets)),
      bm25_(Bm25::make(params.k1, params.b, index.state().total_doc_length, index.state().document_count)) {}

Result<float> Scorer::score(kvs::Transaction& tx, DocId doc) const {
  {
    std::lock_guard lock(all_lock_);
    if (all_ && doc < all_->size()) return (*all_)[doc];
  }
  float sum = 0;
  std::optional<DocLength> length;
  std::shared_lock postings(postings_->lock);
  for (const auto& entry : *sets_) {
    if (!entry || !entry->docs.contains(doc)) continue;
    const std::optional<TermFrequency> tf = TRY(postings_->value.get_term_frequency(tx, entry->id, doc));
    if (!tf) continue;
    const float idf = bm25_.idf(entry->docs.cardinality());
    // One document has one length, so it is read once for all its terms.
    if (!length) {
      std::shared_lock lengths(doc_lengths_->lock);
      length = TRY(doc_lengths_->value.get_doc_length(tx, doc)).value_or(0);
    }
    sum += bm25_.term_score(idf, *tf, static_cast<float>(*length));
  }
  return sum;
}

Result<std::shared_ptr<const std::vector<float>>> Scorer::scores(kvs::Transaction& tx, DocId bound) const {
  auto all = std::make_shared<const std::vector<float>>(TRY(compute_scores(tx, bound)));
  std::lock_guard lock(all_lock_);
  all_ = all;
  return all;
}

Result<std::vector<float>> Scorer::compute_scores(kvs::Transaction& tx, DocId bound) const {
  struct Posting {
    DocId doc;
    TermFrequency tf;
  };
  // Per entry, the documents of its set that have a frequency.
  std::vector<std::vector<Posting>> found(sets_->size());
  DocId lo = UINT64_MAX, hi = 0;
  {
    std::shared_lock postings(postings_->lock);
    for (std::size_t j = 0; j < sets_->size(); ++j) {
      const auto& entry = (*sets_)[j];
      if (!entry) continue;
      // A term repeated in the query reads its postings once.
      std::size_t same = 0;
      while (same < j && !((*sets_)[same] && (*sets_)[same]->id == entry->id)) ++same;
      if (same < j) {
        found[j] = found[same];
        continue;
      }
      std::vector<Posting>& list = found[j];
      list.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entry->docs.cardinality(), bound)));
      TRY(postings_->value.for_each_doc(tx, entry->id, [&](DocId doc, TermFrequency tf) {
        if (doc < bound && entry->docs.contains(doc)) {
          list.push_back(Posting{doc, tf});
          lo = std::min(lo, doc);
          hi = std::max(hi, doc);
        }
        return true;
      }));
    }
  }
  std::vector<float> sums(static_cast<std::size_t>(bound), 0.0f);
  if (lo > hi) return sums;
  // No stored length counts as 0, as for one document.
  std::vector<DocLength> lengths(static_cast<std::size_t>(hi - lo) + 1, 0);
  {
    std::shared_lock doc_lengths(doc_lengths_->lock);
    TRY(doc_lengths_->value.for_each_length(tx, lo, hi, [&](DocId doc, DocLength len) {
      if (doc >= lo && doc <= hi) lengths[doc - lo] = len;
      return true;
    }));
  }
  // Entry by entry, so that each document's sum adds its terms in the
  // order `score` adds them.
  for (std::size_t j = 0; j < sets_->size(); ++j) {
    const auto& entry = (*sets_)[j];
    if (!entry) continue;
    const float idf = bm25_.idf(entry->docs.cardinality());
    for (const Posting& p : found[j])
      sums[p.doc] += bm25_.term_score(idf, p.tf, static_cast<float>(lengths[p.doc - lo]));
  }
  return sums;
}

}  // namespace engine::idx::ft
