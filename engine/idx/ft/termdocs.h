#pragma once
// The documents holding each term: one id set per term under its bc key,
// never stored empty and rewritten only when it changes. No lock of its
// own: callers hold the index's terms lock.
#include <cstdint>
#include <memory>
#include <optional>

#include "base/roaring/bitmap64.h"
#include "engine/idx/docids.h"
#include "engine/idx/ft/postings.h"

namespace engine::idx::ft {

class TermDocs {
 public:
  explicit TermDocs(std::shared_ptr<const key::IndexNames> ikb) : ikb_(std::move(ikb)) {}

  // The term's set; Io with the reader's words for one that does not read.
  Result<std::optional<base::roaring::Bitmap64>> get_docs(kvs::Transaction& tx, TermId term) const;
  // Adds the document; writes only when it was not in the set.
  Result<void> set_doc(kvs::Transaction& tx, TermId term, DocId doc);
  // Removes the document and returns how many are left (0 when there was
  // no set); deletes the key with the last one, writes nothing when the
  // document was not in the set.
  Result<std::uint64_t> remove_doc(kvs::Transaction& tx, TermId term, DocId doc);

 private:
  std::shared_ptr<const key::IndexNames> ikb_;
};

}  // namespace engine::idx::ft
