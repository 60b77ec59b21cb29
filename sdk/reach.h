#pragma once
// Every type reachable from a root through the descriptions: the field types
// of a struct or tuple, the alternatives of a variant, the payloads of a
// type that holds a variant of them (`Variant`), through lists, options,
// boxes, pairs and text-keyed maps. Each type is met once, however often
// and however recursively it is held. Include only in .cpp files: the walk
// names every type it reaches.
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/box.h"
#include "base/describe.h"
#include "base/traits.h"
#include "engine/sql/box.h"

namespace sdk::reach {

struct Seen {
  std::vector<std::string_view> ids;
  bool first(std::string_view id) {
    for (auto s : ids)
      if (s == id) return false;
    ids.push_back(id);
    return true;
  }
};

template <class T>
struct Inner {
  using type = void;
};
template <class T, class A>
struct Inner<std::vector<T, A>> {
  using type = T;
};
template <class T>
struct Inner<std::optional<T>> {
  using type = T;
};
template <class T>
struct Inner<engine::sql::Box<T>> {
  using type = T;
};
template <class T>
struct Inner<base::Box<T>> {
  using type = T;
};
template <class K, class V, class C, class A>
struct Inner<std::map<K, V, C, A>> {
  using type = V;
};

using base::traits::kIsPair;
using base::traits::kIsVariant;

template <class T, bool Nested = false, class F>
void walk(Seen& seen, F& f);

template <class Owner, class V, class F>
void walk_alternatives(Seen& seen, F& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto one = [&]<class A>(std::type_identity<A>) {
      using E = std::conditional_t<std::is_void_v<typename Inner<A>::type>, A, typename Inner<A>::type>;
      walk<A, base::describe::nested_in<Owner, E>()>(seen, f);
    };
    (one(std::type_identity<std::variant_alternative_t<I, V>>{}), ...);
  }(std::make_index_sequence<std::variant_size_v<V>>{});
}

// Calls f.template operator()<T, Nested>() once for every class or
// enumeration reached from T (containers are passed through, not reported);
// `Nested` tells a variant's own alternative.
template <class T, bool Nested, class F>
void walk(Seen& seen, F& f) {
  using U = std::remove_cvref_t<T>;
  if constexpr (!std::is_void_v<typename Inner<U>::type>) {
    walk<typename Inner<U>::type, Nested>(seen, f);
  } else if constexpr (kIsPair<U>) {
    walk<typename U::first_type>(seen, f);
    walk<typename U::second_type>(seen, f);
  } else if constexpr (kIsVariant<U>) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (walk<std::variant_alternative_t<I, U>>(seen, f), ...);
    }(std::make_index_sequence<std::variant_size_v<U>>{});
  } else if constexpr (std::is_class_v<U> || std::is_enum_v<U>) {
    if (!seen.first(base::describe::type_id<U>())) return;
    f.template operator()<U, Nested>();
    if constexpr (base::describe::Described<U>) {
      base::describe::for_each_field_desc<U>([&](const auto& d) {
        using D = std::remove_cvref_t<decltype(d)>;
        if constexpr (!D::gone) walk<typename D::Type>(seen, f);
      });
    }
    if constexpr (base::describe::DescribedVariant<U>)
      walk_alternatives<U, std::remove_cvref_t<decltype(base::describe::variant_of(std::declval<U&>()))>>(seen, f);
    else if constexpr (requires { typename U::Variant; })
      walk<typename U::Variant>(seen, f);
  }
}

template <class T, class F>
void walk(F& f) {
  Seen seen;
  walk<T>(seen, f);
}

}  // namespace sdk::reach
