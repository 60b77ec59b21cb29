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

// The statement wrappers of these payloads.
PINEBOX_STMT_WRAP_DEFINE(Statement, Analyze)
PINEBOX_STMT_WRAP_DEFINE(Statement, Begin)
PINEBOX_STMT_WRAP_DEFINE(Statement, Break)
PINEBOX_STMT_WRAP_DEFINE(Statement, Continue)
PINEBOX_STMT_WRAP_DEFINE(Statement, Cancel)
PINEBOX_STMT_WRAP_DEFINE(Statement, Commit)
PINEBOX_STMT_WRAP_DEFINE_HOLDING_BODY(Statement, Foreach)
PINEBOX_STMT_WRAP_DEFINE(Statement, Ifelse)
PINEBOX_STMT_WRAP_DEFINE(Statement, Info)
PINEBOX_STMT_WRAP_DEFINE(Statement, Option)
PINEBOX_STMT_WRAP_DEFINE(Statement, Output)
PINEBOX_STMT_WRAP_DEFINE(Statement, Set)
PINEBOX_STMT_WRAP_DEFINE(Statement, Show)
PINEBOX_STMT_WRAP_DEFINE(Statement, Sleep)
PINEBOX_STMT_WRAP_DEFINE(Statement, Throw)
PINEBOX_STMT_WRAP_DEFINE(Statement, Use)
PINEBOX_STMT_WRAP_DEFINE(BlockEntry, Set)
PINEBOX_STMT_WRAP_DEFINE(BlockEntry, Ifelse)
PINEBOX_STMT_WRAP_DEFINE(BlockEntry, Output)
PINEBOX_STMT_WRAP_DEFINE(BlockEntry, Throw)
PINEBOX_STMT_WRAP_DEFINE(BlockEntry, Break)
PINEBOX_STMT_WRAP_DEFINE(BlockEntry, Continue)
PINEBOX_STMT_WRAP_DEFINE(BlockEntry, Foreach)
PINEBOX_STMT_WRAP_DEFINE(Subquery, Ifelse)
PINEBOX_STMT_WRAP_DEFINE(Subquery, Output)

// Copies, moves and destructors of the types here that hold a variant.
PINEBOX_OUTLINE_VARIANT_DEFINE(AnalyzeStatement)
PINEBOX_OUTLINE_VARIANT_DEFINE(InfoStatement)

}  // namespace engine::sql
