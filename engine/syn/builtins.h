#pragma once
// The built-in function and constant paths: one fixed table, looked up
// without regard to ASCII letter case, and the nearest entry for a path
// that is not in it.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/sql/value_core.h"

namespace engine::syn {

struct BuiltinPath {
  std::string_view path;                  // as stored: `math::abs`, `math::PI`
  std::optional<sql::Constant> constant;  // empty for a function
};

// All entries in their fixed order.
std::span<const BuiltinPath> builtin_paths();
// The entry whose path equals `text` up to ASCII case, or null.
const BuiltinPath* find_builtin(std::string_view text);
// The first entry in table order nearest to `text`, when within 3 edits.
std::optional<std::string_view> suggest_builtin(std::string_view text);
// Edit distance over bytes, ASCII case ignored; anything above `cutoff`
// may be reported as cutoff + 1. Both texts shorter than 53 bytes, or
// lengths more than `cutoff` apart.
std::uint8_t levenshtein(std::string_view a, std::string_view b, std::uint8_t cutoff);

}  // namespace engine::syn
