#pragma once
// The ceiling on what one statement builds in memory, and a rough measure
// of what a value holds, for the places that grow without bound: result
// sets, target lists, texts.
#include <cstdint>
#include <string_view>

#include "engine/err/error.h"

namespace engine::sql {

class Value;

namespace memory {

// The ceiling in bytes (MARQUEE_QUERY_MEMORY_LIMIT).
std::uint64_t limit();
// InsufficientReserve naming `what` and the ceiling when `bytes` is past it.
Result<void> check(std::uint64_t bytes, std::string_view what);
// About the bytes `v` takes, its own slot included: heap blocks counted by
// their content, map nodes by a fixed overhead. Walks the whole tree, so
// callers measure a sample.
std::uint64_t approx_size(const Value& v);

// Counts what a growing collection holds by measuring one item in `kEvery`
// and taking the others to be alike.
class Tally {
 public:
  static constexpr std::uint64_t kEvery = 64;
  // Adds one item; fails once the estimate passes the ceiling.
  Result<void> add(const Value& v, std::string_view what);
  // Adds `n` items of `bytes` each, measured by the caller.
  Result<void> add_bytes(std::uint64_t n, std::uint64_t bytes, std::string_view what);
  std::uint64_t bytes() const { return bytes_; }

 private:
  std::uint64_t count_ = 0;
  std::uint64_t sample_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace memory
}  // namespace engine::sql
