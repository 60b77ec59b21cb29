// The walks of the removal, alter and rebuild statements.
#include "base/describe_debug.h"
#include "engine/sql/statement/remove.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/walk.h"

namespace engine::sql {

PINEBOX_WALKS_DEFINE(RemoveStatement)
PINEBOX_WALKS_DEFINE(AlterStatement)
PINEBOX_WALKS_DEFINE(RebuildStatement)

// Copies, moves and destructors of the types here that hold a variant.
PINEBOX_OUTLINE_VARIANT_DEFINE(RemoveStatement)
PINEBOX_OUTLINE_VARIANT_DEFINE(AlterStatement)
PINEBOX_OUTLINE_VARIANT_DEFINE(RebuildStatement)

}  // namespace engine::sql
