#pragma once
// Record ids: a table name, a colon and a key, and in value position a key
// range of one table.
#include <string>
#include <string_view>

#include "engine/sql/kind.h"
#include "engine/sql/value.h"
#include "engine/syn/parser.h"

namespace engine::syn {

// Table name, then the table-and-key form (white space allowed around ":").
PResult<sql::Thing> parse_thing(Parser& p);
// The colon and key after a table name just consumed.
PResult<sql::Thing> parse_thing_with_table(Parser& p, std::string tb);
// The form with key ranges, one lexical unit: no white space inside.
PResult<sql::Thing> parse_record_id(Parser& p, std::string tb);
// A key after the colon (or a range operator); never a range.
PResult<sql::Id> parse_record_id_key(Parser& p);
// The inside of r'…' / r"…" after its opening quote.
PResult<sql::Thing> parse_record_string(Parser& p, bool double_quoted);
bool kind_starts_record_id_key(TokenKind k);

// Entry points: a whole text as one record id, with or without key ranges.
// QueryTooLarge for oversized text, InvalidQuery for a syntax error.
Result<sql::Thing> thing(std::string_view text);
Result<sql::Thing> thing_with_range(std::string_view text);

// The parser's readers for casts from text (sql::convert_to and friends).
sql::TextReaders cast_readers();

}  // namespace engine::syn
