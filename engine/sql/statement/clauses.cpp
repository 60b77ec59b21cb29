// The walks of the clause records shared by statements and graph steps.
#include "base/describe_debug.h"
#include "engine/sql/clause.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/walk.h"

namespace engine::sql {

PINEBOX_WALKS_DEFINE(Fields)
PINEBOX_WALKS_DEFINE(Graph)
PINEBOX_WALKS_DEFINE(Data)
PINEBOX_WALKS_DEFINE(Output)
PINEBOX_WALKS_DEFINE(Permission)
PINEBOX_WALKS_DEFINE(Permissions)
PINEBOX_WALKS_DEFINE(View)

}  // namespace engine::sql
