#pragma once
// The documents of each query term, in query order, and what a MATCHES
// condition makes of them: a document answers only when every term is known
// and holds it.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/roaring/bitmap64.h"
#include "engine/idx/ft/query_terms.h"

namespace engine::idx::ft {

using DocId = std::uint64_t;

struct TermDocSet {
  TermId id = 0;
  base::roaring::Bitmap64 docs;
};
// One entry per query term list entry; nothing for a missing term. Shared
// by the match entry, its scorer and its hits, and never changed.
using TermDocSets = std::vector<std::optional<TermDocSet>>;
using TermDocSetsPtr = std::shared_ptr<const TermDocSets>;

// The intersection of every entry's documents; nothing when the list is
// empty, a term is missing or no document is left.
std::optional<base::roaring::Bitmap64> intersect_term_docs(const TermDocSets& sets);

// Whether the document is in every entry's set (false for an empty list or
// a missing term): the test of one record the executor already holds.
bool holds_every_term(const TermDocSets& sets, DocId doc);

}  // namespace engine::idx::ft
