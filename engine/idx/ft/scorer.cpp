#include "engine/idx/ft/scorer.h"

#include <mutex>
#include <shared_mutex>

namespace engine::idx::ft {

Scorer::Scorer(const FtIndex& index, const Bm25Params& params, TermDocSetsPtr sets)
    : postings_(index.postings()),
      doc_lengths_(index.doc_lengths()),
      sets_(std::move(sets)),
      bm25_(Bm25::make(params.k1, params.b, index.state().total_doc_length, index.state().document_count)) {}

Result<float> Scorer::score(kvs::Transaction& tx, DocId doc) const {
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

}  // namespace engine::idx::ft
