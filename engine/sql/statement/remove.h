/*
 * Holds the parsed forms of REMOVE, ALTER and REBUILD as plain records, each with a description of
 * its fields that marks those added in later revisions. RemoveStatement, AlterStatement and
 * RebuildStatement each wrap their records in a variant whose alternatives have fixed stored
 * indexes. A new field has to be entered twice, as a member and in the description. The copies,
 * moves, destructors and walks of the three variants are defined in remove.cpp by the matching
 * macros, so a further enumeration needs its lines there as well.
 */
#pragma once
// REMOVE, ALTER and REBUILD statements.
#include <optional>
#include <string>
#include <variant>

#include "base/outline.h"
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
  // The revision has to match the highest since() of the description: name belongs to each
  // revision, if_exists starts at 2 and expunge at 3. A further field needs revision 4 and
  // since(4), or forms stored at revision 3 would be read as if they held it.
  DESCRIBE_REVISION(3)
  DESCRIBE(RemoveNamespaceStatement, FIELD(name).ident().identifier(), FIELD(if_exists).since(2), FIELD(expunge).since(3))
};
struct RemoveDatabaseStatement {
  Ident name;
  bool if_exists = false;
  bool expunge = false;
  DESCRIBE_REVISION(3)
  DESCRIBE(RemoveDatabaseStatement, FIELD(name).ident().identifier(), FIELD(if_exists).since(2), FIELD(expunge).since(3))
};
struct RemoveFunctionStatement {
  Ident name;
  bool if_exists = false;
  DESCRIBE_REVISION(2)
  DESCRIBE(RemoveFunctionStatement, FIELD(name).ident().identifier(), FIELD(if_exists).since(2))
};
struct RemoveAnalyzerStatement {
  Ident name;
  bool if_exists = false;
  DESCRIBE_REVISION(2)
  DESCRIBE(RemoveAnalyzerStatement, FIELD(name).ident().identifier(), FIELD(if_exists).since(2))
};
struct RemoveAccessStatement {
  Ident name;
  Base base;
  bool if_exists = false;
  DESCRIBE_REVISION(2)
  DESCRIBE(RemoveAccessStatement, FIELD(name).ident().identifier(), FIELD(base), FIELD(if_exists).since(2))
};
struct RemoveParamStatement {
  Ident name;
  bool if_exists = false;
  DESCRIBE_REVISION(2)
  DESCRIBE(RemoveParamStatement, FIELD(name).ident().identifier(), FIELD(if_exists).since(2))
};
struct RemoveTableStatement {
  Ident name;
  bool if_exists = false;
  bool expunge = false;
  DESCRIBE_REVISION(3)
  DESCRIBE(RemoveTableStatement, FIELD(name).ident().identifier(), FIELD(if_exists).since(2), FIELD(expunge).since(3))
};
struct RemoveEventStatement {
  Ident name;
  Ident what;
  bool if_exists = false;
  DESCRIBE_REVISION(2)
  DESCRIBE(RemoveEventStatement, FIELD(name).ident().identifier(), FIELD(what).ident().identifier(), FIELD(if_exists).since(2))
};
struct RemoveFieldStatement {
  // A path of parts instead of a single identifier, so its description carries none of the
  // identifier marks that `what` has.
  Idiom name;
  Ident what;
  bool if_exists = false;
  DESCRIBE_REVISION(2)
  DESCRIBE(RemoveFieldStatement, FIELD(name), FIELD(what).ident().identifier(), FIELD(if_exists).since(2))
};
struct RemoveIndexStatement {
  Ident name;
  Ident what;
  bool if_exists = false;
  DESCRIBE_REVISION(2)
  DESCRIBE(RemoveIndexStatement, FIELD(name).ident().identifier(), FIELD(what).ident().identifier(), FIELD(if_exists).since(2))
};
struct RemoveUserStatement {
  Ident name;
  Base base;
  bool if_exists = false;
  DESCRIBE_REVISION(2)
  DESCRIBE(RemoveUserStatement, FIELD(name).ident().identifier(), FIELD(base), FIELD(if_exists).since(2))
};
// No statement text leads here.
struct RemoveModelStatement {
  Ident name;
  // Plain text, not an identifier: the diagnostic text shows it as "1", while name appears as
  // Ident("m").
  std::string version;
  bool if_exists = false;
  DESCRIBE_REVISION(2)
  DESCRIBE(RemoveModelStatement, FIELD(name).ident().identifier(), FIELD(version), FIELD(if_exists).since(2))
};

struct RemoveStatement {
// One list feeds both the wrapper structs and the described alternatives, so a kind's name and
// stored index cannot drift apart between them. The variant below is spelled out by hand: a new
// kind goes into both places, at the same position and with the next free index.
#define PINEBOX_REMOVE_VARIANTS_(X)                                                                           \
  X(Namespace, 0) X(Database, 1) X(Function, 2) X(Analyzer, 3) X(Access, 4) X(Param, 5) X(Table, 6) X(Event, 7) \
  X(Field, 8) X(Index, 9) X(User, 10) X(Model, 11)
// X(Table, 6) yields a struct Table around RemoveTableStatement; the index is ignored in this
// expansion. Within RemoveStatement, Table and Index therefore mean these wrappers and hide the
// types of the same name in the namespace.
#define PINEBOX_WRAP_(name, index) \
  struct name {                    \
    Remove##name##Statement v;     \
    DESCRIBE_TUPLE(name, FIELD(v)) \
  };
  PINEBOX_REMOVE_VARIANTS_(PINEBOX_WRAP_)
#undef PINEBOX_WRAP_
  std::variant<Namespace, Database, Function, Analyzer, Access, Param, Table, Event, Field, Index, User, Model> v;
  PINEBOX_OUTLINE_VARIANT(RemoveStatement, v)
#define PINEBOX_VARIANT_(name, index) ALTERNATIVE(name, index),
  DESCRIBE_VARIANTS(RemoveStatement, v, PINEBOX_REMOVE_VARIANTS_(PINEBOX_VARIANT_))
#undef PINEBOX_VARIANT_
#undef PINEBOX_REMOVE_VARIANTS_
  PINEBOX_WALKS(RemoveStatement)
};
// Checks the count alone; two alternatives swapped in the variant would still pass.
static_assert(std::variant_size_v<decltype(RemoveStatement::v)> == 12);

// Absent settings leave the stored table unchanged. `changefeed` and
// `comment` have three states: absent, present and empty (cleared by NONE),
// present with a value.
struct AlterTableStatement {
  Ident name;
  bool if_exists = false;
  // Test with has_value(), not by the value: an engaged false is a setting, while an empty
  // optional is none.
  std::optional<bool> drop;
  std::optional<bool> full;
  std::optional<Permissions> permissions;
  // Assigning std::nullopt empties the outer optional and so means "unchanged"; to clear the
  // setting, the outer one must hold an empty inner one, as after assigning
  // std::optional<ChangeFeed>{}. Check the outer before looking into it.
  std::optional<std::optional<ChangeFeed>> changefeed;
  std::optional<std::optional<Strand>> comment;
  std::optional<TableType> kind;
  DESCRIBE(AlterTableStatement, FIELD(name).identifier(), FIELD(if_exists), FIELD(drop), FIELD(full), FIELD(permissions),
           FIELD(changefeed), FIELD(comment).strand(), FIELD(kind))
};

struct AlterStatement {
  struct Table {
    AlterTableStatement v;
    DESCRIBE_TUPLE(Table, FIELD(v))
  };
  std::variant<Table> v;
  PINEBOX_OUTLINE_VARIANT(AlterStatement, v)
  DESCRIBE_VARIANTS(AlterStatement, v, ALTERNATIVE(Table, 0))
  PINEBOX_WALKS(AlterStatement)
};
static_assert(std::variant_size_v<decltype(AlterStatement::v)> == 1);

struct RebuildIndexStatement {
  Ident name;
  Ident what;
  bool if_exists = false;
  DESCRIBE(RebuildIndexStatement, FIELD(name).identifier(), FIELD(what).identifier(), FIELD(if_exists))
};

struct RebuildStatement {
  struct Index {
    RebuildIndexStatement v;
    DESCRIBE_TUPLE(Index, FIELD(v))
  };
  std::variant<Index> v;
  PINEBOX_OUTLINE_VARIANT(RebuildStatement, v)
  DESCRIBE_VARIANTS(RebuildStatement, v, ALTERNATIVE(Index, 0))
  PINEBOX_WALKS(RebuildStatement)
};
static_assert(std::variant_size_v<decltype(RebuildStatement::v)> == 1);

}  // namespace engine::sql
