#pragma once
// The failures of the JSON readers, each assembled from its fixed pieces in
// this one place, so every reader words the same fault alike.
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "sdk/json/json.h"
#include "sdk/json/read.h"

namespace sdk::json::msg {

// The words for the kind met: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"a\"", "sequence", "map".
std::string unexpected(const Json& j);

// "invalid type: <words>, expected <expected>".
ReadError invalid_type(const Json& j, std::string_view expected);
ReadError invalid_type_words(std::string_view words, std::string_view expected);
// "invalid value: <words>, expected <expected>".
ReadError invalid_value(const Json& j, std::string_view expected);
ReadError invalid_value_words(std::string_view words, std::string_view expected);
// "invalid length <n>, expected <expected>".
ReadError invalid_length(std::size_t n, std::string_view expected);
// "missing field `<key>`".
ReadError missing_field(std::string_view key);
// "unknown field `<key>`, expected <names>".
ReadError unknown_field(std::string_view key, std::span<const std::string_view> allowed);
// "unknown variant `<name>`, expected <names>".
ReadError unknown_variant(std::string_view name, std::span<const std::string_view> names);
ReadError text(std::string_view fixed);

// `a`; `a` or `b`; one of `a`, `b`, `c`.
std::string name_list(std::span<const std::string_view> names);
// "<head> with <n> element(s)".
std::string with_elements(std::string_view head, std::size_t n);

inline constexpr std::string_view kNoNul = "a string without any NUL bytes";
inline constexpr std::string_view kNulByte = "contained NUL byte";
inline constexpr std::string_view kFewer = "fewer elements in array";
inline constexpr std::string_view kEnum = "string or map";
inline constexpr std::string_view kSingleKey = "map with a single key";

}  // namespace sdk::json::msg
