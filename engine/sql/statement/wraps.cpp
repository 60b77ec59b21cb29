// The special members of every statement wrapper, generated from the table
// of statement kinds: copying, moving and destroying them instantiates the
// payloads' members, kept here apart from the payloads' walks.
#include <type_traits>

#include "engine/sql/statement/statement.h"

namespace engine::sql {
namespace {

// A query's own statements hold their bodies with no value above them (see
// release_body); an entry or a subquery sits inside a value already.
template <class E, class P>
void end_wrapper(::base::Box<P>& v) noexcept {
  if constexpr (std::is_same_v<E, Statement> && requires { release_body(v); }) release_body(v);
}

}  // namespace

#define PINEBOX_STMT_WRAP_SPECIALS_(E, name)          \
  E::name::name(const name&) = default;               \
  E::name::name(name&&) noexcept = default;           \
  E::name& E::name::operator=(const name&) = default; \
  E::name& E::name::operator=(name&&) noexcept = default;
#define PINEBOX_STMT_WRAP_DEFINE_(E, name)                                        \
  E::name::name(E::name::payload_type p) : v(std::move(p)) {}                     \
  E::name::name(::base::Box<E::name::payload_type> p) noexcept : v(std::move(p)) {} \
  PINEBOX_STMT_WRAP_SPECIALS_(E, name)                                            \
  E::name::~name() { end_wrapper<E>(v); }
#define PINEBOX_STMT_VALUE_WRAP_DEFINE_(E)           \
  E::Value::Value() = default;                       \
  E::Value::Value(sql::Value p) : v(std::move(p)) {} \
  PINEBOX_STMT_WRAP_SPECIALS_(E, Value)              \
  E::Value::~Value() = default;
#define PINEBOX_STMT_DEFINE_ROW_(name, payload, kw, step, s, e, q, since, group, reserved, effect, value) \
  PINEBOX_STMT_HELD(s)(PINEBOX_STMT_WRAP_DEFINE_(Statement, name))       \
  PINEBOX_STMT_HELD(e)(PINEBOX_STMT_WRAP_DEFINE_(BlockEntry, name))      \
  PINEBOX_STMT_HELD(q)(PINEBOX_STMT_WRAP_DEFINE_(Subquery, name))

PINEBOX_STMT_VALUE_WRAP_DEFINE_(Statement)
PINEBOX_STMT_VALUE_WRAP_DEFINE_(BlockEntry)
PINEBOX_STMT_VALUE_WRAP_DEFINE_(Subquery)
PINEBOX_STATEMENTS(PINEBOX_STMT_DEFINE_ROW_)

#undef PINEBOX_STMT_WRAP_SPECIALS_
#undef PINEBOX_STMT_WRAP_DEFINE_
#undef PINEBOX_STMT_VALUE_WRAP_DEFINE_
#undef PINEBOX_STMT_DEFINE_ROW_

}  // namespace engine::sql
