/*
 * Walks a set of hit ids upwards and pairs each with its record id, reading keys singly or a
 * window at a time. next moves the cursor and holds the shared lock that doc_key reads under,
 * while doc_key fixes the window width on its first call.
 */
#include "engine/idx/ft/hits.h"

#include <algorithm>
#include <shared_mutex>

#include "engine/rev/stored.h"
#include "engine/sql/value.h"

namespace engine::idx::ft {

Result<std::optional<std::pair<sql::Thing, DocId>>> DocHits::next(kvs::Transaction& tx, bool ahead) {
  std::shared_lock lock(doc_ids_->lock);
  while (from_) {
    const std::optional<DocId> doc = hits_.next_from(*from_);
    if (!doc) break;
    // The cursor moves before the key is read, and ends at the largest id, where + 1 would wrap to
    // 0.
    from_ = *doc == UINT64_MAX ? std::nullopt : std::optional(*doc + 1);
    const std::optional<Bytes> key = TRY(doc_key(tx, *doc, ahead));
    if (!key) continue;
    auto rid = rev::from_stored_value<sql::Thing>(*key);
    if (!rid) continue;
    return std::optional(std::pair(std::move(*rid), *doc));
  }
  from_.reset();
  return std::nullopt;
}

Result<std::optional<Bytes>> DocHits::doc_key(kvs::Transaction& tx, DocId doc, bool ahead) {
  // About this many hits per window, and windows no wider than kMaxSpan ids.
  constexpr std::uint64_t kHitsPerWindow = 512, kMaxSpan = 8192;
  if (!span_) {
    const std::uint64_t ids = std::max<std::uint64_t>(doc_ids_->value.id_counter(), 1);
    const std::uint64_t hits = std::max<std::uint64_t>(hits_.cardinality(), 1);
    // 4000 ids with 1000 hits give 512 * 4 = 2048; at 20 ids per hit, 10240 exceeds kMaxSpan and
    // keys are read singly.
    const std::uint64_t span = std::max(kHitsPerWindow, kHitsPerWindow * (ids / hits));
    span_ = span <= kMaxSpan ? span : 0;
  }
  if (*span_ == 0 || !ahead) return doc_ids_->value.get_doc_key(tx, doc);
  if (!window_last_ || doc > *window_last_) {
    window_ = TRY(doc_ids_->value.get_doc_keys(tx, doc, *span_));
    at_ = 0;
    window_last_ = doc > UINT64_MAX - (*span_ - 1) ? UINT64_MAX : doc + (*span_ - 1);
  }
  while (at_ < window_.size() && window_[at_].first < doc) ++at_;
  if (at_ < window_.size() && window_[at_].first == doc) return std::optional<Bytes>(std::move(window_[at_++].second));
  // The window covers this id but holds no key for it, so next passes over it.
  return std::optional<Bytes>();
}

}  // namespace engine::idx::ft
