#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace base {

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF).
bool is_utf8(std::string_view s);

enum class Utf8Error : std::uint8_t {
  Truncated,  // the text ends inside a character whose bytes so far are valid
  Invalid,    // overlong, surrogate, beyond U+10FFFF, or a stray byte
};

// The character starting at s[pos], with pos moved past it. On failure pos
// is past the bytes examined, the offending one included. pos < s.size().
std::expected<char32_t, Utf8Error> decode_utf8(std::string_view s, std::size_t& pos);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);

// `s` as text: each maximal subpart of an ill-formed sequence (the longest
// start of a well-formed character there, else one byte) becomes one
// U+FFFD, so a run is replaced as Python's "replace" and every other
// conforming decoder replaces it. Well-formed text comes back unchanged.
std::string lossy_utf8(std::string_view s);

}  // namespace base
