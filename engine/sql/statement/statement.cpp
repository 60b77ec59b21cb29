// The copies, moves and destructors of the three statement enumerations;
// each alternative's own members are defined in its payload's group file.
#include "base/outline.h"
#include "engine/sql/statement/statement.h"

namespace engine::sql {

PINEBOX_OUTLINE_VARIANT_DEFINE(Statement)
PINEBOX_OUTLINE_VARIANT_DEFINE(BlockEntry)
PINEBOX_OUTLINE_VARIANT_DEFINE(Subquery)

}  // namespace engine::sql
