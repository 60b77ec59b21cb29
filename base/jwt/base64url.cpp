/*
 * Converts bytes to unpadded base64url text and back. Encoding turns each three bytes into four
 * characters, then handles one or two left over; decoding shifts six bits per character into an
 * accumulator and takes out whole bytes. Both directions rest on one alphabet string.
 */
#include "base/jwt/base64url.h"

#include <array>
#include <cstdint>

namespace base::jwt {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Built at compile time from kAlphabet; -1 marks a character outside it. Indexing by unsigned char
// keeps bytes above 127 from giving a negative index.
constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> v{};
  v.fill(-1);
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return v;
}();

}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t n = at(i) << 16;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
  } else if (rest == 2) {
    std::uint32_t n = at(i) << 16 | at(i + 1) << 8;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
  }
  return out;
}

base::Result<std::string> base64url_decode(std::string_view text) {
  if (text.find('=') != text.npos) return base::fail("base64url text must not be padded");
  // One character over a multiple of four adds just 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return base::fail("base64url text has an impossible length");
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    std::int8_t v = kValues[static_cast<unsigned char>(c)];
    if (v < 0) return base::fail("base64url text holds a character outside its alphabet");
    acc = (acc << 6 | static_cast<std::uint32_t>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xFF);
    }
  }
  // "Zh" gives 25<<6|33 = 1633: the byte is 102 ('f') and the low 4 bits are 1, so it fails where
  // "Zg" passes.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return base::fail("base64url text has non-zero trailing bits");
  return out;
}

}  // namespace base::jwt
