#pragma once
// The documents holding each term: one id set per term under its bc key,
// never stored empty and rewritten only when it changes. A write handle
// keeps every set it read or changed until finish, so that a set changed by
// many documents is read and written once; what it keeps has save points,
// its finish counting as a change of all of it. No lock of its own: callers
// hold the index's terms lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "base/roaring/bitmap64.h"
#include "base/save_points.h"
#include "engine/idx/docids.h"
#include "engine/idx/ft/postings.h"

namespace engine::ctx {
class Workers;
}

namespace engine::idx::ft {

class TermDocs {
 public:
  explicit TermDocs(std::shared_ptr<const key::IndexNames> ikb) : ikb_(std::move(ikb)) {}

  // The term's set; Io with the reader's words for one that does not read.
  Result<std::optional<base::roaring::Bitmap64>> get_docs(kvs::Transaction& tx, TermId term) const;
  // Adds the document; the set changes only when it was not in it.
  Result<void> set_doc(kvs::Transaction& tx, TermId term, DocId doc);
  // Removes the document and returns how many are left (0 when there was
  // no set); the key goes with the last one, nothing changes when the
  // document was not in the set.
  Result<std::uint64_t> remove_doc(kvs::Transaction& tx, TermId term, DocId doc);
  // Writes the changed sets and forgets every kept one; the sets are
  // encoded on `workers` too, when given, and written here in the same
  // order either way.
  Result<void> finish(kvs::Transaction& tx, ctx::Workers* workers = nullptr);
  std::size_t kept() const { return kept_.size(); }
  void point(base::PointOp op) { kept_.point(op); }

 private:
  struct Kept {
    std::optional<base::roaring::Bitmap64> docs;
    bool changed = false;
  };
  // The kept set of the term, read first when not kept; read-only: a change
  // goes through the journal.
  Result<const Kept*> keep(kvs::Transaction& tx, TermId term);

  std::shared_ptr<const key::IndexNames> ikb_;
  base::SavePointed<std::unordered_map<TermId, Kept>> kept_;
};

}  // namespace engine::idx::ft
