#pragma once
// Small helpers over UTF-8 text shared by the string functions.
#include <optional>
#include <string>
#include <string_view>

#include "engine/err/error.h"

namespace engine::fnc::string {

// The characters of valid UTF-8 text; a stray byte becomes U+FFFD.
std::u32string chars(std::string_view s);
// The number of characters.
std::size_t char_count(std::string_view s);
// The Unicode White_Space property.
bool is_white_space(char32_t c);
// The full Unicode lower- or upper-case mapping of the text (ß upper-cases
// to SS, a final sigma lower-cases to ς); InsufficientReserve once its
// buffers would take the query past its memory ceiling.
Result<std::string> case_map(std::string_view s, bool upper);
// unidecode's transliteration of a character beyond ASCII, possibly empty;
// nullopt where it has none (emoji names are for slugs only).
std::optional<std::string_view> ascii_of(char32_t c);
// A to Z lowered; every other byte as it is.
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace engine::fnc::string
