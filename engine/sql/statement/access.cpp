// The walks of the ACCESS statement.
#include "base/describe_debug.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/walk.h"

namespace engine::sql {

PINEBOX_WALKS_DEFINE(AccessStatement)

// Copies, moves and destructors of the types here that hold a variant.
PINEBOX_OUTLINE_VARIANT_DEFINE(JwtAccessVerify)
PINEBOX_OUTLINE_VARIANT_DEFINE(AccessType)
PINEBOX_OUTLINE_VARIANT_DEFINE(Subject)
PINEBOX_OUTLINE_VARIANT_DEFINE(AccessStatement)

}  // namespace engine::sql
