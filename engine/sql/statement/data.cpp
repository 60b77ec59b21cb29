// The walks of the data statements.
#include "base/describe_debug.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/walk.h"

namespace engine::sql {

// These nine lines match the nine structs in data.h that declare PINEBOX_WALKS; a statement added
// there needs its line here, or its walks have no definition.
PINEBOX_WALKS_DEFINE(SelectStatement)
PINEBOX_WALKS_DEFINE(CreateStatement)
PINEBOX_WALKS_DEFINE(UpdateStatement)
PINEBOX_WALKS_DEFINE(UpsertStatement)
PINEBOX_WALKS_DEFINE(DeleteStatement)
PINEBOX_WALKS_DEFINE(InsertStatement)
PINEBOX_WALKS_DEFINE(RelateStatement)
PINEBOX_WALKS_DEFINE(LiveStatement)
PINEBOX_WALKS_DEFINE(KillStatement)

}  // namespace engine::sql
