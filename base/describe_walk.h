#pragma once
// The one dispatch over the shapes of described types, for every generic
// walk (the stored, key, content and JSON forms, equality, order and hash,
// the diagnostic text, the searches over a statement). A walk is a visitor:
// visit<T>(walk, args...) classifies T once and calls the walk's member for
// that shape with std::type_identity<T> first and the walk's own arguments
// after:
//
//   hook               a member the walk has for T (a form of its own for
//                      an engine type): tried first, whatever T's shape
//   box                base::Box, the engine's box, unique_ptr, shared_ptr
//   optional           std::optional
//   list               std::vector, or a type derived from one
//   map                std::map, or a type derived from one
//   pair               std::pair
//   variant            std::variant
//   enumeration        a C++ enumeration
//   unit               a type derived from describe::Unit
//   described_variant  a type described with DESCRIBE_VARIANTS
//   described_struct   a type described with DESCRIBE or DESCRIBE_TUPLE
//   leaf               anything else: numbers, texts, the platform's types
//
// A walk names the members its types need; a shape it has no member for
// goes to its `other` member (a walk over a few shapes, as over texts and
// their lists), and fails to compile where it has none. visit_shape<T> is
// the same without the hook (what a hook calls for the general rule).
//
// The alternatives of a described variant: visit_alternative<Owner, A> calls
//   unit_alternative     a Unit: the variant carries nothing more
//   inline_alternative   a described type declared inside Owner: its fields
//                        are the variant's data
//   newtype_alternative  anything else: its own complete form is the data
// A walk without inline_alternative takes inline ones as newtypes.
#include <cstddef>
#include <expected>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/describe.h"
#include "base/traits.h"

namespace base::describe {

enum class ShapeKind : std::uint8_t {
  Box, Optional, List, Map, Pair, Variant, Enum, Unit, DescribedVariant, DescribedStruct, Leaf,
};

namespace walk_detail {
template <class E, class A>
std::true_type as_list(const std::vector<E, A>*);
std::false_type as_list(const void*);
template <class K, class V, class C, class A>
std::true_type as_map(const std::map<K, V, C, A>*);
std::false_type as_map(const void*);
}  // namespace walk_detail

template <class T>
constexpr ShapeKind shape_kind() {
  if constexpr (traits::kIsBox<T> || traits::kIsPtr<T>) return ShapeKind::Box;
  else if constexpr (traits::kIsOptional<T>) return ShapeKind::Optional;
  else if constexpr (decltype(walk_detail::as_list(static_cast<T*>(nullptr)))::value) return ShapeKind::List;
  else if constexpr (decltype(walk_detail::as_map(static_cast<T*>(nullptr)))::value) return ShapeKind::Map;
  else if constexpr (traits::kIsPair<T>) return ShapeKind::Pair;
  else if constexpr (traits::kIsVariant<T>) return ShapeKind::Variant;
  else if constexpr (std::is_enum_v<T>) return ShapeKind::Enum;
  else if constexpr (std::is_base_of_v<Unit, T>) return ShapeKind::Unit;
  else if constexpr (DescribedVariant<T>) return ShapeKind::DescribedVariant;
  else if constexpr (Described<T>) return ShapeKind::DescribedStruct;
  else return ShapeKind::Leaf;
}

// The walk's member for the shape, or its `other` member where it has none.
#define BASE_DESCRIBE_VISIT_(member)                                                                        \
  if constexpr (requires { w.member(Id{}, std::forward<A>(a)...); }) return w.member(Id{}, std::forward<A>(a)...); \
  else return w.other(Id{}, std::forward<A>(a)...)

template <class T, class W, class... A>
[[gnu::always_inline]] inline decltype(auto) visit_shape(W&& w, A&&... a) {
  using Id = std::type_identity<T>;
  constexpr ShapeKind k = shape_kind<T>();
  if constexpr (k == ShapeKind::Box) { BASE_DESCRIBE_VISIT_(box); }
  else if constexpr (k == ShapeKind::Optional) { BASE_DESCRIBE_VISIT_(optional); }
  else if constexpr (k == ShapeKind::List) { BASE_DESCRIBE_VISIT_(list); }
  else if constexpr (k == ShapeKind::Map) { BASE_DESCRIBE_VISIT_(map); }
  else if constexpr (k == ShapeKind::Pair) { BASE_DESCRIBE_VISIT_(pair); }
  else if constexpr (k == ShapeKind::Variant) { BASE_DESCRIBE_VISIT_(variant); }
  else if constexpr (k == ShapeKind::Enum) { BASE_DESCRIBE_VISIT_(enumeration); }
  else if constexpr (k == ShapeKind::Unit) { BASE_DESCRIBE_VISIT_(unit); }
  else if constexpr (k == ShapeKind::DescribedVariant) { BASE_DESCRIBE_VISIT_(described_variant); }
  else if constexpr (k == ShapeKind::DescribedStruct) { BASE_DESCRIBE_VISIT_(described_struct); }
  else { BASE_DESCRIBE_VISIT_(leaf); }
}
#undef BASE_DESCRIBE_VISIT_

template <class T, class W, class... A>
[[gnu::always_inline]] inline decltype(auto) visit(W&& w, A&&... a) {
  if constexpr (requires { w.hook(std::type_identity<T>{}, std::forward<A>(a)...); })
    return w.hook(std::type_identity<T>{}, std::forward<A>(a)...);
  else
    return visit_shape<T>(w, std::forward<A>(a)...);
}

template <class Owner, class A, class W, class... Args>
[[gnu::always_inline]] inline decltype(auto) visit_alternative(W&& w, Args&&... a) {
  using Id = std::type_identity<A>;
  if constexpr (std::is_base_of_v<Unit, A>) return w.unit_alternative(Id{}, std::forward<Args>(a)...);
  else if constexpr (Described<A> && nested_in<Owner, A>() &&
                     requires { w.inline_alternative(Id{}, std::forward<Args>(a)...); })
    return w.inline_alternative(Id{}, std::forward<Args>(a)...);
  else return w.newtype_alternative(Id{}, std::forward<Args>(a)...);
}

// visit_alternative for the alternative x holds, passed after the others.
template <DescribedVariant T, class W, class... Args>
decltype(auto) visit_held(W&& w, T& x, Args&&... a) {
  return std::visit(
      [&](auto& alt) -> decltype(auto) { return visit_alternative<std::remove_const_t<T>, std::remove_cvref_t<decltype(alt)>>(w, a..., alt); },
      variant_of(x));
}

// f(std::integral_constant<std::size_t, I>{}) for the alternative I == pos
// of the variant type V, through one table; pos is below V's size.
template <class V, class F>
decltype(auto) at_position(std::size_t pos, F&& f) {
  using R = decltype(f(std::integral_constant<std::size_t, 0>{}));
  using G = std::remove_reference_t<F>;
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> R {
    using Fn = R (*)(G&);
    static constexpr Fn table[] = {+[](G& g) -> R { return g(std::integral_constant<std::size_t, I>{}); }...};
    return table[pos](f);
  }(std::make_index_sequence<std::variant_size_v<V>>{});
}

// The variant type a described variant holds.
template <DescribedVariant T>
using variant_type = std::remove_cvref_t<decltype(variant_of(std::declval<T&>()))>;

// T holding the alternative at `pos`, from read(std::type_identity<A>{}),
// which gives a std::expected of A (or of what A is built from, as a box
// from what it holds); its failure is passed on.
template <DescribedVariant T, class F>
auto read_alternative(std::size_t pos, F&& read) {
  using V = variant_type<T>;
  using E = typename decltype(read(std::type_identity<std::variant_alternative_t<0, V>>{}))::error_type;
  using R = std::expected<T, E>;
  return at_position<V>(pos, [&]<std::size_t I>(std::integral_constant<std::size_t, I>) -> R {
    auto r = read(std::type_identity<std::variant_alternative_t<I, V>>{});
    if (!r) return std::unexpected(std::move(r.error()));
    return make_variant<T>(V(std::in_place_index<I>, std::move(*r)));
  });
}

// ------------------------------------------------------------ fields

// How many fields T writes: those not skipped (gone fields are skipped).
template <Described T>
constexpr std::size_t live_count() {
  return T::describe_fields([](const auto&... d) {
    return (std::size_t{0} + ... + (std::remove_cvref_t<decltype(d)>::skipped ? 0 : 1));
  });
}

// A place per field for a reader that fills them in any order before
// building T; nothing for a skipped field.
template <class D>
using Slot = std::conditional_t<D::skipped, std::monostate, std::optional<typename D::Type>>;
struct SlotsOf {
  template <class... D>
  std::tuple<Slot<D>...> operator()(const D&...) const;
};
template <Described T>
using Slots = decltype(T::describe_fields(SlotsOf{}));

// T from its slots: a field whose slot is empty keeps its default. A type
// without a default value is built from all its fields at once, every slot
// filled.
template <Described T>
T assemble(Slots<T>& slots) {
  return T::describe_fields([&](const auto&... d) {
    if constexpr (std::is_default_constructible_v<T>) {
      T obj{};
      auto put = [&](const auto& desc, auto& slot) {
        if constexpr (!std::remove_cvref_t<decltype(desc)>::skipped) {
          if (slot) obj.*(desc.member) = std::move(*slot);
        }
      };
      std::apply([&](auto&... s) { (put(d, s), ...); }, slots);
      return obj;
    } else {
      return std::apply(
          [](auto&... s) {
            if constexpr (std::is_constructible_v<T, typename std::remove_cvref_t<decltype(d)>::Type...>)
              return T(std::move(*s)...);
            else
              return T{std::move(*s)...};
          },
          slots);
    }
  });
}

}  // namespace base::describe
