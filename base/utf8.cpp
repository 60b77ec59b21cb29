#include "base/utf8.h"

namespace base {

namespace {

// The continuation count of a lead byte and the range its first
// continuation must fall in; the ranges are what rule out overlong forms,
// surrogates and code points beyond U+10FFFF. Zero for a byte that cannot
// start a character.
struct Lead {
  int more = 0;
  unsigned char lo = 0x80, hi = 0xBF;
};

Lead lead_of(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {1};
  if (c == 0xE0) return {2, 0xA0, 0xBF};
  if (c == 0xED) return {2, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {2};
  if (c == 0xF0) return {3, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {3};
  if (c == 0xF4) return {3, 0x80, 0x8F};
  return {};
}

}  // namespace

bool is_utf8(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (!decode_utf8(s, pos)) return false;
  }
  return true;
}

std::expected<char32_t, Utf8Error> decode_utf8(std::string_view s, std::size_t& pos) {
  const auto c = static_cast<unsigned char>(s[pos++]);
  if (c < 0x80) return char32_t(c);
  const Lead lead = lead_of(c);
  if (lead.more == 0) return std::unexpected(Utf8Error::Invalid);
  char32_t v = c & (0x3F >> lead.more);
  unsigned char lo = lead.lo, hi = lead.hi;
  for (int i = 0; i < lead.more; ++i) {
    if (pos >= s.size()) return std::unexpected(Utf8Error::Truncated);
    const auto b = static_cast<unsigned char>(s[pos++]);
    if (b < lo || b > hi) return std::unexpected(Utf8Error::Invalid);
    v = (v << 6) | (b & 0x3F);
    lo = 0x80, hi = 0xBF;
  }
  return v;
}

std::string lossy_utf8(std::string_view s) {
  if (is_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    const auto c = decode_utf8(s, pos);
    if (c) {
      out.append(s.substr(start, pos - start));
      continue;
    }
    // The decoder stops past the byte that broke the character; unless that
    // was the first, it begins the next part.
    if (c.error() == Utf8Error::Invalid && pos - start > 1) --pos;
    out += "\xEF\xBF\xBD";
  }
  return out;
}

void append_utf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xF0 | (c >> 18));
    s += char(0x80 | ((c >> 12) & 0x3F));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
}

}  // namespace base
