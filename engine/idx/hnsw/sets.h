#pragma once
// The neighbour sets of an HNSW layer: a short inline array for the small
// link limits, a hash set for the others. The layer code is written once
// over the set type; these two classes give it the same operations.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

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

// The visited sets of the searches and the seen set of the heuristic: open
// addressing in one array, as a search visits thousands of ids once each.
class IdHashSet {
 public:
  IdHashSet() = default;
  IdHashSet(std::initializer_list<ElementId> ids) {
    for (ElementId id : ids) insert(id);
  }
  void reserve(std::size_t n) {
    if (n * 2 > slots_.size()) rehash(n * 2);
  }
  // True when `id` was not held.
  bool insert(ElementId id) {
    if (id == kEmpty) return !std::exchange(has_empty_, true);
    if ((used_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
    for (std::size_t i = hash_(id) & mask_;; i = (i + 1) & mask_) {
      if (slots_[i] == id) return false;
      if (slots_[i] == kEmpty) {
        slots_[i] = id;
        ++used_;
        return true;
      }
    }
  }
  bool contains(ElementId id) const {
    if (id == kEmpty) return has_empty_;
    if (slots_.empty()) return false;
    for (std::size_t i = hash_(id) & mask_;; i = (i + 1) & mask_) {
      if (slots_[i] == id) return true;
      if (slots_[i] == kEmpty) return false;
    }
  }
  std::size_t size() const { return used_ + (has_empty_ ? 1 : 0); }

 private:
  static constexpr ElementId kEmpty = UINT64_MAX;  // held in has_empty_
  void rehash(std::size_t want) {
    std::size_t n = 16;
    while (n < want) n *= 2;
    std::vector<ElementId> old(n, kEmpty);
    old.swap(slots_);
    mask_ = n - 1;
    used_ = 0;
    for (ElementId id : old)
      if (id != kEmpty) insert(id);
  }
  std::vector<ElementId> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
  bool has_empty_ = false;
  IdHash hash_;
};

// The visited set of one search: a stamp per id below a bound, made new by
// raising the stamp, so a search clears nothing and, once the table has
// grown, allocates nothing; ids at or above the bound go to a hash set.
class VisitedIds {
 public:
  // Ids below this get a stamp; the others are hashed.
  static constexpr std::size_t kMaxStamped = std::size_t{1} << 22;

  // Empty, with stamps for the ids below `bound` at least (and below
  // kMaxStamped).
  void reset(std::size_t bound) {
    bound = std::min(bound, kMaxStamped);
    if (stamps_.size() < bound) stamps_.resize(bound, 0);
    if (++stamp_ == 0) {
      std::fill(stamps_.begin(), stamps_.end(), 0);
      stamp_ = 1;
    }
    limit_ = stamps_.size();
    if (overflow_.size() != 0) overflow_ = IdHashSet();
  }
  // True when `id` was not held.
  bool insert(ElementId id) {
    if (id < limit_) {
      if (stamps_[id] == stamp_) return false;
      stamps_[id] = stamp_;
      return true;
    }
    return overflow_.insert(id);
  }

 private:
  std::vector<std::uint32_t> stamps_;
  std::uint32_t stamp_ = 0;
  std::size_t limit_ = 0;
  IdHashSet overflow_;
};

// A VisitedIds of this thread, lent for one search and reset to `bound`; a
// search run inside another gets one of its own.
class VisitedLease {
 public:
  explicit VisitedLease(std::size_t bound);
  ~VisitedLease();
  VisitedLease(const VisitedLease&) = delete;
  VisitedLease& operator=(const VisitedLease&) = delete;
  VisitedIds& operator*() const { return *v_; }
  VisitedIds* operator->() const { return v_.get(); }

 private:
  std::unique_ptr<VisitedIds> v_;
};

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
  using Table = std::unordered_set<ElementId, IdHash>;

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
  Table s_;
};

}  // namespace engine::idx::hnsw
