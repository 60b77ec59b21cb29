#pragma once
// BM25 relevance of a document for one MATCHES condition's terms, read from
// the postings and document lengths of the index handle it came from.
#include <memory>
#include <mutex>
#include <vector>

#include "engine/idx/ft/bm25.h"
#include "engine/idx/ft/fulltext.h"
#include "engine/idx/ft/term_doc_sets.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::idx::ft {

// Made shared (FtIndex::new_scorer): the threads' own views of it watch
// it to let go of it.
class Scorer : public std::enable_shared_from_this<Scorer> {
 public:
  // The index's k1 and b, and its totals as the handle read them.
  Scorer(const FtIndex& index, const Bm25Params& params, TermDocSetsPtr sets);

  // The sum of every known term's score in the document, a term counted
  // once per query entry; terms the document lacks add nothing, and a NaN
  // idf makes the sum NaN. Holds the postings read lock for the whole loop.
  // Through a read handle, once a statement has asked for many documents
  // while the transaction stayed as it was, every score is made at once
  // (as `scores` makes them) and served from then on, until the
  // transaction changes. Each thread picks up what was made when it next
  // looks, within a few documents; until then it adds the same sums itself.
  Result<float> score(kvs::Transaction& tx, DocId doc) const;
  // The score of every document id below `bound` at once, each exactly
  // what `score` gives it: one ordered pass over each term's postings
  // under the postings read lock, then one over the lengths of the
  // documents found under the doc lengths' read lock. Kept, and `score`
  // answers from it from then on: only a statement that changes nothing
  // while it runs (a ranked SELECT) asks for it.
  Result<std::shared_ptr<const std::vector<float>>> scores(kvs::Transaction& tx, DocId bound) const;

  const Bm25& bm25() const { return bm25_; }

 private:
  Result<std::vector<float>> compute_scores(kvs::Transaction& tx, DocId bound) const;
  struct Seen;
  // Brings the thread's own view up to date: every score made, and the
  // count of documents asked for; makes every score when that count says
  // so.
  Result<void> share(kvs::Transaction& tx, const kvs::Transaction::Stamp& stamp, Seen& seen) const;

  std::shared_ptr<Locked<Postings>> postings_;
  std::shared_ptr<Locked<DocLengths>> doc_lengths_;
  TermDocSetsPtr sets_;
  Bm25 bm25_;
  std::shared_ptr<Locked<DocIds>> doc_ids_;
  bool read_ = false;
  // Each thread keeps what it found here under this serial, and comes
  // back only now and then: a lock taken for every score made the
  // workers wait on each other.
  const std::uint64_t serial_;
  mutable std::mutex all_lock_;
  mutable std::shared_ptr<const std::vector<float>> all_;
  // Under all_lock_: the documents asked for since the stamp, and the
  // scores made from them, which one thread makes while the others go on.
  mutable kvs::Transaction::Stamp asked_at_;
  mutable std::uint64_t asked_ = 0;
  mutable bool making_ = false;
  mutable std::shared_ptr<const std::vector<float>> made_;
};

}  // namespace engine::idx::ft
