#pragma once
// The hits of a statement's full-text accesses gathered at once for a
// ranked pass: each hit's record key and origin, and the BM25 scores the
// statement asks of it, read in ordered passes over each index's trees
// instead of a few tree lookups per hit. The answers are the ones the
// hits iterators and `QueryExecutor::score` give one by one.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/idx/planner/executor.h"

namespace engine::idx::planner {

struct RankedHits {
  struct Hit {
    std::string_view key;  // the record id's stored form
    IteratorRef iterator = 0;
    ft::DocId doc = 0;
  };
  // In the order the accesses find them: access by access, each by
  // ascending document id.
  std::vector<Hit> hits;
  // Row by row, one per reference: the hit's score as `score` answers it,
  // none where that is NONE.
  std::vector<std::optional<double>> scores;
  std::size_t width = 0;
  // The keys' bytes.
  std::vector<std::shared_ptr<const ft::KeyedDocs>> keys;

  const std::optional<double>& score(std::size_t hit, std::size_t reference) const {
    return scores[hit * width + reference];
  }
};

// The hits of `accesses` with the scores of the match `references`.
// Nothing (the caller then takes the hits one by one) where an access is
// not a MATCHES access of `exe`, where the hits are too few beside the
// indexes' documents for whole passes to pay, or where a tree holds an id
// past its index's counter. `distinct`: a record an earlier access found is
// left out, as the pass's distinct filter leaves it. Nothing either once
// `ctx` is done, which is looked at between the passes. Fails with the
// stores' errors.
Result<std::optional<RankedHits>> ranked_hits(const ctx::ContextPtr& ctx, const QueryExecutor& exe,
                                              kvs::Transaction& tx,
                                              std::span<const IteratorRef> accesses,
                                              std::span<const sql::Value> references, bool distinct);

}  // namespace engine::idx::planner
