/*
 * Models each DEFINE statement as a plain record and gathers the records into DefineStatement,
 * whose variant holds one of them inside a wrapper named for its kind. The describe lines fix the
 * order of the fields and mark late ones with the revision that brought them, so an older record
 * leaves those at their defaults. Types that hold a variant only declare their copies, moves and
 * destructors here, and define.cpp defines them. Of the types here only DefineStatement declares
 * walks.
 */
#pragma once
// The DEFINE statements: one definition record per catalogue kind, and the
// table, analyzer and configuration types they carry. Fields are in declared
// order, late additions included (`returns`, `kind`, `concurrently`, `hash`).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/outline.h"
#include "base/describe.h"
#include "engine/sql/clause.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/statement/index.h"
#include "engine/sql/value.h"
#include "engine/sql/walk_decl.h"

namespace engine::sql {

// The record tables an edge may come from and go to.
struct Relation {
  // An empty side means that the definition named no tables for it.
  std::optional<Kind> from;
  std::optional<Kind> to;
  // Came with revision 2, so relations stored under revision 1 read as not enforced.
  bool enforced = false;
  DESCRIBE_REVISION(2)
  DESCRIBE(Relation, FIELD(from), FIELD(to), FIELD(enforced).since(2))
};

// What kind of records a table takes. Any is the first alternative, so it is also what a
// default-built TableType holds.
struct TableType {
  struct Any : base::describe::Unit {};
  struct Normal : base::describe::Unit {};
  struct Relation {
    // The `sql::` is needed: inside this struct plain Relation names the wrapper itself, which
    // cannot contain itself.
    sql::Relation v;
    DESCRIBE_TUPLE(Relation, FIELD(v))
  };
  std::variant<Any, Normal, Relation> v;
  PINEBOX_OUTLINE_VARIANT(TableType, v)
  DESCRIBE_VARIANTS(TableType, v, ALTERNATIVE(Any, 0), ALTERNATIVE(Normal, 1), ALTERNATIVE(Relation, 2))
};
static_assert(std::variant_size_v<decltype(TableType::v)> == 3);

enum class Tokenizer : std::uint8_t { Blank, Camel, Class, Punct };
// The numbers are written out apart from the enum, and the count check below fails if one is added
// to the list without a change there.
DESCRIBE_ENUM(Tokenizer, ENUMERATOR(Blank, 0), ENUMERATOR(Camel, 1), ENUMERATOR(Class, 2), ENUMERATOR(Punct, 3))
static_assert(base::describe::enumerators_of<Tokenizer>.size() == 4);

// Stemmer languages.
enum class Language : std::uint8_t {
  Arabic, Danish, Dutch, English, French, German, Greek, Hungarian, Italian,
  Norwegian, Portuguese, Romanian, Russian, Spanish, Swedish, Tamil, Turkish,
};
// The enum is alphabetical, but the described numbers are fixed by this list. A new language
// should take 17 even if its name sorts earlier, because renumbering would change what existing
// values mean.
DESCRIBE_ENUM(Language, ENUMERATOR(Arabic, 0), ENUMERATOR(Danish, 1), ENUMERATOR(Dutch, 2),
              ENUMERATOR(English, 3), ENUMERATOR(French, 4), ENUMERATOR(German, 5), ENUMERATOR(Greek, 6),
              ENUMERATOR(Hungarian, 7), ENUMERATOR(Italian, 8), ENUMERATOR(Norwegian, 9),
              ENUMERATOR(Portuguese, 10), ENUMERATOR(Romanian, 11), ENUMERATOR(Russian, 12),
              ENUMERATOR(Spanish, 13), ENUMERATOR(Swedish, 14), ENUMERATOR(Tamil, 15), ENUMERATOR(Turkish, 16))
static_assert(base::describe::enumerators_of<Language>.size() == 17);

// One step of an analyzer's filter list. The alternatives without settings are Units; the others
// carry their arguments.
struct Filter {
  struct Ascii : base::describe::Unit {};
  // Smallest and largest gram length, as written.
  struct EdgeNgram {
    // Bounds written as 2 and 10 become min 2 and max 10. Sixteen bits cap each at 65535.
    std::uint16_t min = 0;
    std::uint16_t max = 0;
    DESCRIBE_TUPLE(EdgeNgram, FIELD(min), FIELD(max))
  };
  struct Lowercase : base::describe::Unit {};
  // The same shape as EdgeNgram but a separate type, since the variant tells the two apart by type
  // and the described form by number, 3 against 1.
  struct Ngram {
    std::uint16_t min = 0;
    std::uint16_t max = 0;
    DESCRIBE_TUPLE(Ngram, FIELD(min), FIELD(max))
  };
  struct Snowball {
    // Arabic is merely the first enumerator, there to give the field a defined value; it is not a
    // preferred language.
    Language v = Language::Arabic;
    DESCRIBE_TUPLE(Snowball, FIELD(v))
  };
  struct Uppercase : base::describe::Unit {};
  // The path of a mapping file.
  struct Mapper {
    std::string v;
    DESCRIBE_TUPLE(Mapper, FIELD(v))
  };
  std::variant<Ascii, EdgeNgram, Lowercase, Ngram, Snowball, Uppercase, Mapper> v;
  PINEBOX_OUTLINE_VARIANT(Filter, v)
  DESCRIBE_VARIANTS(Filter, v, ALTERNATIVE(Ascii, 0), ALTERNATIVE(EdgeNgram, 1), ALTERNATIVE(Lowercase, 2),
                    ALTERNATIVE(Ngram, 3), ALTERNATIVE(Snowball, 4), ALTERNATIVE(Uppercase, 5), ALTERNATIVE(Mapper, 6))
};
static_assert(std::variant_size_v<decltype(Filter::v)> == 7);

// A struct around a single string, described with a named field and not as a tuple, so the name
// `name` is part of its described form.
struct TableConfig {
  std::string name;
  DESCRIBE(TableConfig, FIELD(name))
};

// The tables a GraphQL configuration exposes.
struct TablesConfig {
  // First in the variant, so a default-built TablesConfig holds None and not Auto.
  struct None : base::describe::Unit {};
  struct Auto : base::describe::Unit {};
  struct Include {
    std::vector<TableConfig> v;
    DESCRIBE_TUPLE(Include, FIELD(v))
  };
  struct Exclude {
    std::vector<TableConfig> v;
    DESCRIBE_TUPLE(Exclude, FIELD(v))
  };
  std::variant<None, Auto, Include, Exclude> v;
  PINEBOX_OUTLINE_VARIANT(TablesConfig, v)
  DESCRIBE_VARIANTS(TablesConfig, v, ALTERNATIVE(None, 0), ALTERNATIVE(Auto, 1), ALTERNATIVE(Include, 2),
                    ALTERNATIVE(Exclude, 3))
};
static_assert(std::variant_size_v<decltype(TablesConfig::v)> == 4);

// The counterpart of TablesConfig for functions, with the same four modes and numbers. Its lists
// hold Ident directly, where the table lists hold TableConfig records.
struct FunctionsConfig {
  struct None : base::describe::Unit {};
  struct Auto : base::describe::Unit {};
  struct Include {
    std::vector<Ident> v;
    DESCRIBE_TUPLE(Include, FIELD(v).identifier())
  };
  struct Exclude {
    std::vector<Ident> v;
    DESCRIBE_TUPLE(Exclude, FIELD(v).identifier())
  };
  std::variant<None, Auto, Include, Exclude> v;
  PINEBOX_OUTLINE_VARIANT(FunctionsConfig, v)
  DESCRIBE_VARIANTS(FunctionsConfig, v, ALTERNATIVE(None, 0), ALTERNATIVE(Auto, 1), ALTERNATIVE(Include, 2),
                    ALTERNATIVE(Exclude, 3))
};
static_assert(std::variant_size_v<decltype(FunctionsConfig::v)> == 4);

struct GraphQLConfig {
  TablesConfig tables;
  FunctionsConfig functions;
  DESCRIBE(GraphQLConfig, FIELD(tables), FIELD(functions))
};

// The kind of configuration being defined. `name()` returns a constant, which is right only while
// GraphQL is the sole alternative; a second kind has to make it look at `v`.
struct ConfigInner {
  struct GraphQL {
    GraphQLConfig v;
    DESCRIBE_TUPLE(GraphQL, FIELD(v))
  };
  std::variant<GraphQL> v;
  PINEBOX_OUTLINE_VARIANT(ConfigInner, v)
  DESCRIBE_VARIANTS(ConfigInner, v, ALTERNATIVE(GraphQL, 0))
  // The kind's name as INFO reports it.
  std::string name() const { return "GraphQL"; }
};
// Fails when a kind is added, at which point both the ALTERNATIVE list and `name()` need the new
// case.
static_assert(std::variant_size_v<decltype(ConfigInner::v)> == 1);

// `id` is the catalogue id, never set by the parser.
struct DefineNamespaceStatement {
  std::optional<std::uint32_t> id;
  Ident name;
  std::optional<Strand> comment;
  // This flag and `overwrite` are separate booleans, and the type itself does not stop both from
  // being true.
  bool if_not_exists = false;
  bool overwrite = false;
  // A revision 1 record holds id, name and comment; revision 2 adds `if_not_exists` and revision 3
  // adds `overwrite`. A further field needs revision 4 here and since(4) on its own entry, or
  // older records would be read as if they contained it.
  DESCRIBE_REVISION(3)
  DESCRIBE(DefineNamespaceStatement, FIELD(id), FIELD(name).ident().identifier(), FIELD(comment).ident().strand(),
           FIELD(if_not_exists).since(2), FIELD(overwrite).since(3))
};

struct DefineDatabaseStatement {
  std::optional<std::uint32_t> id;
  Ident name;
  std::optional<Strand> comment;
  // Has no since mark, so it is part of every revision and keeps its place before the two flags.
  std::optional<ChangeFeed> changefeed;
  bool if_not_exists = false;
  bool overwrite = false;
  DESCRIBE_REVISION(3)
  DESCRIBE(DefineDatabaseStatement, FIELD(id), FIELD(name).ident().identifier(), FIELD(comment).ident().strand(), FIELD(changefeed),
           FIELD(if_not_exists).since(2), FIELD(overwrite).since(3))
};

// `name` is the path after fn::, joined by "::".
struct DefineFunctionStatement {
  // For fn::math::add this holds "math::add", without the leading fn::.
  Ident name;
  // A vector of pairs and not a map, so the declared order of the arguments is kept and a repeated
  // name is not merged.
  std::vector<std::pair<Ident, Kind>> args;
  Block block;
  std::optional<Strand> comment;
  Permission permissions;
  bool if_not_exists = false;
  bool overwrite = false;
  // Empty when no return type was declared, and also for functions stored before revision 4.
  std::optional<Kind> returns;
  DESCRIBE_REVISION(4)
  DESCRIBE(DefineFunctionStatement, FIELD(name).ident().identifier(), FIELD(args).ident().identifier(), FIELD(block), FIELD(comment).ident().strand(),
           FIELD(permissions), FIELD(if_not_exists).since(2), FIELD(overwrite).since(3), FIELD(returns).since(4))
};

struct DefineAnalyzerStatement {
  Ident name;
  // Second in the described order although it came with revision 2: a revision 1 record goes from
  // the name straight to the tokenizers. Late fields may sit anywhere, as long as they carry their
  // since mark.
  std::optional<Ident> function;
  // An absent list and a present but empty one are different values, here and for `filters`.
  std::optional<std::vector<Tokenizer>> tokenizers;
  std::optional<std::vector<Filter>> filters;
  std::optional<Strand> comment;
  bool if_not_exists = false;
  bool overwrite = false;
  DESCRIBE_REVISION(4)
  DESCRIBE(DefineAnalyzerStatement, FIELD(name).ident().identifier(), FIELD(function).ident().identifier().since(2), FIELD(tokenizers),
           FIELD(filters), FIELD(comment).ident().strand(), FIELD(if_not_exists).since(3), FIELD(overwrite).since(4))
};

struct DefineParamStatement {
  Ident name;
  // Held as a Value, so the type allows any expression and not only a literal.
  Value value;
  std::optional<Strand> comment;
  Permission permissions;
  bool if_not_exists = false;
  bool overwrite = false;
  DESCRIBE_REVISION(3)
  DESCRIBE(DefineParamStatement, FIELD(name).ident().identifier(), FIELD(value), FIELD(comment).ident().strand(), FIELD(permissions),
           FIELD(if_not_exists).since(2), FIELD(overwrite).since(3))
};

// The five `cache_*_ts` stamps mark when the table's cached definitions
// last changed; nil until then.
struct DefineTableStatement {
  // The catalogue id, as in the namespace and database records; empty in a freshly parsed
  // statement.
  std::optional<std::uint32_t> id;
  Ident name;
  bool drop = false;
  bool full = false;
  std::optional<View> view;
  Permissions permissions;
  std::optional<ChangeFeed> changefeed;
  std::optional<Strand> comment;
  bool if_not_exists = false;
  // Tables stored before revision 3 have no kind and so get Any, the default of TableType.
  // Reordering that variant would change how those old tables read.
  TableType kind;
  bool overwrite = false;
  Uuid cache_fields_ts;
  Uuid cache_events_ts;
  Uuid cache_tables_ts;
  Uuid cache_indexes_ts;
  Uuid cache_lives_ts;
  // Revision 2 ends with `if_not_exists`, 3 adds `kind`, 4 adds `overwrite` and 5 adds the five
  // stamps together. In this record the late fields are described in the order in which they came.
  DESCRIBE_REVISION(5)
  DESCRIBE(DefineTableStatement, FIELD(id), FIELD(name).ident().identifier(), FIELD(drop), FIELD(full), FIELD(view),
           FIELD(permissions), FIELD(changefeed), FIELD(comment).ident().strand(), FIELD(if_not_exists).since(2),
           FIELD(kind).since(3), FIELD(overwrite).since(4), FIELD(cache_fields_ts).raw().since(5),
           FIELD(cache_events_ts).raw().since(5), FIELD(cache_tables_ts).raw().since(5),
           FIELD(cache_indexes_ts).raw().since(5), FIELD(cache_lives_ts).raw().since(5))
};

// An event called `name` on the table `what`: `when` is its condition and `then` the list of
// expressions to run, so one event can have several actions.
struct DefineEventStatement {
  Ident name;
  Ident what;
  Value when;
  Values then;
  std::optional<Strand> comment;
  bool if_not_exists = false;
  bool overwrite = false;
  DESCRIBE_REVISION(3)
  DESCRIBE(DefineEventStatement, FIELD(name).ident().identifier(), FIELD(what).ident().identifier(), FIELD(when), FIELD(then),
           FIELD(comment).ident().strand(), FIELD(if_not_exists).since(2), FIELD(overwrite).since(3))
};

// `name` is a path, so nested fields can be defined.
struct DefineFieldStatement {
  Idiom name;
  Ident what;
  bool flex = false;
  std::optional<Kind> kind;
  // Described between `kind` and `value` but present only from revision 2; fields stored under
  // revision 1 read as writable.
  bool readonly = false;
  std::optional<Value> value;
  // The trailing underscore is needed here and on `default_`, because assert is a standard macro
  // and default a keyword. FIELD_AS describes them as "assert" and "default", so the C++ spelling
  // stays out of the described form.
  std::optional<Value> assert_;
  std::optional<Value> default_;
  Permissions permissions;
  std::optional<Strand> comment;
  bool if_not_exists = false;
  bool overwrite = false;
  DESCRIBE_REVISION(4)
  DESCRIBE(DefineFieldStatement, FIELD(name), FIELD(what).ident().identifier(), FIELD(flex), FIELD(kind), FIELD(readonly).since(2),
           FIELD(value), FIELD_AS("assert", assert_), FIELD_AS("default", default_), FIELD(permissions),
           FIELD(comment).ident().strand(), FIELD(if_not_exists).since(3), FIELD(overwrite).since(4))
};

struct DefineIndexStatement {
  Ident name;
  Ident what;
  // A list of paths, so an index can cover several columns, nested ones included.
  Idioms cols;
  Index index;
  std::optional<Strand> comment;
  bool if_not_exists = false;
  bool overwrite = false;
  // Built over existing records while writes continue.
  bool concurrently = false;
  // An index stored under revision 3 or earlier has no `concurrently` and reads it as false.
  DESCRIBE_REVISION(4)
  DESCRIBE(DefineIndexStatement, FIELD(name).ident().identifier(), FIELD(what).ident().identifier(), FIELD(cols), FIELD(index),
           FIELD(comment).ident().strand(), FIELD(if_not_exists).since(2), FIELD(overwrite).since(3),
           FIELD(concurrently).since(4))
};

// The diagnostic form writes kRedacted for `hash` and `code`.
struct DefineUserStatement {
  Ident name;
  Base base;
  // Redaction concerns the diagnostic form; the stored form still holds this and `code`. Any new
  // secret field needs its own redact() mark.
  std::string hash;  // the password hash
  std::string code;  // the per-definition random key
  std::vector<Ident> roles;
  // Has a default function because an empty UserDuration would not give old users the lifetime
  // they are meant to have.
  UserDuration duration;
  std::optional<Strand> comment;
  bool if_not_exists = false;
  bool overwrite = false;
  // Users stored before their durations were kept get a token lifetime of an hour.
  static UserDuration old_duration() { return UserDuration{Duration::from_secs(3600), std::nullopt}; }
  // A revision 2 record lacks `duration`, so old_duration() supplies 3600 seconds and an empty
  // second member. Revision 3 brought the real durations and revision 4 `overwrite`, one step
  // later than in most records here.
  DESCRIBE_REVISION(4)
  DESCRIBE(DefineUserStatement, FIELD(name).ident().identifier(), FIELD(base), FIELD(hash).redact(), FIELD(code).redact(),
           FIELD(roles).ident().identifier(), FIELD(duration).since(3).or_default(&old_duration), FIELD(comment).ident().strand(),
           FIELD(if_not_exists).since(2), FIELD(overwrite).since(4))
};

// `hash` (of the stored model file) comes first.
struct DefineModelStatement {
  std::string hash;
  Ident name;
  // A plain string, not the Version clause type that queries use.
  std::string version;
  std::optional<Strand> comment;
  Permission permissions;
  bool if_not_exists = false;
  bool overwrite = false;
  DESCRIBE_REVISION(3)
  DESCRIBE(DefineModelStatement, FIELD(hash), FIELD(name).ident().identifier(), FIELD(version), FIELD(comment).ident().strand(),
           FIELD(permissions), FIELD(if_not_exists).since(2), FIELD(overwrite).since(3))
};

// An access method called `name`, defined at the level given by `base`; `kind` holds the settings
// that depend on its type.
struct DefineAccessStatement {
  Ident name;
  Base base;
  AccessType kind;
  std::optional<Value> authenticate;
  AccessDuration duration;
  std::optional<Strand> comment;
  // Has no since mark, unlike in most definitions here, so it is read from revision 1 records too.
  // Only `authenticate` (2) and `overwrite` (3) came later.
  bool if_not_exists = false;
  bool overwrite = false;
  DESCRIBE_REVISION(3)
  DESCRIBE(DefineAccessStatement, FIELD(name).ident().identifier(), FIELD(base), FIELD(kind), FIELD(authenticate).since(2),
           FIELD(duration), FIELD(comment).ident().strand(), FIELD(if_not_exists), FIELD(overwrite).since(3))
};

// Without a revision line or since marks, all three fields belong to the first layout. It has no
// name or comment of its own; the kind inside `inner` identifies it.
struct DefineConfigStatement {
  ConfigInner inner;
  bool if_not_exists = false;
  bool overwrite = false;
  DESCRIBE(DefineConfigStatement, FIELD(inner), FIELD(if_not_exists), FIELD(overwrite))
};

struct DefineStatement {
// The single list of kinds and their numbers, expanded twice: once for the wrapper structs and
// once for the ALTERNATIVE entries. A new kind goes at the end, as X(Name, 13), and needs a
// DefineNameStatement record to exist.
#define PINEBOX_DEFINE_VARIANTS_(X)                                                                          \
  X(Namespace, 0) X(Database, 1) X(Function, 2) X(Analyzer, 3) X(Param, 4) X(Table, 5) X(Event, 6) X(Field, 7) \
  X(Index, 8) X(User, 9) X(Model, 10) X(Access, 11) X(Config, 12)
// X(Table, 5) becomes struct Table with a DefineTableStatement `v`. The index is unused here but
// has to be accepted, because the same list also feeds the ALTERNATIVE entries.
#define PINEBOX_WRAP_(name, index)         \
  struct name {                            \
    Define##name##Statement v;             \
    DESCRIBE_TUPLE(name, FIELD(v))         \
  };
  // Must come before the variant, which names the structs made here. Inside DefineStatement the
  // name Index now means the wrapper and hides the index settings type of the same name.
  PINEBOX_DEFINE_VARIANTS_(PINEBOX_WRAP_)
#undef PINEBOX_WRAP_
  std::variant<Namespace, Database, Function, Analyzer, Param, Table, Event, Field, Index, User, Model, Access,
               Config>
      v;
  // Declares the special members that define.cpp defines once, so files that include this header
  // need not each generate them for all thirteen records.
  PINEBOX_OUTLINE_VARIANT(DefineStatement, v)
#define PINEBOX_VARIANT_(name, index) ALTERNATIVE(name, index),
  DESCRIBE_VARIANTS(DefineStatement, v, PINEBOX_DEFINE_VARIANTS_(PINEBOX_VARIANT_))
#undef PINEBOX_VARIANT_
#undef PINEBOX_DEFINE_VARIANTS_
  PINEBOX_WALKS(DefineStatement)
};
// The variant's type list is written by hand beside the macro list. This catches a changed count
// but not a changed order, so the two must be kept in step.
static_assert(std::variant_size_v<decltype(DefineStatement::v)> == 13);

}  // namespace engine::sql
