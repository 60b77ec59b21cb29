#pragma once
// A generator of 32-bit ids stored under one key: the next id never handed
// out, and the set of ids freed for reuse, which go first, smallest first.
// Stored form: 0 without a freed set, or 1, a u64 little-endian length n and
// n bytes of the set in the portable Roaring form (either cookie is read);
// then the next id as u32 little-endian. The counter never wraps: its last
// value, 4294967295, is never handed out, so the stored form stays exact.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <utility>

#include "engine/err/error.h"
#include "engine/kvs/kv.h"

namespace engine::kvs {

class U32IdGenerator {
 public:
  // From the stored form, or a fresh generator (next id 0) without one. A
  // malformed form is Bincode with the decoder's message ("unknown cookie
  // value", "size is greater than supported" for the bitmap).
  static Result<U32IdGenerator> make(Key key, std::optional<std::span<const std::uint8_t>> stored);

  // The smallest freed id, else the next new one. Unreachable once the
  // counter has no ids left; the state is then unchanged.
  Result<std::uint32_t> get_next_id();
  // The key and the stored form when an id was taken since the generator was
  // built; nothing otherwise.
  std::optional<std::pair<Key, Val>> encode_if_updated() const;

  std::uint32_t next() const { return next_; }
  const std::optional<std::set<std::uint32_t>>& freed() const { return freed_; }

  // The stored form of the state (also used to build test states).
  static Val encode(std::uint32_t next, const std::optional<std::set<std::uint32_t>>& freed);

 private:
  Key key_;
  std::uint32_t next_ = 0;
  std::optional<std::set<std::uint32_t>> freed_;
  bool updated_ = false;
};

}  // namespace engine::kvs
