#pragma once
// REMOVE, ALTER and REBUILD statements.
#include <optional>
#include <string>
#include <variant>

#include "base/describe.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/value.h"
#include "engine/sql/walk_decl.h"

namespace engine::sql {

// `expunge` (AND EXPUNGE) exists only for namespaces, databases and tables.
struct RemoveNamespaceStatement {
  Ident name;
  bool if_exists = false;
  bool expunge = false;
  DESCRIBE(RemoveNamespaceStatement, FIELD(name), FIELD(if_exists), FIELD(expunge))
};
struct RemoveDatabaseStatement {
  Ident name;
  bool if_exists = false;
  bool expunge = false;
  DESCRIBE(RemoveDatabaseStatement, FIELD(name), FIELD(if_exists), FIELD(expunge))
};
struct RemoveFunctionStatement {
  Ident name;
  bool if_exists = false;
  DESCRIBE(RemoveFunctionStatement, FIELD(name), FIELD(if_exists))
};
struct RemoveAnalyzerStatement {
  Ident name;
  bool if_exists = false;
  DESCRIBE(RemoveAnalyzerStatement, FIELD(name), FIELD(if_exists))
};
struct RemoveAccessStatement {
  Ident name;
  Base base;
  bool if_exists = false;
  DESCRIBE(RemoveAccessStatement, FIELD(name), FIELD(base), FIELD(if_exists))
};
struct RemoveParamStatement {
  Ident name;
  bool if_exists = false;
  DESCRIBE(RemoveParamStatement, FIELD(name), FIELD(if_exists))
};
struct RemoveTableStatement {
  Ident name;
  bool if_exists = false;
  bool expunge = false;
  DESCRIBE(RemoveTableStatement, FIELD(name), FIELD(if_exists), FIELD(expunge))
};
struct RemoveEventStatement {
  Ident name;
  Ident what;
  bool if_exists = false;
  DESCRIBE(RemoveEventStatement, FIELD(name), FIELD(what), FIELD(if_exists))
};
struct RemoveFieldStatement {
  Idiom name;
  Ident what;
  bool if_exists = false;
  DESCRIBE(RemoveFieldStatement, FIELD(name), FIELD(what), FIELD(if_exists))
};
struct RemoveIndexStatement {
  Ident name;
  Ident what;
  bool if_exists = false;
  DESCRIBE(RemoveIndexStatement, FIELD(name), FIELD(what), FIELD(if_exists))
};
struct RemoveUserStatement {
  Ident name;
  Base base;
  bool if_exists = false;
  DESCRIBE(RemoveUserStatement, FIELD(name), FIELD(base), FIELD(if_exists))
};
// No statement text leads here.
struct RemoveModelStatement {
  Ident name;
  std::string version;
  bool if_exists = false;
  DESCRIBE(RemoveModelStatement, FIELD(name), FIELD(version), FIELD(if_exists))
};

struct RemoveStatement {
#define PINEBOX_REMOVE_VARIANTS_(X)                                                                           \
  X(Namespace, 0) X(Database, 1) X(Function, 2) X(Analyzer, 3) X(Access, 4) X(Param, 5) X(Table, 6) X(Event, 7) \
  X(Field, 8) X(Index, 9) X(User, 10) X(Model, 11)
#define PINEBOX_WRAP_(name, index) \
  struct name {                    \
    Remove##name##Statement v;     \
    DESCRIBE_TUPLE(name, FIELD(v)) \
  };
  PINEBOX_REMOVE_VARIANTS_(PINEBOX_WRAP_)
#undef PINEBOX_WRAP_
  std::variant<Namespace, Database, Function, Analyzer, Access, Param, Table, Event, Field, Index, User, Model> v;
#define PINEBOX_VARIANT_(name, index) ALTERNATIVE(name, index),
  DESCRIBE_VARIANTS(RemoveStatement, v, PINEBOX_REMOVE_VARIANTS_(PINEBOX_VARIANT_))
#undef PINEBOX_VARIANT_
#undef PINEBOX_REMOVE_VARIANTS_
  PINEBOX_WALKS(RemoveStatement)
};
static_assert(std::variant_size_v<decltype(RemoveStatement::v)> == 12);

// Absent settings leave the stored table unchanged. `changefeed` and
// `comment` have three states: absent, present and empty (cleared by NONE),
// present with a value.
struct AlterTableStatement {
  Ident name;
  bool if_exists = false;
  std::optional<bool> drop;
  std::optional<bool> full;
  std::optional<Permissions> permissions;
  std::optional<std::optional<ChangeFeed>> changefeed;
  std::optional<std::optional<Strand>> comment;
  std::optional<TableType> kind;
  DESCRIBE(AlterTableStatement, FIELD(name), FIELD(if_exists), FIELD(drop), FIELD(full), FIELD(permissions),
           FIELD(changefeed), FIELD(comment), FIELD(kind))
};

struct AlterStatement {
  struct Table {
    AlterTableStatement v;
    DESCRIBE_TUPLE(Table, FIELD(v))
  };
  std::variant<Table> v;
  DESCRIBE_VARIANTS(AlterStatement, v, ALTERNATIVE(Table, 0))
  PINEBOX_WALKS(AlterStatement)
};
static_assert(std::variant_size_v<decltype(AlterStatement::v)> == 1);

struct RebuildIndexStatement {
  Ident name;
  Ident what;
  bool if_exists = false;
  DESCRIBE(RebuildIndexStatement, FIELD(name), FIELD(what), FIELD(if_exists))
};

struct RebuildStatement {
  struct Index {
    RebuildIndexStatement v;
    DESCRIBE_TUPLE(Index, FIELD(v))
  };
  std::variant<Index> v;
  DESCRIBE_VARIANTS(RebuildStatement, v, ALTERNATIVE(Index, 0))
  PINEBOX_WALKS(RebuildStatement)
};
static_assert(std::variant_size_v<decltype(RebuildStatement::v)> == 1);

}  // namespace engine::sql
