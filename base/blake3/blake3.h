#pragma once
// BLAKE3 in its plain hashing mode (no key, no derivation context).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace base::blake3 {

inline constexpr size_t kDigestSize = 32;

using Digest = std::array<uint8_t, kDigestSize>;

// The default 32-byte digest of `data`.
Digest hash(std::string_view data);

// The digest of `data` as 64 lower-case hexadecimal characters.
std::string hash_hex(std::string_view data);

}  // namespace base::blake3
