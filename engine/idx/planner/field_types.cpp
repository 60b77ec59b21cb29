#include "engine/idx/planner/field_types.h"

#include <algorithm>
#include <variant>

#include "engine/sql/kind.h"
#include "engine/sql/stack.h"

namespace engine::idx::planner {

namespace {

using T = sql::Kind;

template <class... Ks>
bool is_one_of(const sql::Kind& k) {
  return (std::holds_alternative<Ks>(k.v) || ...);
}

// Whether `leaf` holds for every alternative of the type (or for some),
// an option's inner type and each of an either's being alternatives;
// `too_deep` answers a type nested past the stack's room.
template <class Leaf>
bool over_alternatives(const sql::Kind& k, bool every, bool too_deep, const Leaf& leaf) {
  return sql::deep_or(too_deep, [&] {
    if (const auto* o = std::get_if<T::Option>(&k.v)) return over_alternatives(*o->inner, every, too_deep, leaf);
    if (const auto* e = std::get_if<T::Either>(&k.v)) {
      const auto each = [&](const sql::Kind& x) { return over_alternatives(x, every, too_deep, leaf); };
      return every ? std::ranges::all_of(e->kinds, each) : std::ranges::any_of(e->kinds, each);
    }
    return leaf(k);
  });
}

}  // namespace

bool holds_no_arrays(const sql::Kind& k) {
  return over_alternatives(k, true, false, [](const sql::Kind& x) {
    return !is_one_of<T::Any, T::Set, T::Array, T::Literal, T::Function, T::Range>(x);
  });
}

bool holds_only_element_lists(const sql::Kind& k) {
  return over_alternatives(k, true, false, [](const sql::Kind& x) {
    return is_one_of<T::Array, T::Set, T::Null, T::Bool, T::Bytes, T::Datetime, T::Decimal, T::Duration, T::Float,
                     T::Int, T::Number, T::Record>(x);
  });
}

bool may_hold_regex(const sql::Kind& k) {
  return over_alternatives(k, false, true, [](const sql::Kind& x) {
    if (const auto* a = std::get_if<T::Array>(&x.v)) return may_hold_regex(*a->inner);
    if (const auto* s = std::get_if<T::Set>(&x.v)) return may_hold_regex(*s->inner);
    return is_one_of<T::Any, T::Literal>(x);
  });
}

}  // namespace engine::idx::planner
