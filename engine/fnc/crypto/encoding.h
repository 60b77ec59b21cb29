#pragma once
// Unpadded Base64 in the standard alphabet and in bcrypt's, and lower-case
// hexadecimal.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::fnc::crypto {

inline constexpr std::string_view kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr std::string_view kBcryptAlphabet =
    "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The text's length for `n` bytes.
constexpr std::size_t base64_length(std::size_t n) { return n / 3 * 4 + (n % 3 == 0 ? 0 : n % 3 + 1); }
// Written over `room`, whose block is used where it is large enough.
std::string base64_encode(std::span<const std::uint8_t> bytes, std::string_view alphabet = kStandardAlphabet,
                          std::string room = {});
// nullopt for a character outside the alphabet, a length of 4k + 1, or (when
// `canonical`) set bits that the last character carries beyond the bytes.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text,
                                                       std::string_view alphabet = kStandardAlphabet,
                                                       bool canonical = true);

std::string hex(std::span<const std::uint8_t> bytes);

}  // namespace engine::fnc::crypto
