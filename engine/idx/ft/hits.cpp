#include "engine/idx/ft/hits.h"

#include <shared_mutex>

#include "engine/rev/stored.h"
#include "engine/sql/value.h"

namespace engine::idx::ft {

Result<std::optional<std::pair<sql::Thing, DocId>>> DocHits::next(kvs::Transaction& tx) {
  std::shared_lock lock(doc_ids_->lock);
  while (from_) {
    const std::optional<DocId> doc = hits_.next_from(*from_);
    if (!doc) break;
    from_ = *doc == UINT64_MAX ? std::nullopt : std::optional(*doc + 1);
    const std::optional<Bytes> key = TRY(doc_ids_->value.get_doc_key(tx, *doc));
    if (!key) continue;
    auto rid = rev::from_stored_value<sql::Thing>(*key);
    if (!rid) continue;
    return std::optional(std::pair(std::move(*rid), *doc));
  }
  from_.reset();
  return std::nullopt;
}

}  // namespace engine::idx::ft
