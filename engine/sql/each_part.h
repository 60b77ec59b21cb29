#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "base/describe.h"
#include "base/traits.h"
#include "engine/sql/box.h"
#include "engine/sql/value.h"

namespace engine::sql {

// Calls f on each part of a syntax node that may hold further syntax: what
// a box or an optional holds, the elements of a list or a map, both halves
// of a pair, a variant's alternative, a described type's fields. A leaf, or
// a list of numbers, calls nothing. The parts are const where the node is.
// The searches over a statement (for a write, for an effect) and the
// worklist teardown share this descent and keep only their own cases.
template <class X, class F>
void each_part(X& x, F&& f) {
  using base::traits::kIsMap, base::traits::kIsOptional, base::traits::kIsPair, base::traits::kIsVariant,
      base::traits::kIsVector;
  using T = std::remove_const_t<X>;
  if constexpr (kIsBox<T> || kIsOptional<T>) {
    if (x) f(*x);
  } else if constexpr (kIsVector<T> || std::is_same_v<T, Array>) {
    if constexpr (!std::is_arithmetic_v<typename T::value_type>)
      for (auto& e : x) f(e);
  } else if constexpr (kIsMap<T> || std::is_same_v<T, Object>) {
    for (auto& [k, e] : x) f(e);
  } else if constexpr (kIsPair<T>) {
    f(x.first);
    f(x.second);
  } else if constexpr (kIsVariant<T>) {
    std::visit([&](auto& a) { f(a); }, x);
  } else if constexpr (base::describe::DescribedVariant<T>) {
    f(base::describe::variant_of(x));
  } else if constexpr (base::describe::Described<T>) {
    base::describe::for_each_field(x, [&](const auto&, auto& m) { f(m); });
  }
}

}  // namespace engine::sql
