#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "base/describe.h"
#include "base/describe_walk.h"
#include "base/traits.h"
#include "engine/sql/box.h"
#include "engine/sql/value.h"

namespace engine::sql {

// Calls f on each part of a syntax node that may hold further syntax: what
// a box or an optional holds, the elements of a list or a map, both halves
// of a pair, a variant's alternative, a described type's fields. A leaf, or
// a list of numbers, calls nothing. The parts are const where the node is.
// The searches over a statement (for a write, for an effect) and the
// worklist teardown share this descent and keep only their own cases; it is
// a walk of base/describe_walk.h over one level.
template <class F>
struct EachPart {
  F& f;
  // The engine's boxes only: what a shared or unique pointer holds is not
  // the node's to search or take apart.
  template <class T, class X>
    requires kIsBox<T>
  void box(std::type_identity<T>, X& x) const {
    if (x) f(*x);
  }
  template <class T, class X>
  void optional(std::type_identity<T>, X& x) const {
    if (x) f(*x);
  }
  template <class T, class X>
  void list(std::type_identity<T>, X& x) const {
    if constexpr (!std::is_arithmetic_v<typename T::value_type>)
      for (auto& e : x) f(e);
  }
  template <class T, class X>
  void map(std::type_identity<T>, X& x) const {
    for (auto& [k, e] : x) f(e);
  }
  template <class T, class X>
  void pair(std::type_identity<T>, X& x) const {
    f(x.first);
    f(x.second);
  }
  template <class T, class X>
  void variant(std::type_identity<T>, X& x) const {
    std::visit([&](auto& a) { f(a); }, x);
  }
  template <class T, class X>
  void described_variant(std::type_identity<T>, X& x) const {
    f(base::describe::variant_of(x));
  }
  template <class T, class X>
  void described_struct(std::type_identity<T>, X& x) const {
    base::describe::for_each_field(x, [&](const auto&, auto& m) { f(m); });
  }
  template <class T, class X>
  void other(std::type_identity<T>, X&) const {}
};

template <class X, class F>
void each_part(X& x, F&& f) {
  base::describe::visit_shape<std::remove_const_t<X>>(EachPart<std::remove_reference_t<F>>{f}, x);
}

}  // namespace engine::sql
