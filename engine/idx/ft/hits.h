#pragma once
// The records that answer a MATCHES condition, in ascending document id.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/roaring/bitmap64.h"
#include "engine/idx/ft/fulltext.h"
#include "engine/sql/ids.h"

namespace engine::idx::ft {

class DocHits {
 public:
  DocHits(std::shared_ptr<Locked<DocIds>> doc_ids, base::roaring::Bitmap64 hits)
      : doc_ids_(std::move(doc_ids)), hits_(std::move(hits)) {}

  // The next hit whose record the index still holds; ids whose record was
  // removed since the sets were read, or whose stored key does not read as
  // a record id, are passed over. Nothing once the hits are exhausted.
  // `ahead`: dense hits may read the keys of the hits that follow in one
  // range, kept until drop_ahead (the end of the caller's batch), so that a
  // record removed after the batch is still passed over.
  Result<std::optional<std::pair<sql::Thing, DocId>>> next(kvs::Transaction& tx, bool ahead = false);
  void drop_ahead() {
    window_.clear();
    window_last_.reset();
  }

 private:
  // The record key of a hit: read alone where hits are sparse; where they
  // are dense, from a window of ids read in one range, which holds the
  // hits that follow too.
  Result<std::optional<Bytes>> doc_key(kvs::Transaction& tx, DocId doc, bool ahead);

  std::shared_ptr<Locked<DocIds>> doc_ids_;
  base::roaring::Bitmap64 hits_;
  std::optional<DocId> from_ = DocId{0};  // nothing once past the last id
  std::optional<std::uint64_t> span_;     // ids per window; 0: sparse
  std::vector<std::pair<DocId, Bytes>> window_;
  std::size_t at_ = 0;
  std::optional<DocId> window_last_;
};

}  // namespace engine::idx::ft
