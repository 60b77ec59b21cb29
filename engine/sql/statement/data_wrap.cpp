// The statement wrappers of the data statements: copying, moving and destroying
// them instantiates the payloads' members, kept apart from their walks.
#include "engine/sql/statement/statement.h"

namespace engine::sql {

PINEBOX_STMT_WRAP_DEFINE(Statement, Create)
PINEBOX_STMT_WRAP_DEFINE(Statement, Delete)
PINEBOX_STMT_WRAP_DEFINE(Statement, Insert)
PINEBOX_STMT_WRAP_DEFINE(Statement, Kill)
PINEBOX_STMT_WRAP_DEFINE(Statement, Live)
PINEBOX_STMT_WRAP_DEFINE(Statement, Relate)
PINEBOX_STMT_WRAP_DEFINE(Statement, Select)
PINEBOX_STMT_WRAP_DEFINE(Statement, Update)
PINEBOX_STMT_WRAP_DEFINE(Statement, Upsert)
PINEBOX_STMT_WRAP_DEFINE(BlockEntry, Select)
PINEBOX_STMT_WRAP_DEFINE(BlockEntry, Create)
PINEBOX_STMT_WRAP_DEFINE(BlockEntry, Update)
PINEBOX_STMT_WRAP_DEFINE(BlockEntry, Delete)
PINEBOX_STMT_WRAP_DEFINE(BlockEntry, Relate)
PINEBOX_STMT_WRAP_DEFINE(BlockEntry, Insert)
PINEBOX_STMT_WRAP_DEFINE(BlockEntry, Upsert)
PINEBOX_STMT_WRAP_DEFINE(Subquery, Select)
PINEBOX_STMT_WRAP_DEFINE(Subquery, Create)
PINEBOX_STMT_WRAP_DEFINE(Subquery, Update)
PINEBOX_STMT_WRAP_DEFINE(Subquery, Delete)
PINEBOX_STMT_WRAP_DEFINE(Subquery, Relate)
PINEBOX_STMT_WRAP_DEFINE(Subquery, Insert)
PINEBOX_STMT_WRAP_DEFINE(Subquery, Upsert)

}  // namespace engine::sql
