#pragma once
// Where an overlay's own map (a node or a vector per id, none for one it
// removed) holds each id, in a table over a window of ids, so that a
// search that asks for every element it meets finds whether the overlay
// holds it without hashing. The map's entries stay where they are until the map erases one,
// which only a save point's rollback does: the table is then made again.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/save_points.h"

namespace engine::idx::hnsw {

template <class V>
class OwnIndex {
 public:
  using Entry = const std::optional<V>*;

  // Whether the table answers for `id`; past it the map is asked.
  bool covers(std::uint64_t id) const { return in_table(id) || !held(id); }
  // The map's entry of a covered id, null when the map holds none.
  Entry at(std::uint64_t id) const { return in_table(id) ? at_[id - lo_] : nullptr; }
  // The map has just made or replaced the entry `e` of `id`.
  template <class Map>
  void put(std::uint64_t id, Entry e, const Map& map) {
    mark(id);
    if (in_table(id)) {
      at_[id - lo_] = e;
      return;
    }
    // The table spans a window of ids; a transaction's own ids run densely
    // in practice, though not from 0. A window wider than the map holds
    // (plus some) is not made: sparse ids cost no room.
    const std::uint64_t bound = 2 * static_cast<std::uint64_t>(map.size()) + 64;
    const std::uint64_t lo = at_.empty() ? id : std::min(lo_, id);
    const std::uint64_t hi = at_.empty() ? id + 1 : std::max(lo_ + at_.size(), id + 1);
    if (hi - lo > bound) return;
    // Grown by doubling towards the new id, the table takes every entry it
    // now covers from the map.
    const std::uint64_t size = std::min(std::max(hi - lo, 2 * static_cast<std::uint64_t>(at_.size())), bound);
    grow(id < lo_ && !at_.empty() ? (size > hi ? 0 : hi - size) : lo, size, map);
  }
  // Made again from the whole map (a copy's own).
  template <class Map>
  void rebuild(const Map& map) {
    bits_.clear();
    at_.clear();
    if (map.empty()) return;
    std::uint64_t lo = UINT64_MAX, hi = 0;
    for (const auto& [n, e] : map) {
      mark(n);
      lo = std::min<std::uint64_t>(lo, n);
      hi = std::max<std::uint64_t>(hi, n + 1);
    }
    grow(lo, std::min<std::uint64_t>(hi - lo, 2 * static_cast<std::uint64_t>(map.size()) + 64), map);
  }
  // After a rollback of `map` that changed only `keys`: their entries again.
  template <class Map>
  void refresh(const std::vector<std::uint64_t>& keys, const Map& map) {
    for (std::uint64_t k : keys) {
      if (!in_table(k)) continue;
      auto it = map.find(k);
      at_[k - lo_] = it == map.end() ? nullptr : &it->second;
    }
  }
  // Rolls `own` (a save-pointed map) back, keeping the table true of it.
  template <class Own>
  void roll_back(Own& own) {
    std::vector<std::uint64_t> keys;
    own.for_each_noted([&](std::uint64_t k) { keys.push_back(k); });
    own.rollback();
    refresh(keys, own.map());
  }

 private:
  // Ids below lo_ wrap around past the table's size.
  bool in_table(std::uint64_t id) const { return id - lo_ < at_.size(); }
  template <class Map>
  void grow(std::uint64_t lo, std::uint64_t size, const Map& map) {
    lo_ = lo;
    at_.assign(static_cast<std::size_t>(size), nullptr);
    for (const auto& [n, e] : map)
      if (in_table(n)) at_[n - lo_] = &e;
  }
  // One bit per id the map has ever held: an id never held is known at
  // once not to be the overlay's, past the table as well. Ids past
  // kMarked are all asked of the map.
  static constexpr std::uint64_t kMarked = std::uint64_t{1} << 26;
  bool held(std::uint64_t id) const {
    if (id >= kMarked) return true;
    const std::size_t w = static_cast<std::size_t>(id >> 6);
    return w < bits_.size() && ((bits_[w] >> (id & 63)) & 1) != 0;
  }
  void mark(std::uint64_t id) {
    if (id >= kMarked) return;
    const std::size_t w = static_cast<std::size_t>(id >> 6);
    if (w >= bits_.size()) bits_.resize(std::max(w + 1, 2 * bits_.size()), 0);
    bits_[w] |= std::uint64_t{1} << (id & 63);
  }

  // The table covers the ids from lo_ to lo_ + at_.size().
  std::uint64_t lo_ = 0;
  std::vector<Entry> at_;
  std::vector<std::uint64_t> bits_;
};

// What an overlay holds of its own (a layer's nodes, an element store's
// vectors), by id: a save-pointed map whose entry of an id is its value, or
// none for one the overlay removed, found through the table above. The one
// way an overlay reads, sets and changes its own entries.
template <class V, class Map>
class OwnEntries {
 public:
  using Entry = std::optional<V>;

  OwnEntries() = default;
  explicit OwnEntries(Map m) : own_(std::move(m)) {}
  OwnEntries(const OwnEntries& o) : own_(o.own_) { at_.rebuild(own_.map()); }
  OwnEntries& operator=(const OwnEntries& o) {
    if (this != &o) {
      own_ = o.own_;
      at_.rebuild(own_.map());
    }
    return *this;
  }
  // The map's entries stay where they are: the table stays true.
  OwnEntries(OwnEntries&&) noexcept = default;
  OwnEntries& operator=(OwnEntries&&) noexcept = default;

  // The entry of `id`, or null when the overlay holds nothing of it.
  const Entry* find(std::uint64_t id) const {
    if (at_.covers(id)) return at_.at(id);
    auto it = own_.find(id);
    return it == own_.end() ? nullptr : &it->second;
  }
  // The entry of `id` becomes `v`.
  Entry& assign(std::uint64_t id, Entry v) {
    Entry& at = own_.assign(id, std::move(v));
    at_.put(id, &at, own_.map());
    return at;
  }
  // The entry of `id`, which the overlay holds, kept as it is now for the
  // innermost point before the caller changes it in place.
  Entry& edit(std::uint64_t id) { return own_.edit(id); }
  void point(::base::PointOp op) {
    if (op == ::base::PointOp::Rollback) at_.roll_back(own_);
    else own_.point(op);
  }
  std::size_t depth() const { return own_.depth(); }
  bool empty() const { return own_.empty(); }
  std::size_t size() const { return own_.size(); }
  auto begin() const { return own_.begin(); }
  auto end() const { return own_.end(); }

 private:
  ::base::SavePointed<Map> own_;
  OwnIndex<V> at_;
};

}  // namespace engine::idx::hnsw
