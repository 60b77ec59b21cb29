#pragma once
// The byte types of the store: keys, values, ranges and the entries a range
// read gives back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/key/writer.h"

namespace engine::kvs {

// Ordered bytewise as unsigned bytes; a proper prefix orders first.
using Key = key::Key;
using Val = std::vector<std::uint8_t>;
using Pair = std::pair<Key, Val>;

// Pairs read into one buffer, each key followed by its value: a buffer
// kept from batch to batch costs no allocation per pair once it has grown.
class PairBuffer {
 public:
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::span<const std::uint8_t> key(std::size_t i) const {
    const std::size_t at = i == 0 ? 0 : ends_[i - 1].val;
    return {bytes_.data() + at, ends_[i].key - at};
  }
  std::span<const std::uint8_t> val(std::size_t i) const {
    return {bytes_.data() + ends_[i].key, ends_[i].val - ends_[i].key};
  }
  void append(std::span<const std::uint8_t> k, std::span<const std::uint8_t> v) {
    bytes_.insert(bytes_.end(), k.begin(), k.end());
    const std::size_t key_end = bytes_.size();
    bytes_.insert(bytes_.end(), v.begin(), v.end());
    ends_.push_back({key_end, bytes_.size()});
  }
  // Empties it, keeping the room it has.
  void clear() {
    bytes_.clear();
    ends_.clear();
  }
  void reserve(std::size_t pairs) { ends_.reserve(pairs); }
  // Room for `pairs` pairs of `bytes` bytes in all: filled up to it, the
  // buffer is neither moved nor grown.
  void reserve(std::size_t pairs, std::size_t bytes) {
    ends_.reserve(pairs);
    bytes_.reserve(bytes);
  }
  // The keys' and values' bytes held.
  std::size_t bytes() const { return bytes_.size(); }

 private:
  struct End {
    std::size_t key;
    std::size_t val;
  };
  std::vector<std::uint8_t> bytes_;
  std::vector<End> ends_;
};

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
