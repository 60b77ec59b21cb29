#pragma once
// The three enumerations that hold statements: a statement of a query, an
// entry of a block and a subquery, generated from the one table of statement
// kinds (table.h). A statement's payload is the same record in all three;
// which kinds each holds, and in what order, differ. Each variant is a
// newtype named after the statement kind.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "base/box.h"
#include "base/outline.h"
#include "base/describe.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/statement/control.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/remove.h"
#include "engine/sql/statement/table.h"
#include "engine/sql/value.h"

// What the enumeration's description and order read of an alternative, and
// whether it is written back as a value without parentheses.
#define PINEBOX_STMT_KIND_(name, index, since, value)              \
  static constexpr std::string_view alternative_name = name;      \
  static constexpr std::uint32_t stored_index = index;            \
  static constexpr std::uint16_t first_revision = since;          \
  static constexpr bool stands_as_value = value != 0;
// The special members are defined out of line (statement/wraps.cpp), so
// copying or destroying a statement list instantiates no payload's members.
// A statement payload sits in a box, so the enumerations stay a few words
// wide whatever their largest payload; the box is invisible to the type
// descriptions and so to the stored forms.
#define PINEBOX_STMT_WRAP_(name, index, payload, since, effect_, value) \
  struct name {                                                    \
    using payload_type = payload;                                  \
    PINEBOX_STMT_KIND_(#name, index, since, value)                 \
    static constexpr StatementEffect effect = StatementEffect::effect_; \
    ::base::Box<payload> v;                                        \
    name() = default;                                              \
    name(payload p);                                               \
    name(::base::Box<payload> p) noexcept;                         \
    PINEBOX_OUTLINE_SPECIALS(name)                                 \
    DESCRIBE_TUPLE(name, FIELD(v))                                 \
  };
// The value alternative is a word-sized value already and stays inline. It
// is no statement kind and has no effect of its own: only what the value
// holds may have one.
#define PINEBOX_STMT_VALUE_WRAP_                                   \
  struct Value {                                                   \
    using payload_type = sql::Value;                               \
    PINEBOX_STMT_KIND_("Value", 0, 1, 0)                           \
    sql::Value v;                                                  \
    Value();                                                       \
    Value(sql::Value p);                                           \
    PINEBOX_OUTLINE_SPECIALS(Value)                                \
    DESCRIBE_TUPLE(Value, FIELD(v))                                \
  };

namespace engine::sql::detail {

// The variant of `First` and then `W...` ordered by their stored indexes.
template <class First, class... W>
struct ByStoredIndex {
  static constexpr std::array<std::uint32_t, sizeof...(W)> indexes{W::stored_index...};
  // The position in W... of the alternative whose index is the k-th smallest.
  static constexpr std::size_t nth(std::size_t k) {
    for (std::size_t i = 0; i < indexes.size(); ++i) {
      std::size_t below = 0;
      for (const auto x : indexes) below += x < indexes[i];
      if (below == k) return i;
    }
    return indexes.size();
  }
  template <std::size_t... K>
  static auto ordered(std::index_sequence<K...>)
      -> std::variant<First, std::tuple_element_t<nth(K), std::tuple<W...>>...>;
  using type = decltype(ordered(std::index_sequence_for<W...>{}));
};

// The descriptions of an enumeration's alternatives, in their order, and its
// revision, the latest in which one of them first stored.
template <class... A>
constexpr auto alternatives(const std::variant<A...>*) {
  return std::array{::base::describe::VariantDesc{A::alternative_name, A::stored_index,
                                                  ::base::describe::type_id<A>()}
                        .since(A::first_revision)...};
}
template <class... A>
constexpr std::uint16_t latest_revision(const std::variant<A...>*) {
  return std::max({A::first_revision...});
}

}  // namespace engine::sql::detail

// Rows of the table for the enumeration whose column PINEBOX_STMT_COLUMN_
// picks: its wrappers, and its alternatives' names.
#define PINEBOX_STMT_WRAP_ROW_(name, payload, kw, step, s, e, q, since, group, reserved, effect, value) \
  PINEBOX_STMT_HELD(PINEBOX_STMT_COLUMN_(s, e, q))(                                                     \
      PINEBOX_STMT_WRAP_(name, PINEBOX_STMT_COLUMN_(s, e, q), payload, since, effect, value))
#define PINEBOX_STMT_ALT_ROW_(name, payload, kw, step, s, e, q, since, group, reserved, effect, value) \
  PINEBOX_STMT_HELD(PINEBOX_STMT_COLUMN_(s, e, q))(, name)
// An enumeration's wrappers, its variant and its description.
#define PINEBOX_STMT_ENUMERATION_(E)                                                          \
  PINEBOX_STMT_VALUE_WRAP_                                                                    \
  PINEBOX_STATEMENTS(PINEBOX_STMT_WRAP_ROW_)                                                  \
  ::engine::sql::detail::ByStoredIndex<Value PINEBOX_STATEMENTS(PINEBOX_STMT_ALT_ROW_)>::type v; \
  PINEBOX_OUTLINE_VARIANT(E, v)                                                               \
  DESCRIBE_REVISION(::engine::sql::detail::latest_revision(static_cast<decltype(v)*>(nullptr)))

namespace engine::sql {

// One statement of a query.
struct Statement {
#define PINEBOX_STMT_COLUMN_(s, e, q) s
  PINEBOX_STMT_ENUMERATION_(Statement)
#undef PINEBOX_STMT_COLUMN_
  DESCRIBE_VARIANTS(Statement, v, detail::alternatives(static_cast<decltype(Statement::v)*>(nullptr)))
};
static_assert(std::variant_size_v<decltype(Statement::v)> == 31 && Statement::describe_revision == 5);

// One entry of a block.
struct BlockEntry {
#define PINEBOX_STMT_COLUMN_(s, e, q) e
  PINEBOX_STMT_ENUMERATION_(BlockEntry)
#undef PINEBOX_STMT_COLUMN_
  DESCRIBE_VARIANTS_AS(BlockEntry, "Entry", v, detail::alternatives(static_cast<decltype(BlockEntry::v)*>(nullptr)))
};
static_assert(std::variant_size_v<decltype(BlockEntry::v)> == 19 && BlockEntry::describe_revision == 4);

// A nested statement inside a value; the `Subquery` value kind owns it.
struct Subquery {
#define PINEBOX_STMT_COLUMN_(s, e, q) q
  PINEBOX_STMT_ENUMERATION_(Subquery)
#undef PINEBOX_STMT_COLUMN_
  DESCRIBE_VARIANTS(Subquery, v, detail::alternatives(static_cast<decltype(Subquery::v)*>(nullptr)))
};
static_assert(std::variant_size_v<decltype(Subquery::v)> == 14 && Subquery::describe_revision == 4);

// What the columns promise one another.
#define PINEBOX_STMT_CHECK_ROW_(name, payload, kw, step, s, e, q, since, group, reserved, effect, value)      \
  static_assert(StatementEffect::effect != StatementEffect::Owned || (e == 0 && q == 0),                      \
                #name ": the executor runs it itself, so no block or subquery may hold it");               \
  static_assert(value == 0 || q != 0, #name ": a statement standing as a value is held as a subquery");     \
  static_assert(s != 0 && (group == 0 || q != 0) && group <= 1 && reserved <= 1 && value <= 1 &&              \
                    !(group && reserved),                                                                    \
                #name ": a statement of a query; a subquery when parsed in parentheses; flags are 0 or 1");
PINEBOX_STATEMENTS(PINEBOX_STMT_CHECK_ROW_)
#undef PINEBOX_STMT_CHECK_ROW_

// An alternative of the three enumerations: a statement's wrapper, or the
// value alternative.
template <class W>
concept StatementAlternative = requires { typename W::payload_type; };

// The payload a statement wrapper holds, whether boxed or inline.
template <StatementAlternative W>
const typename W::payload_type& payload(const W& w) {
  if constexpr (std::is_same_v<typename W::payload_type, Value>) return w.v;
  else return *w.v;
}

}  // namespace engine::sql

#undef PINEBOX_STMT_KIND_
#undef PINEBOX_STMT_WRAP_
#undef PINEBOX_STMT_VALUE_WRAP_
#undef PINEBOX_STMT_WRAP_ROW_
#undef PINEBOX_STMT_ALT_ROW_
#undef PINEBOX_STMT_ENUMERATION_

namespace engine::sql {
// A query's own loop or function definition holds its body with no value
// above it, so nothing would take deeply nested bodies apart without deep
// recursion: the body goes as a value, whose teardown does.
void release_body(::base::Box<ForeachStatement>& p) noexcept;
void release_body(::base::Box<DefineStatement>& p) noexcept;
}  // namespace engine::sql
