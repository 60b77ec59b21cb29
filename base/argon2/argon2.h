#pragma once
// Password hashes in the PHC string form, Argon2id with the fixed parameters
// users are defined with, and random bytes from the kernel that report a
// failing source instead of stopping the process.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace base::argon2 {

// Fills `out` from getrandom; fails when the kernel cannot supply the bytes.
Result<void> random_bytes(std::span<std::uint8_t> out);

// `$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>`: 16-byte salt, 32-byte hash,
// both base64 without padding.
Result<std::string> hash_password(std::string_view password);
// The same with a given salt (at least 8 bytes).
Result<std::string> hash_password(std::string_view password, std::span<const std::uint8_t> salt);

// Whether `password` matches the Argon2 PHC string `phc` (argon2d, argon2i or
// argon2id; version 16 or 19; its own parameters, salt and output length),
// compared in constant time. False for anything else, and before any hashing
// for costs past m=77824 KiB, t=8 or p=4, so a planted hash cannot make one
// check a memory or time bomb.
bool verify_password(std::string_view phc, std::string_view password);

// A stored hash in the PHC string form, $id[$v=N][$name=value,...]$salt$hash;
// the views point into the parsed text.
struct Phc {
  std::string_view id;
  std::optional<std::uint64_t> version;
  std::vector<std::pair<std::string_view, std::string_view>> params;
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> hash;
};

// Nullopt unless both salt and hash are there (base64 without padding, a
// hash of 10 to 64 bytes), since a comparer has no use for less.
std::optional<Phc> parse_phc(std::string_view text);

// Whether `text` has the shape of a PHC string: `$id[$v=n][$params][$salt[$hash]]`
// with a lower-case id and base64 salt and hash.
bool is_phc(std::string_view text);

}  // namespace base::argon2
