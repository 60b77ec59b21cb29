#pragma once
// Steps the DEFINE, REMOVE and ALTER files share among themselves.
#include "engine/sql/statement/define.h"
#include "engine/syn/parser.h"
#include "engine/syn/stmt_detail.h"
#include "engine/syn/text.h"

namespace engine::syn {

// IF NOT EXISTS or OVERWRITE (only one: IF is tried first).
struct Head {
  bool if_not_exists = false;
  bool overwrite = false;
};
PResult<Head> parse_head(Parser& p);

using stmt::expect;
// Consumes an opening delimiter and returns its span.
PResult<Span> expect_open(Parser& p, DelimKind d);

// After TYPE: ANY, NORMAL, or RELATION and its schema.
PResult<sql::TableType> parse_table_type(Parser& p);

PResult<sql::DefineIndexStatement> parse_define_index(Parser& p);
PResult<sql::DefineUserStatement> parse_define_user(Parser& p);
PResult<sql::DefineAccessStatement> parse_define_access(Parser& p);

}  // namespace engine::syn
