#include "engine/fnc/string/text.h"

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
  std::size_t n = 0;
  // Every byte that is not a continuation byte starts a character.
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace engine::fnc::string
