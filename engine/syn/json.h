#pragma once
// JSON text read into a value with the query language's lexer: JSON's own
// forms plus single quotes, unquoted keys, trailing commas, the language's
// numbers and durations, and record ids written `table:key`.
#include <string_view>

#include "engine/sql/value.h"

namespace engine::syn {

// The whole text as one value. QueryTooLarge for oversized text,
// InvalidQuery for a syntax error (too deep a nesting included).
Result<sql::Value> json(std::string_view text);

}  // namespace engine::syn
