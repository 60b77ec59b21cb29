// The walks of the control statements.
#include "base/describe_debug.h"
#include "engine/sql/statement/control.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/walk.h"

namespace engine::sql {

PINEBOX_WALKS_DEFINE(SetStatement)
PINEBOX_WALKS_DEFINE(OutputStatement)
PINEBOX_WALKS_DEFINE(ThrowStatement)
PINEBOX_WALKS_DEFINE(IfelseStatement)
PINEBOX_WALKS_DEFINE(ForeachStatement)
PINEBOX_WALKS_DEFINE(SleepStatement)
PINEBOX_WALKS_DEFINE(UseStatement)
PINEBOX_WALKS_DEFINE(OptionStatement)
PINEBOX_WALKS_DEFINE(AnalyzeStatement)
PINEBOX_WALKS_DEFINE(InfoStatement)
PINEBOX_WALKS_DEFINE(ShowStatement)

// Copies, moves and destructors of the types here that hold a variant.
PINEBOX_OUTLINE_VARIANT_DEFINE(AnalyzeStatement)
PINEBOX_OUTLINE_VARIANT_DEFINE(InfoStatement)

}  // namespace engine::sql
