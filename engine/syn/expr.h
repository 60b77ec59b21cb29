#pragma once
// Whole texts read as one value, expression, path or kind; the grammar
// steps themselves are in grammar.h.
#include <optional>
#include <string_view>

#include "engine/sql/value.h"
#include "engine/syn/parser.h"

namespace engine::syn {

// Each fails with QueryTooLarge for an oversized text and InvalidQuery for
// a syntax error, also when tokens are left over.
// Bare words are fields.
Result<sql::Value> value(std::string_view text);
// Bare words read with the parser's default setting (fields).
Result<sql::Value> expr(std::string_view text);
// A path starting with a field name or a graph step.
Result<sql::Idiom> idiom(std::string_view text);
Result<sql::Kind> kind(std::string_view text);

// The lexer's number as a value-model number.
sql::Number to_sql_number(const Number& n);
// The negated number; nothing for the smallest integer, which has none.
std::optional<sql::Number> try_neg(const sql::Number& n);

}  // namespace engine::syn
