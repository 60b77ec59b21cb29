#pragma once
// Small helpers over UTF-8 text shared by the string functions.
#include <string>
#include <string_view>

namespace engine::fnc::string {

// The characters of valid UTF-8 text; a stray byte becomes U+FFFD.
std::u32string chars(std::string_view s);
// The number of characters.
std::size_t char_count(std::string_view s);
// The Unicode White_Space property.
bool is_white_space(char32_t c);

}  // namespace engine::fnc::string
