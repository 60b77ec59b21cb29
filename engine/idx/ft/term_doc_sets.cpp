/*
 * Finds the documents that hold every query term, as one intersected bitmap or as a test of a
 * single document; a missing term rules out a match in both.
 */
#include "engine/idx/ft/term_doc_sets.h"

namespace engine::idx::ft {

std::optional<base::roaring::Bitmap64> intersect_term_docs(const TermDocSets& sets) {
  if (sets.empty() || !sets.front()) return std::nullopt;
  // A copy, because `&=` narrows it in place and the sets are shared.
  base::roaring::Bitmap64 hits = sets.front()->docs;
  for (std::size_t i = 1; i < sets.size(); ++i) {
    if (!sets[i]) return std::nullopt;
    hits &= sets[i]->docs;
  }
  if (hits.empty()) return std::nullopt;
  return hits;
}

bool holds_every_term(const TermDocSets& sets, DocId doc) {
  if (sets.empty()) return false;
  for (const auto& s : sets)
    if (!s || !s->docs.contains(doc)) return false;
  return true;
}

}  // namespace engine::idx::ft
