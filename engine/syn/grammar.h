#pragma once
// The grammar steps that call one another across the parser's files: values,
// expressions, paths, kinds, calls and statements are mutually recursive.
// Each step is a free function over the parser frame; a file's own helpers
// stay in that file.
#include "engine/sql/value.h"
#include "engine/syn/parser.h"

namespace engine::sql {
struct DefineStatement;
struct RemoveStatement;
struct AlterStatement;
}  // namespace engine::sql

namespace engine::syn {

// ---- Primary values, objects, record ids, JSON, built-ins ----

// ---- Expressions, paths, kinds, function and model calls ----

// ---- Data and control statements, the statement list ----

// ---- Schema and administration statements ----

// Called with the leading keyword consumed.
PResult<sql::DefineStatement> parse_define(Parser& p);
PResult<sql::RemoveStatement> parse_remove(Parser& p);
PResult<sql::AlterStatement> parse_alter(Parser& p);

}  // namespace engine::syn
