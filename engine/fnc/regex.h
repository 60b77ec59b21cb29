#pragma once
// Regular expressions from argument texts, compiled once per pattern and
// shared by all threads through a cache of MARQUEE_REGEX_CACHE_SIZE entries
// that holds at most sql::kept::kRegexBytes: their programs and the
// automata their matches build.
#include <cstdint>
#include <string_view>

#include "base/memory_account.h"
#include "engine/sql/value.h"

namespace engine::fnc {

// The regex a text names: "\/" stands for "/"; a NUL character is refused.
// InvalidRegex with the compiler's message when it does not compile.
Result<sql::Regex> regex_from_text(std::string_view text);

// A regex value as it is, a string compiled; CoerceTo "regex" otherwise.
Result<sql::Regex> regex_from_value(sql::Value v);

// For the tests: whether every entry of the cache's order is in its index
// and every one of its index in its order.
bool regex_cache_is_whole();
// The bytes held by the expressions the cache compiled, those still in use
// after they left it included.
std::uint64_t regex_cache_held();
// The account the cache's expressions are compiled under.
const base::memory::Account& regex_cache_account();

}  // namespace engine::fnc
