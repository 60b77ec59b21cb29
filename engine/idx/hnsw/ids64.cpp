/*
 * Moves a set of document ids between a small array and a roaring bitmap as it grows and shrinks.
 * Insert switches to the bitmap when a ninth id arrives, and remove switches back when eight are
 * left. The reading functions branch on whichever of the two the variant holds.
 */
#include "engine/idx/hnsw/ids64.h"

namespace engine::idx::hnsw::ids64 {

using Inline = rev::Ids64::Inline;
using Bitmap = base::roaring::Bitmap64;

Ids64Form form(const rev::Ids64& s) {
  // The cast relies on Ids64Form numbering Empty to Inline8 as 0 to 8.
  if (const auto* inl = std::get_if<Inline>(&s.set)) return static_cast<Ids64Form>(inl->count);
  return Ids64Form::Bitmap;
}

std::uint64_t len(const rev::Ids64& s) {
  if (const auto* inl = std::get_if<Inline>(&s.set)) return inl->count;
  return std::get<Bitmap>(s.set).cardinality();
}

bool contains(const rev::Ids64& s, DocId id) {
  if (const auto* inl = std::get_if<Inline>(&s.set)) {
    for (std::uint8_t i = 0; i < inl->count; ++i)
      if (inl->ids[i] == id) return true;
    return false;
  }
  return std::get<Bitmap>(s.set).contains(id);
}

bool insert(rev::Ids64& s, DocId id) {
  if (contains(s, id)) return false;
  if (auto* inl = std::get_if<Inline>(&s.set)) {
    if (inl->count < 8) {
      inl->ids[inl->count++] = id;
      return true;
    }
    // The array lives inside s.set, so its ids are copied out before the assignment replaces it.
    Bitmap b;
    for (DocId x : inl->ids) b.add(x);
    b.add(id);
    s.set = std::move(b);
    return true;
  }
  std::get<Bitmap>(s.set).add(id);
  return true;
}

bool remove(rev::Ids64& s, DocId id) {
  if (auto* inl = std::get_if<Inline>(&s.set)) {
    for (std::uint8_t i = 0; i < inl->count; ++i) {
      if (inl->ids[i] != id) continue;
      // Closing the gap keeps insertion order: 4, 5, 6 without 4 is 5, 6.
      for (std::uint8_t j = i + 1; j < inl->count; ++j) inl->ids[j - 1] = inl->ids[j];
      inl->ids[--inl->count] = 0;
      return true;
    }
    return false;
  }
  auto& b = std::get<Bitmap>(s.set);
  if (!b.remove(id)) return false;
  if (b.cardinality() == 8) {
    Inline inl;
    for (DocId x : b.values()) inl.ids[inl.count++] = x;
    s.set = inl;
  }
  return true;
}

std::vector<DocId> ids(const rev::Ids64& s) {
  std::vector<DocId> out;
  out.reserve(len(s));
  for_each(s, [&](DocId d) { out.push_back(d); });
  return out;
}

}  // namespace engine::idx::hnsw::ids64
