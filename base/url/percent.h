/*
 * Escapes URL bytes as "%XY" and turns such escapes back into bytes. Each set is a 256-entry table
 * built at compile time, where true marks a byte to escape, and larger sets are made by adding
 * characters to smaller ones. Encoding looks up one byte at a time and appends to the caller's
 * string. '%' is in none of the sets, so escapes already in the text are kept and not escaped
 * twice.
 */
#pragma once
// Percent-encoding sets of URL components. Bytes at or above 0x80 belong to
// every set, so encoding a UTF-8 text byte by byte encodes whole characters.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace base::url {

enum class EncodeSet : std::uint8_t { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

namespace detail {

using Table = std::array<bool, 256>;

// Works on its own copy of the table, so the base set stays unchanged.
constexpr Table with(Table t, std::string_view extra) {
  for (char c : extra) t[static_cast<unsigned char>(c)] = true;
  return t;
}

constexpr Table c0_control_table() {
  Table t{};
  // The upper bound puts 0x7f in the set along with the bytes from 0x80.
  for (int i = 0; i < 256; ++i) t[i] = i < 0x20 || i > 0x7e;
  return t;
}

constexpr Table kC0 = c0_control_table();
constexpr Table kFragment = with(kC0, " \"<>`");
constexpr Table kQuery = with(kC0, " \"#<>");
constexpr Table kSpecialQuery = with(kQuery, "'");
constexpr Table kPath = with(kQuery, "?`{}");
constexpr Table kUserinfo = with(kPath, "/:;=@[\\]^|");

constexpr const Table& table(EncodeSet set) {
  switch (set) {
    case EncodeSet::C0Control: return kC0;
    case EncodeSet::Fragment: return kFragment;
    case EncodeSet::Query: return kQuery;
    case EncodeSet::SpecialQuery: return kSpecialQuery;
    case EncodeSet::Path: return kPath;
    case EncodeSet::Userinfo: return kUserinfo;
  }
  return kC0;
}

}  // namespace detail

inline bool in_set(EncodeSet set, unsigned char byte) { return detail::table(set)[byte]; }

inline void append_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_set(set, byte)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  // The high half comes first: '/' is 0x2F and is written "%2F" under Userinfo.
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xf]);
}

inline void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
}

inline int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XY" with two hex digits becomes the byte; any other "%" stays as it is.
inline std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(static_cast<unsigned char>(text[i + 1]));
      int lo = hex_value(static_cast<unsigned char>(text[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Steps past both digits so that the output is not decoded again: "%2541" gives "%41", not
        // "A".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace base::url
