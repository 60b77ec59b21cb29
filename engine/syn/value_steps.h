#pragma once
// Small pieces shared by the value, object and JSON steps.
#include "engine/sql/value.h"
#include "engine/syn/expr.h"
#include "engine/syn/parser.h"

namespace engine::syn {

// The number or duration read from `t`, the sign or digits token just
// consumed, which must be the latest token lexed.
PResult<sql::Value> lex_numeric_value(Parser& p, Token t);
// The record id (parse_record_id, parse_thing) as a value, built in the
// value's box.
PResult<sql::Value> parse_record_id_value(Parser& p, std::string&& tb);
PResult<sql::Value> parse_thing_value(Parser& p);
// A strand or parameter named by a text step's result, the text moved
// once, into the value's box.
PResult<sql::Value> strand_value(PResult<std::string>&& text);
PResult<sql::Value> param_value(PResult<std::string>&& name);
sql::Value table_value(std::string name);
// Consumes the next token (blanks skipped); it must have kind `k`.
PResult<Token> expect_token(Parser& p, TokenKind k, std::string_view what);

}  // namespace engine::syn
