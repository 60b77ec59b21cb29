// The walks of the ACCESS statement.
#include "base/describe_debug.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/walk.h"

namespace engine::sql {

PINEBOX_WALKS_DEFINE(AccessStatement)

}  // namespace engine::sql
