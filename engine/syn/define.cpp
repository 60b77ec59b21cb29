#include "engine/sql/statement/statement.h"
#include "engine/syn/grammar.h"

namespace engine::syn {

PResult<sql::DefineStatement> parse_define(Parser& p) {
  return fail(error_at("DEFINE is not built yet", p.recent_span()));
}

PResult<sql::RemoveStatement> parse_remove(Parser& p) {
  return fail(error_at("REMOVE is not built yet", p.recent_span()));
}

PResult<sql::AlterStatement> parse_alter(Parser& p) {
  return fail(error_at("ALTER is not built yet", p.recent_span()));
}

}  // namespace engine::syn
