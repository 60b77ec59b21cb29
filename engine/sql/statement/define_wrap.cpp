// The statement wrappers of the definitions: copying, moving and destroying
// them instantiates the payloads' members, kept apart from their walks.
#include "engine/sql/statement/statement.h"

namespace engine::sql {

PINEBOX_STMT_WRAP_DEFINE_HOLDING_BODY(Statement, Define)
PINEBOX_STMT_WRAP_DEFINE(BlockEntry, Define)
PINEBOX_STMT_WRAP_DEFINE(Subquery, Define)

}  // namespace engine::sql
