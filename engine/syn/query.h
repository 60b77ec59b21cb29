#pragma once
// Whole query texts: statements separated by `;` up to the end of the text.
#include <string_view>

#include "engine/sql/statement/statement.h"
#include "engine/syn/parser.h"

namespace engine::syn {

// QueryTooLarge for an oversized text, InvalidQuery for a syntax error.
// Nesting limits from MARQUEE_MAX_OBJECT_PARSING_DEPTH and
// MARQUEE_MAX_QUERY_PARSING_DEPTH.
Result<sql::Query> parse(std::string_view text);
// The same with the given limits.
Result<sql::Query> parse_with(std::string_view text, ParserSettings settings);

}  // namespace engine::syn
