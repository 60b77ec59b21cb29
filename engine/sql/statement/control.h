/*
 * Holds the parsed form of the control, session and report statements as plain structs with no
 * behaviour of their own. The describe lines give each struct's fields in order, with a revision
 * number where a field came later, and they must change together with the members. Statements that
 * carry fields also declare their walks here, and control.cpp defines them. AnalyzeStatement and
 * InfoStatement have their copies, moves and destructors defined there too, while ShowSince keeps
 * its variant's inline.
 */
#pragma once
// Control, session and report statements: transactions, loop control, LET,
// RETURN, THROW, IF, FOR, SLEEP, USE, OPTION, ANALYZE, INFO and SHOW CHANGES.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/outline.h"
#include "base/describe.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/value.h"
#include "engine/sql/walk_decl.h"

namespace engine::sql {

// A Unit has no fields, so the type alone says which statement was written. The four structs after
// it work the same way.
struct BeginStatement : base::describe::Unit {
  DESCRIBE(BeginStatement)
};
struct CancelStatement : base::describe::Unit {
  DESCRIBE(CancelStatement)
};
struct CommitStatement : base::describe::Unit {
  DESCRIBE(CommitStatement)
};
struct BreakStatement : base::describe::Unit {
  DESCRIBE(BreakStatement)
};
struct ContinueStatement : base::describe::Unit {
  DESCRIBE(ContinueStatement)
};

// LET; `name` is written without its "$".
struct SetStatement {
  std::string name;
  Value what;
  // Added in revision 2: a record of revision 1 carries only `name` and `what` and leaves this
  // empty, as does a LET without a type.
  std::optional<Kind> kind;
  DESCRIBE_REVISION(2)
  DESCRIBE(SetStatement, FIELD(name), FIELD(what), FIELD(kind).since(2))
  PINEBOX_WALKS(SetStatement)
};

// RETURN.
struct OutputStatement {
  Value what;
  std::optional<Fetchs> fetch;
  DESCRIBE(OutputStatement, FIELD(what), FIELD(fetch))
  PINEBOX_WALKS(OutputStatement)
};

struct ThrowStatement {
  Value error;
  DESCRIBE(ThrowStatement, FIELD(error))
  PINEBOX_WALKS(ThrowStatement)
};

// One (condition, branch) pair for IF and each ELSE IF; `close` is ELSE.
struct IfelseStatement {
  // IF a THEN 1 ELSE IF b THEN 2 ELSE 3 gives the pairs (a, 1) and (b, 2) here and 3 in `close`.
  std::vector<std::pair<Value, Value>> exprs;
  std::optional<Value> close;
  DESCRIBE(IfelseStatement, FIELD(exprs), FIELD(close))
  PINEBOX_WALKS(IfelseStatement)
};

struct ForeachStatement {
  Param param;
  Value range;
  Block block;
  DESCRIBE(ForeachStatement, FIELD(param), FIELD(range), FIELD(block))
  PINEBOX_WALKS(ForeachStatement)
};

struct SleepStatement {
  // A Duration and not a Value, so an expression or parameter cannot be held here.
  Duration duration;
  DESCRIBE(SleepStatement, FIELD(duration))
  PINEBOX_WALKS(SleepStatement)
};

struct UseStatement {
  // Each name is optional by itself: a USE that gives only a database leaves `ns` empty, which
  // differs from an empty string.
  std::optional<std::string> ns;
  std::optional<std::string> db;
  DESCRIBE(UseStatement, FIELD(ns), FIELD(db))
  PINEBOX_WALKS(UseStatement)
};

struct OptionStatement {
  Ident name;
  bool what = false;
  DESCRIBE(OptionStatement, FIELD(name).ident().identifier(), FIELD(what))
  PINEBOX_WALKS(OptionStatement)
};

struct AnalyzeStatement {
  // The table first, then the index: the reverse of the text.
  struct Idx {
    // ANALYZE INDEX i ON t puts t here and i in the next field. Both are Ident, so a swap would
    // still compile.
    Ident table;
    Ident index;
    DESCRIBE_TUPLE(Idx, FIELD(table).ident().identifier(), FIELD(index).ident().identifier())
  };
  // A variant even with one alternative, so the described form has a number for the kind, 0 for
  // Idx, and can take further kinds.
  std::variant<Idx> v;
  PINEBOX_OUTLINE_VARIANT(AnalyzeStatement, v)
  DESCRIBE_VARIANTS(AnalyzeStatement, v, ALTERNATIVE(Idx, 0))
  PINEBOX_WALKS(AnalyzeStatement)
};
// Adding an alternative stops the build here, a reminder to extend the ALTERNATIVE list as well.
static_assert(std::variant_size_v<decltype(AnalyzeStatement::v)> == 1);

// `structure` is set by STRUCTURE.
struct InfoStatement {
  struct Root {
    bool structure = false;
    DESCRIBE_TUPLE(Root, FIELD(structure))
  };
  struct Ns {
    bool structure = false;
    DESCRIBE_TUPLE(Ns, FIELD(structure))
  };
  struct Db {
    bool structure = false;
    std::optional<Version> version;
    DESCRIBE_TUPLE(Db, FIELD(structure), FIELD(version))
  };
  struct Tb {
    Ident table;
    bool structure = false;
    std::optional<Version> version;
    DESCRIBE_TUPLE(Tb, FIELD(table).ident().identifier(), FIELD(structure), FIELD(version))
  };
  struct User {
    Ident user;
    std::optional<Base> base;
    bool structure = false;
    DESCRIBE_TUPLE(User, FIELD(user).ident().identifier(), FIELD(base), FIELD(structure))
  };
  // The index first, then the table.
  struct Index {
    Ident index;
    Ident table;
    bool structure = false;
    DESCRIBE_TUPLE(Index, FIELD(index).ident().identifier(), FIELD(table).ident().identifier(), FIELD(structure))
  };
  // The ALTERNATIVE numbers follow this order, Root 0 to Index 5. A new kind belongs at the end
  // with number 6, so that the existing numbers keep their meaning.
  std::variant<Root, Ns, Db, Tb, User, Index> v;
  PINEBOX_OUTLINE_VARIANT(InfoStatement, v)
  DESCRIBE_REVISION(5)
  DESCRIBE_VARIANTS(InfoStatement, v, ALTERNATIVE(Root, 0), ALTERNATIVE(Ns, 1), ALTERNATIVE(Db, 2), ALTERNATIVE(Tb, 3),
                    ALTERNATIVE(User, 4), ALTERNATIVE(Index, 5))
  PINEBOX_WALKS(InfoStatement)
};
static_assert(std::variant_size_v<decltype(InfoStatement::v)> == 6);

// The starting point of SHOW CHANGES, either a time or a versionstamp. A default-built one holds
// Timestamp, the first alternative.
struct ShowSince {
  struct Timestamp {
    Datetime v;
    DESCRIBE_TUPLE(Timestamp, FIELD(v))
  };
  struct Versionstamp {
    std::uint64_t v = 0;
    DESCRIBE_TUPLE(Versionstamp, FIELD(v))
  };
  std::variant<Timestamp, Versionstamp> v;
  DESCRIBE_VARIANTS(ShowSince, v, ALTERNATIVE(Timestamp, 0), ALTERNATIVE(Versionstamp, 1))
};
static_assert(std::variant_size_v<decltype(ShowSince::v)> == 2);

// SHOW CHANGES; no `table` for the whole database.
struct ShowStatement {
  std::optional<Table> table;
  ShowSince since;
  // Empty when no limit was given, which is distinct from a limit of 0.
  std::optional<std::uint32_t> limit;
  DESCRIBE(ShowStatement, FIELD(table), FIELD(since), FIELD(limit))
  PINEBOX_WALKS(ShowStatement)
};

}  // namespace engine::sql
