#pragma once
// The three enumerations that hold statements: a statement of a query, an
// entry of a block and a subquery. A statement's payload is the same record in
// all three; only the variant order differs. Each variant is a newtype named
// after the statement kind.
#include <variant>

#include "base/box.h"
#include "base/outline.h"
#include "base/describe.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/statement/control.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/remove.h"
#include "engine/sql/value.h"

// The special members are defined out of line (PINEBOX_STMT_WRAP_DEFINE, in
// the payload's group file), so copying or destroying a statement list
// instantiates no payload's members. A statement payload sits in a box, so
// the enumerations stay a few words wide whatever their largest payload;
// the box is invisible to the type descriptions and so to the stored forms.
#define PINEBOX_STMT_WRAP_(name, index, payload, ...) \
  struct name {                                  \
    using payload_type = payload;                \
    ::base::Box<payload> v;                      \
    name() = default;                            \
    name(payload p);                             \
    name(::base::Box<payload> p) noexcept;       \
    name(const name&);                           \
    name(name&&) noexcept;                       \
    name& operator=(const name&);                \
    name& operator=(name&&) noexcept;            \
    ~name();                                     \
    DESCRIBE_TUPLE(name, FIELD(v))               \
  };
// The value alternative is a word-sized value already and stays inline.
#define PINEBOX_STMT_VALUE_WRAP_(name)           \
  struct name {                                  \
    using payload_type = sql::Value;             \
    sql::Value v;                                \
    name();                                      \
    name(sql::Value p);                          \
    name(const name&);                           \
    name(name&&) noexcept;                       \
    name& operator=(const name&);                \
    name& operator=(name&&) noexcept;            \
    ~name();                                     \
    DESCRIBE_TUPLE(name, FIELD(v))               \
  };
#define PINEBOX_STMT_ALT_(name, index, payload, ...) , name
// The optional fourth entry is the first revision that stored the variant.
#define PINEBOX_STMT_VARIANT_(name, index, payload, ...) , ALTERNATIVE(name, index) __VA_OPT__(.since(__VA_ARGS__))

namespace engine::sql {

#define PINEBOX_STATEMENT_KINDS_(X)                                                                       \
  X(Analyze, 1, AnalyzeStatement) X(Begin, 2, BeginStatement) X(Break, 3, BreakStatement)                   \
  X(Continue, 4, ContinueStatement) X(Cancel, 5, CancelStatement) X(Commit, 6, CommitStatement)             \
  X(Create, 7, CreateStatement) X(Define, 8, DefineStatement) X(Delete, 9, DeleteStatement)                 \
  X(Foreach, 10, ForeachStatement) X(Ifelse, 11, IfelseStatement) X(Info, 12, InfoStatement)                \
  X(Insert, 13, InsertStatement) X(Kill, 14, KillStatement) X(Live, 15, LiveStatement)                      \
  X(Option, 16, OptionStatement) X(Output, 17, OutputStatement) X(Relate, 18, RelateStatement)              \
  X(Remove, 19, RemoveStatement) X(Select, 20, SelectStatement) X(Set, 21, SetStatement)                    \
  X(Show, 22, ShowStatement) X(Sleep, 23, SleepStatement) X(Update, 24, UpdateStatement)                    \
  X(Throw, 25, ThrowStatement) X(Use, 26, UseStatement) X(Rebuild, 27, RebuildStatement, 2)                    \
  X(Upsert, 28, UpsertStatement, 3) X(Alter, 29, AlterStatement, 4) X(Access, 30, AccessStatement, 5)

// One statement of a query.
struct Statement {
  PINEBOX_STMT_VALUE_WRAP_(Value)
  PINEBOX_STATEMENT_KINDS_(PINEBOX_STMT_WRAP_)
  std::variant<Value PINEBOX_STATEMENT_KINDS_(PINEBOX_STMT_ALT_)> v;
  PINEBOX_OUTLINE_VARIANT(Statement, v)
  DESCRIBE_REVISION(5)
  DESCRIBE_VARIANTS(Statement, v, ALTERNATIVE(Value, 0) PINEBOX_STATEMENT_KINDS_(PINEBOX_STMT_VARIANT_))
};
static_assert(std::variant_size_v<decltype(Statement::v)> == 31);
#undef PINEBOX_STATEMENT_KINDS_

#define PINEBOX_ENTRY_KINDS_(X)                                                                          \
  X(Set, 1, SetStatement) X(Ifelse, 2, IfelseStatement) X(Select, 3, SelectStatement)                      \
  X(Create, 4, CreateStatement) X(Update, 5, UpdateStatement) X(Delete, 6, DeleteStatement)                \
  X(Relate, 7, RelateStatement) X(Insert, 8, InsertStatement) X(Output, 9, OutputStatement)                \
  X(Define, 10, DefineStatement) X(Remove, 11, RemoveStatement) X(Throw, 12, ThrowStatement)               \
  X(Break, 13, BreakStatement) X(Continue, 14, ContinueStatement) X(Foreach, 15, ForeachStatement)         \
  X(Rebuild, 16, RebuildStatement, 2) X(Upsert, 17, UpsertStatement, 3) X(Alter, 18, AlterStatement, 4)

// One entry of a block.
struct BlockEntry {
  PINEBOX_STMT_VALUE_WRAP_(Value)
  PINEBOX_ENTRY_KINDS_(PINEBOX_STMT_WRAP_)
  std::variant<Value PINEBOX_ENTRY_KINDS_(PINEBOX_STMT_ALT_)> v;
  PINEBOX_OUTLINE_VARIANT(BlockEntry, v)
  DESCRIBE_REVISION(4)
  DESCRIBE_VARIANTS_AS(BlockEntry, "Entry", v, ALTERNATIVE(Value, 0) PINEBOX_ENTRY_KINDS_(PINEBOX_STMT_VARIANT_))
};
static_assert(std::variant_size_v<decltype(BlockEntry::v)> == 19);
#undef PINEBOX_ENTRY_KINDS_

#define PINEBOX_SUBQUERY_KINDS_(X)                                                                       \
  X(Ifelse, 1, IfelseStatement) X(Output, 2, OutputStatement) X(Select, 3, SelectStatement)                \
  X(Create, 4, CreateStatement) X(Update, 5, UpdateStatement) X(Delete, 6, DeleteStatement)                \
  X(Relate, 7, RelateStatement) X(Insert, 8, InsertStatement) X(Define, 9, DefineStatement)                \
  X(Remove, 10, RemoveStatement) X(Rebuild, 11, RebuildStatement, 2) X(Upsert, 12, UpsertStatement, 3)     \
  X(Alter, 13, AlterStatement, 4)

// A nested statement inside a value; the `Subquery` value kind owns it.
struct Subquery {
  PINEBOX_STMT_VALUE_WRAP_(Value)
  PINEBOX_SUBQUERY_KINDS_(PINEBOX_STMT_WRAP_)
  std::variant<Value PINEBOX_SUBQUERY_KINDS_(PINEBOX_STMT_ALT_)> v;
  PINEBOX_OUTLINE_VARIANT(Subquery, v)
  DESCRIBE_REVISION(4)
  DESCRIBE_VARIANTS(Subquery, v, ALTERNATIVE(Value, 0) PINEBOX_SUBQUERY_KINDS_(PINEBOX_STMT_VARIANT_))
};
static_assert(std::variant_size_v<decltype(Subquery::v)> == 14);
#undef PINEBOX_SUBQUERY_KINDS_

// The payload a statement wrapper holds, whether boxed or inline.
template <class W>
  requires requires { typename W::payload_type; }
const typename W::payload_type& payload(const W& w) {
  if constexpr (std::is_same_v<typename W::payload_type, Value>) return w.v;
  else return *w.v;
}

}  // namespace engine::sql

#undef PINEBOX_STMT_WRAP_
#undef PINEBOX_STMT_VALUE_WRAP_
#undef PINEBOX_STMT_ALT_

namespace engine::sql {
// A query's own loop or function definition holds its body with no value
// above it, so nothing would take deeply nested bodies apart without deep
// recursion: the body goes as a value, whose teardown does.
void release_body(::base::Box<ForeachStatement>& p) noexcept;
void release_body(::base::Box<DefineStatement>& p) noexcept;
}  // namespace engine::sql

// Defines the special members of the wrapper E::name.
#define PINEBOX_STMT_WRAP_DEFINE(E, name)                                \
  PINEBOX_STMT_WRAP_CONSTRUCT_(E, name)                                  \
  PINEBOX_STMT_WRAP_SPECIALS_(E, name)                                   \
  E::name::~name() = default;
// The same for a wrapper whose payload holds a body (see release_body).
#define PINEBOX_STMT_WRAP_DEFINE_HOLDING_BODY(E, name)                   \
  PINEBOX_STMT_WRAP_CONSTRUCT_(E, name)                                  \
  PINEBOX_STMT_WRAP_SPECIALS_(E, name)                                   \
  E::name::~name() { ::engine::sql::release_body(v); }
#define PINEBOX_STMT_WRAP_CONSTRUCT_(E, name)                            \
  E::name::name(E::name::payload_type p) : v(std::move(p)) {}            \
  E::name::name(::base::Box<E::name::payload_type> p) noexcept : v(std::move(p)) {}
#define PINEBOX_STMT_VALUE_WRAP_DEFINE(E)                                \
  E::Value::Value() = default;                                           \
  E::Value::Value(sql::Value p) : v(std::move(p)) {}                     \
  PINEBOX_STMT_WRAP_SPECIALS_(E, Value)                                  \
  E::Value::~Value() = default;
#define PINEBOX_STMT_WRAP_SPECIALS_(E, name)                             \
  E::name::name(const name&) = default;                                  \
  E::name::name(name&&) noexcept = default;                              \
  E::name& E::name::operator=(const name&) = default;                    \
  E::name& E::name::operator=(name&&) noexcept = default;
#undef PINEBOX_STMT_VARIANT_
