#pragma once
// The neighbour sets of an HNSW layer: a short inline array for the small
// link limits, a hash set for the others. The layer code is written once
// over the set type; these two classes give it the same operations.
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "base/hash/hash.h"

namespace engine::idx::hnsw {

using ElementId = std::uint64_t;

// Hashes element ids under a key drawn for each map, so that iteration
// orders differ between maps and processes and nothing comes to rely on one.
// Cheap and noexcept, so the tables keep no hash codes: equality of two
// tables under different keys then compares by membership.
struct IdHash {
  std::uint64_t key = base::hash::RandomState::make().k0;
  std::size_t operator()(std::uint64_t x) const noexcept {
    x ^= key;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return static_cast<std::size_t>(x ^ (x >> 31));
  }
};

// The visited sets of the searches and the seen set of the heuristic.
using IdHashSet = std::unordered_set<ElementId, IdHash>;

// At most N ids, inline, in insertion order. An insertion that would make it
// hold N + 1 is refused: the set never grows past its room.
template <std::size_t N>
class FixedIdSet {
 public:
  static constexpr std::size_t capacity = N;

  FixedIdSet() = default;
  // The room is fixed; the hint only matches the hash set's constructor.
  explicit FixedIdSet(std::size_t /*hint*/) {}

  // False only when `id` is new and the set is full: nothing changes then.
  [[nodiscard]] bool insert(ElementId id) {
    if (contains(id)) return true;
    if (count_ == N) return false;
    ids_[count_++] = id;
    return true;
  }
  // The later members move down one place and keep their order.
  bool remove(ElementId id) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (ids_[i] != id) continue;
      for (std::size_t j = i + 1; j < count_; ++j) ids_[j - 1] = ids_[j];
      --count_;
      return true;
    }
    return false;
  }
  bool contains(ElementId id) const {
    for (std::size_t i = 0; i < count_; ++i)
      if (ids_[i] == id) return true;
    return false;
  }
  std::size_t len() const { return count_; }
  bool is_empty() const { return count_ == 0; }
  const ElementId* begin() const { return ids_.data(); }
  const ElementId* end() const { return ids_.data() + count_; }

  friend bool operator==(const FixedIdSet& a, const FixedIdSet& b) {
    if (a.count_ != b.count_) return false;
    for (std::size_t i = 0; i < a.count_; ++i)
      if (a.ids_[i] != b.ids_[i]) return false;
    return true;
  }

 private:
  std::array<ElementId, N> ids_{};
  std::size_t count_ = 0;
};

// Any number of ids, in the table's order.
class HashIdSet {
 public:
  static constexpr std::size_t capacity = SIZE_MAX;

  HashIdSet() = default;
  explicit HashIdSet(std::size_t hint) { s_.reserve(hint); }

  [[nodiscard]] bool insert(ElementId id) {
    s_.insert(id);
    return true;
  }
  bool remove(ElementId id) { return s_.erase(id) > 0; }
  bool contains(ElementId id) const { return s_.contains(id); }
  std::size_t len() const { return s_.size(); }
  bool is_empty() const { return s_.empty(); }
  auto begin() const { return s_.begin(); }
  auto end() const { return s_.end(); }

  friend bool operator==(const HashIdSet& a, const HashIdSet& b) { return a.s_ == b.s_; }

 private:
  IdHashSet s_;
};

}  // namespace engine::idx::hnsw
