#pragma once
// The character classes of tokenizing: ASCII by hand, beyond it the Unicode
// properties of the same names.
namespace engine::idx::ft {

bool is_alphabetic(char32_t c);
// General categories Nd, Nl and No.
bool is_numeric(char32_t c);
bool is_white_space(char32_t c);
bool is_lowercase(char32_t c);
bool is_uppercase(char32_t c);
// U+0021 to U+002F, U+003A to U+0040, U+005B to U+0060, U+007B to U+007E.
inline bool is_ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}
// What may belong to a token: alphabetic, numeric or ASCII punctuation.
inline bool is_token_char(char32_t c) { return is_alphabetic(c) || is_numeric(c) || is_ascii_punctuation(c); }

}  // namespace engine::idx::ft
