#pragma once
// The statement kinds, one row each: every fact the engine keeps per kind.
// The enumerations that hold statements (statement.h), their wrappers'
// members (wraps.cpp), the parser's dispatch (engine/syn/statement_table.h),
// the checks for writes and effects (engine/dbs/writeable.cpp,
// engine/eval/effects.cpp) and the executor's refusal of the kinds it owns
// (engine/dbs/statement.cpp) are generated from it. A row names every column;
// none has a default.
//
//   name        the wrapper's name in each enumeration, and its stored name
//   payload     the record it holds (the same in every enumeration)
//   keyword     the keyword that starts it
//   parse step  the parser's step after the keyword
//   statement, entry, subquery
//               its stored index as a statement of a query, an entry of a
//               block `{ ... }` and a nested statement inside a value; 0
//               where that enumeration does not hold it. Each enumeration
//               orders its alternatives by these indexes.
//   since       the first revision that stored it (1: the first); an
//               enumeration's revision is the latest of its statements'
//   group       parsed inside parentheses, as a subquery (1) or not (0)
//   reserved    refused inside parentheses with an error that says so (1);
//               any other keyword there reads as a one-part path
//   effect      what running it does (StatementEffect below): Writes, Reads,
//               Acts or Owned
//   value       starts a value wherever one is read, without parentheses,
//               as a subquery holding it (1), and is written back so; the
//               subquery column must hold it
//
// A statement of a query may be any row; an entry of a block, any row the
// block enumeration holds.
//
// A new kind is its row and these, each a compile error while missing:
//   - the payload: a described record in one of this folder's headers
//     (data.h, control.h, define.h, remove.h, access.h), included by
//     statement.h, with its eq, partial_cmp, hash and debug defined beside
//     it (PINEBOX_WALKS_DEFINE);
//   - the parse step: declared in engine/syn/stmt_steps.h (or grammar.h)
//     and defined among engine/syn's statement files;
//   - its text: `fmt(Out&, const Payload&)` in engine/sql/fmt_statement.cpp,
//     read back by the parse step;
//   - the executor: its branch in `dispatch` (engine/dbs/statement.cpp),
//     unless its effect is Owned, in which case engine/dbs/executor.cpp runs
//     it.
// Its stored, content and JSON forms come from the payload's description,
// once its type is in the instantiation groups (engine/sql/groups.h).
//
//  name      payload            keyword   parse step      statement entry subquery since group reserved effect value
#define PINEBOX_STATEMENTS(X)                                                                   \
  X(Analyze,  AnalyzeStatement,  Analyze,  parse_analyze,   1,  0,  0, 1, 0, 1, Acts,   0)    \
  X(Begin,    BeginStatement,    Begin,    parse_begin,     2,  0,  0, 1, 0, 1, Owned,  0)    \
  X(Break,    BreakStatement,    Break,    parse_break,     3, 13,  0, 1, 0, 1, Acts,   0)    \
  X(Continue, ContinueStatement, Continue, parse_continue,  4, 14,  0, 1, 0, 1, Acts,   0)    \
  X(Cancel,   CancelStatement,   Cancel,   parse_cancel,    5,  0,  0, 1, 0, 1, Owned,  0)    \
  X(Commit,   CommitStatement,   Commit,   parse_commit,    6,  0,  0, 1, 0, 1, Owned,  0)    \
  X(Create,   CreateStatement,   Create,   parse_create,    7,  4,  4, 1, 1, 0, Writes, 0)    \
  X(Define,   DefineStatement,   Define,   parse_define,    8, 10,  9, 1, 1, 0, Writes, 0)    \
  X(Delete,   DeleteStatement,   Delete,   parse_delete,    9,  6,  6, 1, 1, 0, Writes, 0)    \
  X(Foreach,  ForeachStatement,  For,      parse_foreach,  10, 15,  0, 1, 0, 1, Acts,   0)    \
  X(Ifelse,   IfelseStatement,   If,       parse_if,       11,  2,  1, 1, 0, 0, Reads,  1)    \
  X(Info,     InfoStatement,     Info,     parse_info,     12,  0,  0, 1, 0, 1, Acts,   0)    \
  X(Insert,   InsertStatement,   Insert,   parse_insert,   13,  8,  8, 1, 1, 0, Writes, 0)    \
  X(Kill,     KillStatement,     Kill,     parse_kill,     14,  0,  0, 1, 0, 1, Writes, 0)    \
  X(Live,     LiveStatement,     Live,     parse_live,     15,  0,  0, 1, 0, 1, Writes, 0)    \
  X(Option,   OptionStatement,   Option,   parse_option,   16,  0,  0, 1, 0, 1, Owned,  0)    \
  X(Output,   OutputStatement,   Return,   parse_return,   17,  9,  2, 1, 1, 0, Reads,  0)    \
  X(Relate,   RelateStatement,   Relate,   parse_relate,   18,  7,  7, 1, 1, 0, Writes, 0)    \
  X(Remove,   RemoveStatement,   Remove,   parse_remove,   19, 11, 10, 1, 1, 0, Writes, 0)    \
  X(Select,   SelectStatement,   Select,   parse_select,   20,  3,  3, 1, 1, 0, Reads,  0)    \
  X(Set,      SetStatement,      Let,      parse_let,      21,  1,  0, 1, 0, 1, Reads,  0)    \
  X(Show,     ShowStatement,     Show,     parse_show,     22,  0,  0, 1, 0, 1, Acts,   0)    \
  X(Sleep,    SleepStatement,    Sleep,    parse_sleep,    23,  0,  0, 1, 0, 1, Acts,   0)    \
  X(Update,   UpdateStatement,   Update,   parse_update,   24,  5,  5, 1, 1, 0, Writes, 0)    \
  X(Throw,    ThrowStatement,    Throw,    parse_throw,    25, 12,  0, 1, 0, 1, Reads,  0)    \
  X(Use,      UseStatement,      Use,      parse_use,      26,  0,  0, 1, 0, 1, Owned,  0)    \
  X(Rebuild,  RebuildStatement,  Rebuild,  parse_rebuild,  27, 16, 11, 2, 1, 0, Writes, 0)    \
  X(Upsert,   UpsertStatement,   Upsert,   parse_upsert,   28, 17, 12, 3, 1, 0, Writes, 0)    \
  X(Alter,    AlterStatement,    Alter,    parse_alter,    29, 18, 13, 4, 0, 0, Writes, 0)    \
  X(Access,   AccessStatement,   Access,   parse_access,   30,  0,  0, 5, 0, 0, Writes, 0)

namespace engine::sql {

// What running a statement does, for the checks made before it runs.
enum class StatementEffect : unsigned char {
  // It writes, whatever it holds.
  Writes,
  // It only reads: what it holds decides, and a block or subquery of such
  // statements is free of effects.
  Reads,
  // It acts otherwise (a loop, a wait, a report, a jump), so it is never
  // free of effects, and it writes only through what it holds.
  Acts,
  // It changes the session or ends its transaction; the executor runs it
  // itself, so no block or subquery holds it.
  Owned,
};

}  // namespace engine::sql

// Expands `PINEBOX_STMT_HELD(index)(tokens)` to the tokens when `index` is a
// stored index, to nothing when it is 0.
#define PINEBOX_STMT_HELD(index) PINEBOX_STMT_CAT_(PINEBOX_STMT_IF_, PINEBOX_STMT_ZERO_(index))
#define PINEBOX_STMT_CAT_(a, b) PINEBOX_STMT_CAT_I_(a, b)
#define PINEBOX_STMT_CAT_I_(a, b) a##b
#define PINEBOX_STMT_ZERO_(x) PINEBOX_STMT_PICK_(PINEBOX_STMT_PROBE_##x, 0, )
#define PINEBOX_STMT_PICK_(...) PINEBOX_STMT_SECOND_(__VA_ARGS__)
#define PINEBOX_STMT_SECOND_(a, b, ...) b
#define PINEBOX_STMT_PROBE_0 ~, 1
#define PINEBOX_STMT_IF_0(...) __VA_ARGS__
#define PINEBOX_STMT_IF_1(...)
