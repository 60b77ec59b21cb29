// The walks of the removal, alter and rebuild statements.
#include "base/describe_debug.h"
#include "engine/sql/statement/remove.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/walk.h"

namespace engine::sql {

PINEBOX_WALKS_DEFINE(RemoveStatement)
PINEBOX_WALKS_DEFINE(AlterStatement)
PINEBOX_WALKS_DEFINE(RebuildStatement)

// The statement wrappers of these payloads.
PINEBOX_STMT_WRAP_DEFINE(Statement, Remove)
PINEBOX_STMT_WRAP_DEFINE(Statement, Rebuild)
PINEBOX_STMT_WRAP_DEFINE(Statement, Alter)
PINEBOX_STMT_WRAP_DEFINE(BlockEntry, Remove)
PINEBOX_STMT_WRAP_DEFINE(BlockEntry, Rebuild)
PINEBOX_STMT_WRAP_DEFINE(BlockEntry, Alter)
PINEBOX_STMT_WRAP_DEFINE(Subquery, Remove)
PINEBOX_STMT_WRAP_DEFINE(Subquery, Rebuild)
PINEBOX_STMT_WRAP_DEFINE(Subquery, Alter)

// Copies, moves and destructors of the types here that hold a variant.
PINEBOX_OUTLINE_VARIANT_DEFINE(RemoveStatement)
PINEBOX_OUTLINE_VARIANT_DEFINE(AlterStatement)
PINEBOX_OUTLINE_VARIANT_DEFINE(RebuildStatement)

}  // namespace engine::sql
