#pragma once
// What a nearest-neighbour search over an HNSW graph asks of the rest of the
// query's condition. The search owns no condition of its own: the planner
// hands it one of these, and the search only asks for verdicts on the
// documents of the elements it reaches and says which documents it evicted.
#include "engine/err/error.h"
#include "engine/rev/index_state.h"

namespace engine::kvs {
class Transaction;
}

namespace engine::idx::hnsw {

class HnswDocs;

class DocumentChecker {
 public:
  virtual ~DocumentChecker() = default;

  // False when nothing is left to check beyond the nearest-neighbour
  // operator: the search takes the plain layer-0 path and never calls
  // check_docs.
  virtual bool conditional() const = 0;

  // Judges every document of `ids`, in their set order, reusing a verdict
  // already given; true when at least one passes, false for an empty set.
  // `docs` turns a document id into its record id. A failed read or
  // evaluation is returned unchanged; the verdicts given before it stay.
  virtual Result<bool> check_docs(kvs::Transaction& tx, const HnswDocs& docs, const rev::Ids64& ids) = 0;

  // The search no longer holds these documents: whatever was kept for them
  // may go. Never fails.
  virtual void expire_ids(const rev::Ids64& ids) = 0;
};

}  // namespace engine::idx::hnsw
