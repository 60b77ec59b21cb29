// Built with -ffp-contract=off: a fused multiply-add would round once where
// the formula rounds twice, and scores would drift from other builds.
#include "engine/idx/ft/bm25.h"

#include <cmath>

namespace engine::idx::ft {

// The average is finite only for a doc_count above 0. Both figures are rounded before the
// division, so large totals lose their low digits first.
Bm25 Bm25::make(float k1, float b, unsigned __int128 total_doc_length, std::uint64_t doc_count) {
  const auto total = static_cast<float>(total_doc_length);
  const auto count = static_cast<float>(doc_count);
  return Bm25{.k1 = k1, .b = b, .average_doc_length = total / count, .doc_count = count};
}

// With 10 documents, a term in 2 gives ln(8.5 / 2.5), about 1.22; a term in 8 gives about -1.22.
float Bm25::idf(std::uint64_t term_doc_count) const {
  const auto n = static_cast<float>(term_doc_count);
  const float numerator = (doc_count - n) + 0.5f;
  const float denominator = n + 0.5f;
  return logf(numerator / denominator);
}

// Needs a term_freq of at least 1, as ln(0) is minus infinity. With the default k1 and b, one
// occurrence in a document of average length scores about idf itself: 2.2 / 2.2.
float Bm25::term_score(float idf, std::uint64_t term_freq, float doc_length) const {
  if (std::isnan(idf)) return idf;
  const float tfp = logf(static_cast<float>(term_freq)) + 1.0f;
  const float numerator = (idf * (k1 + 1.0f)) * tfp;
  const float denominator = ((((doc_length / average_doc_length) * b) + (1.0f - b)) * k1) + 1.0f;
  return numerator / denominator;
}

float Bm25::score(std::uint64_t term_doc_count, std::uint64_t term_freq, std::uint64_t doc_length) const {
  return term_score(idf(term_doc_count), term_freq, static_cast<float>(doc_length));
}

}  // namespace engine::idx::ft
