#pragma once
// The byte types of the store: keys, values, ranges and the entries a range
// read gives back.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/key/writer.h"

namespace engine::kvs {

// Ordered bytewise as unsigned bytes; a proper prefix orders first.
using Key = key::Key;
using Val = std::vector<std::uint8_t>;
using Pair = std::pair<Key, Val>;

// A point in the store's history; the RocksDB back end keeps none.
using Version = std::optional<std::uint64_t>;

// [start, end): start included, end excluded. Empty when start is not below end.
struct Range {
  Key start;
  Key end;
  friend bool operator==(const Range&, const Range&) = default;
};

// The key followed by one byte: with 0x00 the smallest key after it, with
// 0xFF the exclusive end of the keys it prefixes.
inline Key append(Key k, std::uint8_t b) {
  k.push_back(b);
  return k;
}
inline Range prefix_range(const Key& p) { return Range{p, append(p, 0xFF)}; }

// A per-database 64-bit counter big-endian, then two zero bytes.
using Versionstamp = std::array<std::uint8_t, 10>;

}  // namespace engine::kvs
