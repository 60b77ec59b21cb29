#pragma once
// The statement kinds, one row each; the enumerations that hold statements
// (statement.h) and the parser's dispatch (engine/syn/statement_table.h) are
// generated from it.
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
//
// A statement of a query may be any row; an entry of a block, any row the
// block enumeration holds.
//
//  name      payload            keyword   parse step      statement entry subquery since group reserved
#define PINEBOX_STATEMENTS(X)                                                              \
  X(Analyze,  AnalyzeStatement,  Analyze,  parse_analyze,   1,  0,  0, 1, 0, 1)          \
  X(Begin,    BeginStatement,    Begin,    parse_begin,     2,  0,  0, 1, 0, 1)          \
  X(Break,    BreakStatement,    Break,    parse_break,     3, 13,  0, 1, 0, 1)          \
  X(Continue, ContinueStatement, Continue, parse_continue,  4, 14,  0, 1, 0, 1)          \
  X(Cancel,   CancelStatement,   Cancel,   parse_cancel,    5,  0,  0, 1, 0, 1)          \
  X(Commit,   CommitStatement,   Commit,   parse_commit,    6,  0,  0, 1, 0, 1)          \
  X(Create,   CreateStatement,   Create,   parse_create,    7,  4,  4, 1, 1, 0)          \
  X(Define,   DefineStatement,   Define,   parse_define,    8, 10,  9, 1, 1, 0)          \
  X(Delete,   DeleteStatement,   Delete,   parse_delete,    9,  6,  6, 1, 1, 0)          \
  X(Foreach,  ForeachStatement,  For,      parse_foreach,  10, 15,  0, 1, 0, 1)          \
  X(Ifelse,   IfelseStatement,   If,       parse_if,       11,  2,  1, 1, 0, 0)          \
  X(Info,     InfoStatement,     Info,     parse_info,     12,  0,  0, 1, 0, 1)          \
  X(Insert,   InsertStatement,   Insert,   parse_insert,   13,  8,  8, 1, 1, 0)          \
  X(Kill,     KillStatement,     Kill,     parse_kill,     14,  0,  0, 1, 0, 1)          \
  X(Live,     LiveStatement,     Live,     parse_live,     15,  0,  0, 1, 0, 1)          \
  X(Option,   OptionStatement,   Option,   parse_option,   16,  0,  0, 1, 0, 1)          \
  X(Output,   OutputStatement,   Return,   parse_return,   17,  9,  2, 1, 1, 0)          \
  X(Relate,   RelateStatement,   Relate,   parse_relate,   18,  7,  7, 1, 1, 0)          \
  X(Remove,   RemoveStatement,   Remove,   parse_remove,   19, 11, 10, 1, 1, 0)          \
  X(Select,   SelectStatement,   Select,   parse_select,   20,  3,  3, 1, 1, 0)          \
  X(Set,      SetStatement,      Let,      parse_let,      21,  1,  0, 1, 0, 1)          \
  X(Show,     ShowStatement,     Show,     parse_show,     22,  0,  0, 1, 0, 1)          \
  X(Sleep,    SleepStatement,    Sleep,    parse_sleep,    23,  0,  0, 1, 0, 1)          \
  X(Update,   UpdateStatement,   Update,   parse_update,   24,  5,  5, 1, 1, 0)          \
  X(Throw,    ThrowStatement,    Throw,    parse_throw,    25, 12,  0, 1, 0, 1)          \
  X(Use,      UseStatement,      Use,      parse_use,      26,  0,  0, 1, 0, 1)          \
  X(Rebuild,  RebuildStatement,  Rebuild,  parse_rebuild,  27, 16, 11, 2, 1, 0)          \
  X(Upsert,   UpsertStatement,   Upsert,   parse_upsert,   28, 17, 12, 3, 1, 0)          \
  X(Alter,    AlterStatement,    Alter,    parse_alter,    29, 18, 13, 4, 0, 0)          \
  X(Access,   AccessStatement,   Access,   parse_access,   30,  0,  0, 5, 0, 0)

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
