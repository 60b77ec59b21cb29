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
  bool covers(std::uint64_t id) const { return id < at_.size(); }
  // The map's entry of a covered id, null when the map holds none.
  Entry at(std::uint64_t id) const { return at_[id]; }
  // The map has just made or replaced the entry `e` of `id`.
  template <class Map>
  void put(std::uint64_t id, Entry e, const Map& map) {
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
  // After the map erased entries: every entry it holds, again.
  template <class Map>
  void rebuild(const Map& map) {
    grow(std::min<std::uint64_t>(at_.size(), 2 * static_cast<std::uint64_t>(map.size()) + 64), map);
  }

 private:
  template <class Map>
  void grow(std::uint64_t size, const Map& map) {
    at_.assign(static_cast<std::size_t>(size), nullptr);
    for (const auto& [n, e] : map)
      if (n < size) at_[n] = &e;
  }

  std::vector<Entry> at_;
};

}  // namespace engine::idx::hnsw
