// The walks of the clause records shared by statements and graph steps.
#include "base/describe_debug.h"
#include "engine/sql/clause.h"
#include "engine/sql/statement/auth.h"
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

// Copies, moves and destructors of the types here that hold a variant.
PINEBOX_OUTLINE_VARIANT_DEFINE(Field)
PINEBOX_OUTLINE_VARIANT_DEFINE(Ordering)
PINEBOX_OUTLINE_VARIANT_DEFINE(With)
PINEBOX_OUTLINE_VARIANT_DEFINE(Data)
PINEBOX_OUTLINE_VARIANT_DEFINE(Output)
PINEBOX_OUTLINE_VARIANT_DEFINE(Permission)
PINEBOX_OUTLINE_VARIANT_DEFINE(Base)
PINEBOX_OUTLINE_VARIANT_DEFINE(Level)

}  // namespace engine::sql
