#include "engine/fnc/string/text.h"

#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace engine::fnc::string {

std::u32string chars(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    auto c = base::decode_utf8(s, pos);
    out.push_back(c ? *c : U'\uFFFD');
  }
  return out;
}

std::size_t char_count(std::string_view s) {
  // Every byte that is not a continuation byte (10xxxxxx) starts a
  // character; eight bytes at a time, the continuation bytes' high bits
  // counted. They are summed by a multiply, each a 1 in its own byte: the
  // build assumes no bit-count instruction, and std::popcount would be a
  // library call per word.
  std::size_t cont = 0, i = 0;
  for (std::uint64_t w; i + 8 <= s.size(); i += 8) {
    std::memcpy(&w, s.data() + i, 8);
    const std::uint64_t ones = (w & ~(w << 1) & 0x8080808080808080ull) >> 7;
    cont += static_cast<std::size_t>((ones * 0x0101010101010101ull) >> 56);
  }
  for (; i < s.size(); ++i) cont += (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  return s.size() - cont;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace engine::fnc::string
