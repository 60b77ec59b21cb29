#pragma once
// The relation schema after TYPE RELATION: FROM/IN and TO/OUT table lists,
// then ENFORCED.
#include "engine/sql/statement/define.h"
#include "engine/syn/parser.h"

namespace engine::syn {

// One or more table names separated by `|`, as a record kind.
PResult<sql::Kind> parse_relation_tables(Parser& p);
PResult<sql::Relation> parse_relation_schema(Parser& p);

}  // namespace engine::syn
