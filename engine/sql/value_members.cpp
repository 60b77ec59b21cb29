// The copies, moves and destructors of the payload types that hold a
// variant, instantiated here once rather than in every file that copies one.
#include "base/outline.h"
#include "engine/sql/operation.h"
#include "engine/sql/value.h"

namespace engine::sql {

PINEBOX_OUTLINE_VARIANT_DEFINE(Id)
PINEBOX_OUTLINE_VARIANT_DEFINE(Literal)
PINEBOX_OUTLINE_VARIANT_DEFINE(Part)
PINEBOX_OUTLINE_VARIANT_DEFINE(RecursionPlan)
PINEBOX_OUTLINE_VARIANT_DEFINE(Operator)
PINEBOX_OUTLINE_VARIANT_DEFINE(Expression)
PINEBOX_OUTLINE_VARIANT_DEFINE(Mock)
PINEBOX_OUTLINE_VARIANT_DEFINE(Function)
PINEBOX_OUTLINE_VARIANT_DEFINE(Operation)

}  // namespace engine::sql
