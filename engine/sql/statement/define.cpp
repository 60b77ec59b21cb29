// The walks of the definitions, with the index and access settings they hold.
#include "base/describe_debug.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/walk.h"

namespace engine::sql {

PINEBOX_WALKS_DEFINE(DefineStatement)

}  // namespace engine::sql
