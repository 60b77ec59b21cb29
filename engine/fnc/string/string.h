#pragma once
// The bodies of the text functions `string::concat` … `string::html::*`.
// Texts are UTF-8; a character is a Unicode scalar value; tests and splits
// compare bytes exactly. The generating functions check their output size
// against the generation allocation limit before building anything; every
// function that builds a text or a list builds it in a checked container
// (sql::memory::Built), and fails with InsufficientReserve once that takes
// the query past its memory ceiling.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/sql/memory.h"
#include "engine/sql/value.h"

namespace engine::fnc::string {

// The raw texts of all arguments with nothing between; output guard.
Result<sql::Value> concat(std::span<const sql::Value> args);
// The raw texts of the second and later arguments joined by the first's;
// "Expected at least one argument" without arguments; output guard.
Result<sql::Value> join(std::span<const sql::Value> args);
sql::Value len(std::string_view s);
// Full Unicode case mappings (ß upper-cases to SS, a final sigma lower-cases
// to ς).
Result<sql::Value> lowercase(std::string_view s);
Result<sql::Value> uppercase(std::string_view s);
Result<sql::Value> repeat(std::string_view s, std::uint64_t count);
// A text pattern is replaced literally, a regular expression by a template
// with $1, $name, ${1}, ${name} and $$. Any other pattern kind fails.
Result<sql::Value> replace(std::string s, const sql::Value& pattern, std::string_view replacement);
Result<sql::Value> reverse(std::string_view s);
// Characters from start (negative counts from the end), at most length of
// them (negative leaves that many off the end).
sql::Value slice(std::string s, std::optional<std::int64_t> start, std::optional<std::int64_t> length);
Result<sql::Value> slug(std::string_view s);
Result<sql::Value> split(std::string_view s, std::string_view separator);
Result<sql::Value> words(std::string_view s);
sql::Value trim(std::string_view s);
sql::Value starts_with(std::string_view s, std::string_view prefix);
sql::Value ends_with(std::string_view s, std::string_view suffix);
sql::Value contains(std::string_view s, std::string_view sub);
sql::Value matches(std::string_view s, const sql::Regex& pattern);
Result<sql::Value> html_encode(std::string_view s);
// The text parsed as an HTML fragment, filtered by the default policy and
// written out again.
Result<sql::Value> html_sanitize(std::string_view s);
// The open elements past which the sanitiser flattens nesting, as browsers'
// parsers do.
inline constexpr std::size_t kSanitizeDeepest = 512;
// As html_sanitize, flattening past `deepest` open elements.
Result<sql::Value> html_sanitize_within(std::string_view s, std::size_t deepest);

// The ASCII slug itself, and the transliteration it starts from, appended
// to `out`.
Result<void> slugify(std::string_view s, sql::memory::Built<std::string>& out);
Result<void> transliterate(std::string_view s, sql::memory::Built<std::string>& out);

}  // namespace engine::fnc::string
