#pragma once
// BM25 relevance of one term in one document, in 32-bit floats throughout,
// with ln(tf) + 1 in place of the term frequency. Kept apart from the
// scorer's store reads so the arithmetic can be checked on its own.
#include <cstdint>

namespace engine::idx::ft {

struct Bm25 {
  float k1 = 1.2f;
  float b = 0.75f;
  float average_doc_length = 0;
  float doc_count = 0;

  // The index-wide figures as the scorer takes them: the total length and
  // the count each rounded to a float, then divided.
  static Bm25 make(float k1, float b, unsigned __int128 total_doc_length, std::uint64_t doc_count);

  // ln(((N - n) + 0.5) / (n + 0.5)): negative for a term in more than half
  // of the documents, NaN when the document count is below n.
  float idf(std::uint64_t term_doc_count) const;
  // ((idf (k1 + 1)) tfp) / (((dl / average) b + (1 - b)) k1 + 1), tfp =
  // ln(tf) + 1; NaN when idf is.
  float term_score(float idf, std::uint64_t term_freq, float doc_length) const;
  // idf and term_score of one term; `doc_length` 0 when none is stored.
  float score(std::uint64_t term_doc_count, std::uint64_t term_freq, std::uint64_t doc_length) const;
};

}  // namespace engine::idx::ft
