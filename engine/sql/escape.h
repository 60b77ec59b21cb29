#pragma once
// Escaping of names and texts in MarqueeQL text.
#include <optional>
#include <string>
#include <string_view>

namespace engine::sql::escape {

// The identifier in backticks when it is one of the reserved words (any
// letter case), else nothing.
std::optional<std::string> escape_reserved_keyword(std::string_view ident);
// Unchanged when a letter or "_" followed by letters, digits and "_";
// otherwise in backticks with inner backticks and backslashes escaped (an
// empty name too, so that it reads back).
std::string escape_ident(std::string_view ident);
// The reserved-word escape, else escape_ident.
std::string ident_text(std::string_view ident);
// Unchanged when made of letters, digits and "_" not starting with a digit;
// otherwise in double quotes with inner double quotes and backslashes escaped.
std::string quote_object_key(std::string_view key);
// Unchanged when non-empty, made of letters, digits and "_" and not only
// digits; otherwise between ⟨ and ⟩ with every ⟩ and backslash inside
// escaped.
std::string escape_rid(std::string_view text);
// In single quotes (backslashes doubled), or in double quotes when the text
// holds a single quote (double quotes and backslashes escaped).
std::string quote_str(std::string_view text);

}  // namespace engine::sql::escape
