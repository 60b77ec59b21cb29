/*
 * A hash table from stored record ids to condition bits is filled once and afterwards only probed.
 * make turns each usable condition's document set into record keys and adds them under that
 * condition's bit, so a record answering conditions 0 and 2 ends with the bits 101. The look-up
 * walks the slots by the same hash and step as add and grow; if one of them changed alone, stored
 * keys would no longer be found.
 */
#include "engine/idx/planner/matched_records.h"

#include <functional>

#include "engine/idx/ft/term_doc_sets.h"

namespace engine::idx::planner {

Result<MatchedRecords> MatchedRecords::make(kvs::Transaction& tx, std::span<const Condition> conditions) {
  MatchedRecords out;
  out.stamp_ = tx.stamp();
  out.slots_.assign(16, Slot{});
  for (std::size_t k = 0; k < conditions.size() && k < kMost; ++k) {
    const Condition& c = conditions[k];
    if (c.index == nullptr || c.match == nullptr || c.index->mode() != AccessMode::Read || !c.match->docs_read_at ||
        *c.match->docs_read_at != out.stamp_ || !c.match->term_docs)
      continue;
    const std::uint64_t bit = std::uint64_t{1} << k;
    // The bit is set before the hits are known: a condition without hits still counts as covered,
    // and no record answers it.
    out.covered_ |= bit;
    // No document holds every term of an empty or unknown query.
    const std::optional<base::roaring::Bitmap64> hits = ft::intersect_term_docs(*c.match->term_docs);
    if (!hits) continue;
    std::shared_ptr<const ft::KeyedDocs> keyed = TRY(c.index->keyed_docs(tx));
    // Without a map by id the documents are walked and tested against the hits; with one, only the
    // hits are looked up.
    if (keyed->by_id.empty()) {
      for (const ft::KeyedDocs::Doc& d : keyed->docs)
        if (hits->contains(d.id)) out.add(keyed->key(d), bit);
    } else {
      for (const std::uint64_t id : hits->values())
        if (const auto key = keyed->key_of(id)) out.add(*key, bit);
    }
    out.keyed_.push_back(std::move(keyed));
  }
  return out;
}

void MatchedRecords::add(std::string_view key, std::uint64_t bit) {
  // With 8 of 16 slots used, 9 * 2 > 16 doubles the table, even if the key turns out to be
  // present.
  if ((used_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = std::hash<std::string_view>{}(key) & mask;; at = (at + 1) & mask) {
    Slot& s = slots_[at];
    if (s.bits == 0) {
      s = Slot{key, bit};
      ++used_;
      return;
    }
    if (s.key == key) {
      s.bits |= bit;
      return;
    }
  }
}

void MatchedRecords::grow() {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.size() * 2));
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.bits == 0) continue;
    // The old keys are distinct, so the first empty slot will do without comparing keys.
    std::size_t at = std::hash<std::string_view>{}(s.key) & mask;
    while (slots_[at].bits != 0) at = (at + 1) & mask;
    slots_[at] = s;
  }
}

std::uint64_t MatchedRecords::conditions_of(std::string_view key) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = std::hash<std::string_view>{}(key) & mask; slots_[at].bits != 0; at = (at + 1) & mask)
    if (slots_[at].key == key) return slots_[at].bits;
  return 0;
}

}  // namespace engine::idx::planner
