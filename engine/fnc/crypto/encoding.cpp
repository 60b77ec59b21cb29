/*
 * Turns bytes into unpadded Base64 or hexadecimal text and reads Base64 back. Encoding takes three
 * bytes at a time into four characters, then a tail of one or two bytes; decoding looks each
 * character up in a reverse table and collects bits until a byte is full. The encoder and
 * base64_length must agree, since the output is sized once and then filled by index.
 */
#include "engine/fnc/crypto/encoding.h"

#include <array>

namespace engine::fnc::crypto {

namespace {

// Characters outside the alphabet map to -1. The index goes through unsigned char because a plain
// char may be negative.
std::array<std::int8_t, 256> reverse(std::string_view alphabet) {
  std::array<std::int8_t, 256> r;
  r.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    r[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return r;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> b, std::string_view alphabet, std::string room) {
  const std::size_t n = b.size();
  std::string out = std::move(room);
  out.resize(base64_length(n));
  std::size_t o = 0, i = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = std::uint32_t(b[i]) << 16 | std::uint32_t(b[i + 1]) << 8 | b[i + 2];
    out[o++] = alphabet[v >> 18];
    out[o++] = alphabet[(v >> 12) & 63];
    out[o++] = alphabet[(v >> 6) & 63];
    out[o++] = alphabet[v & 63];
  }
  // One byte left gives two characters, the second with four zero bits below its two: 0xFF becomes
  // /w.
  if (n - i == 1) {
    out[o++] = alphabet[b[i] >> 2];
    out[o++] = alphabet[(b[i] & 3) << 4];
  } else if (n - i == 2) {
    const std::uint32_t v = std::uint32_t(b[i]) << 8 | b[i + 1];
    out[o++] = alphabet[v >> 10];
    out[o++] = alphabet[(v >> 4) & 63];
    out[o++] = alphabet[(v & 15) << 2];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, std::string_view alphabet,
                                                       bool canonical) {
  static const auto standard = reverse(kStandardAlphabet);
  static const auto bcrypt = reverse(kBcryptAlphabet);
  // Whatever is not the standard alphabet is read with bcrypt's table.
  const auto& rev = alphabet == kStandardAlphabet ? standard : bcrypt;
  if (text.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    const int v = rev[static_cast<unsigned char>(ch)];
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      // Keeps only the bits not yet written: 4, 2 or 0 of them as a group of four characters goes
      // by.
      acc &= (1u << bits) - 1;
    }
  }
  // What is left over are the unused low bits of the last character.
  if (canonical && acc != 0) return std::nullopt;
  return out;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace engine::fnc::crypto
