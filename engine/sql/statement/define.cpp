// The walks of the definitions, with the index and access settings they hold.
#include "base/describe_debug.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/walk.h"

namespace engine::sql {

PINEBOX_WALKS_DEFINE(DefineStatement)

// Copies, moves and destructors of the types here that hold a variant.
PINEBOX_OUTLINE_VARIANT_DEFINE(TableType)
PINEBOX_OUTLINE_VARIANT_DEFINE(Filter)
PINEBOX_OUTLINE_VARIANT_DEFINE(TablesConfig)
PINEBOX_OUTLINE_VARIANT_DEFINE(FunctionsConfig)
PINEBOX_OUTLINE_VARIANT_DEFINE(ConfigInner)
PINEBOX_OUTLINE_VARIANT_DEFINE(DefineStatement)
PINEBOX_OUTLINE_VARIANT_DEFINE(Index)

}  // namespace engine::sql
