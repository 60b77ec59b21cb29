#pragma once
// CRC-32C (Castagnoli polynomial, reflected form 0x82F63B78).
#include <cstdint>
#include <string_view>

namespace base::snappy {

// Checksum of `data`. Passing an earlier result as `crc` continues it, so
// crc32c(b, crc32c(a)) == crc32c(a + b); 0 starts afresh.
uint32_t crc32c(std::string_view data, uint32_t crc = 0);

// The stored form of a checksum in framed streams: a checksum computed over
// bytes that embed checksums would otherwise be weak.
constexpr uint32_t mask_crc(uint32_t crc) {
  return ((crc >> 15) | (crc << 17)) + 0xa282ead8u;
}

constexpr uint32_t unmask_crc(uint32_t masked) {
  uint32_t r = masked - 0xa282ead8u;
  return (r >> 17) | (r << 15);
}

}  // namespace base::snappy
