#include "engine/idx/hnsw/docs.h"
#include "engine/idx/hnsw/layer.h"

namespace engine::idx::hnsw {

Result<bool> add_if_truthy(const HnswSearchContext& c, kvs::Transaction& tx, CandidateQueue& results,
                           DocumentChecker& checker, double distance, ElementId id, const SharedVector& v) {
  auto docs = TRY(c.vector_docs.get_docs(tx, v.vector()));
  if (!docs) return false;
  if (!TRY(checker.check_docs(tx, c.docs, *docs))) return false;
  results.push(distance, id);
  // The checker is told of evictions by document, when the result builder
  // drops them; the element trimmed here has only its id at hand.
  if (results.len() > c.ef) results.pop_last();
  return true;
}

}  // namespace engine::idx::hnsw
