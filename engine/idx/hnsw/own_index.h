#pragma once
// Where an overlay's own map (a node or a vector per id, none for one it
// removed) holds each id, in a table by id, so that a search that asks for
// every element it meets finds whether the overlay holds it without
// hashing. The map's entries stay where they are until the map erases one,
// which only a save point's rollback does: the table is then made again.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine::idx::hnsw {

template <class V>
class OwnIndex {
 public:
  using Entry = const std::optional<V>*;

  // Whether the table answers for `id`; past it the map is asked.
  bool covers(std::uint64_t id) const { return id < at_.size() || !held(id); }
  // The map's entry of a covered id, null when the map holds none.
  Entry at(std::uint64_t id) const { return id < at_.size() ? at_[id] : nullptr; }
  // The map has just made or replaced the entry `e` of `id`.
  template <class Map>
  void put(std::uint64_t id, Entry e, const Map& map) {
    mark(id);
    if (id < at_.size()) {
      at_[id] = e;
      return;
    }
    // Ids run densely from 0 in practice; sparse ones cost no room.
    const std::uint64_t bound = 2 * static_cast<std::uint64_t>(map.size()) + 64;
    if (id >= bound) return;
    // Grown, the table takes every entry it now covers from the map.
    grow(std::min<std::uint64_t>(std::max<std::uint64_t>(id + 1, 2 * at_.size()), bound), map);
  }
  // Made again from the whole map (a copy's own).
  template <class Map>
  void rebuild(const Map& map) {
    bits_.clear();
    std::uint64_t top = 0;
    for (const auto& [n, e] : map) {
      mark(n);
      top = std::max<std::uint64_t>(top, n + 1);
    }
    grow(std::min<std::uint64_t>(top, 2 * static_cast<std::uint64_t>(map.size()) + 64), map);
  }
  // After a rollback of `map` that changed only `keys`: their entries again.
  template <class Map>
  void refresh(const std::vector<std::uint64_t>& keys, const Map& map) {
    for (std::uint64_t k : keys) {
      if (k >= at_.size()) continue;
      auto it = map.find(k);
      at_[k] = it == map.end() ? nullptr : &it->second;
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
  template <class Map>
  void grow(std::uint64_t size, const Map& map) {
    at_.assign(static_cast<std::size_t>(size), nullptr);
    for (const auto& [n, e] : map)
      if (n < size) at_[n] = &e;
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

  std::vector<Entry> at_;
  std::vector<std::uint64_t> bits_;
};

}  // namespace engine::idx::hnsw
