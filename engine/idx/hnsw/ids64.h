#pragma once
// The operations on a stored set of document ids. A set of n ids is held
// Empty (n = 0), Single (1), Inline2 … Inline8 (2 to 8, in insertion order)
// or Bitmap (9 and more, ascending); every operation keeps the form for
// its count.
#include <cstdint>
#include <vector>

#include "engine/rev/index_state.h"

namespace engine::idx::hnsw {

using DocId = std::uint64_t;

enum class Ids64Form : std::uint8_t {
  Empty,
  Single,
  Inline2,
  Inline3,
  Inline4,
  Inline5,
  Inline6,
  Inline7,
  Inline8,
  Bitmap,
};

namespace ids64 {

// A set holding no id.
inline rev::Ids64 empty() { return rev::Ids64{rev::Ids64::Inline{}}; }
Ids64Form form(const rev::Ids64& s);
std::uint64_t len(const rev::Ids64& s);
bool contains(const rev::Ids64& s, DocId id);
// Both change the set in place and answer whether it changed: an id already
// held is not inserted again, an absent one is not removed.
bool insert(rev::Ids64& s, DocId id);
bool remove(rev::Ids64& s, DocId id);
// Inline ids in their order, a bitmap's ascending.
std::vector<DocId> ids(const rev::Ids64& s);

template <class F>
void for_each(const rev::Ids64& s, F&& f) {
  if (const auto* inl = std::get_if<rev::Ids64::Inline>(&s.set)) {
    for (std::uint8_t i = 0; i < inl->count; ++i) f(inl->ids[i]);
    return;
  }
  const auto& b = std::get<base::roaring::Bitmap64>(s.set);
  for (auto v = b.next_from(0); v; v = *v == UINT64_MAX ? std::nullopt : b.next_from(*v + 1)) f(*v);
}

}  // namespace ids64

}  // namespace engine::idx::hnsw
