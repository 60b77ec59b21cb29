#pragma once
// Up to eight bytes read as one little-endian word, never past the last.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace base {

[[gnu::always_inline]] inline std::uint64_t load_le_upto8(const void* from, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(from);
  if (n >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  if (n >= 4) {
    // Two overlapping words; the second shifted over the bytes the first holds.
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    return a | (std::uint64_t(b) << ((n - 4) * 8));
  }
  if (n == 0) return 0;
  return std::uint64_t{p[0]} | (std::uint64_t{p[n / 2]} << (n / 2 * 8)) | (std::uint64_t{p[n - 1]} << ((n - 1) * 8));
}

}  // namespace base
