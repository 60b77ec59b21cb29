#pragma once
// Describing a type once: its fields in declared order with their external
// names, and for a sum type its variants with their stored indexes. Every
// codec and the diagnostic text are generic walks over this description.
//
//   struct Limit {
//     Value value; bool delete_;
//     DESCRIBE(Limit, FIELD(value), FIELD_AS("delete", delete_))
//   };
//
//   struct Part {
//     std::variant<All, Field, Index> v;   // All is a Unit, Field a struct...
//     DESCRIBE_VARIANTS(Part, v, VARIANT("All", 0), VARIANT("Field", 1), VARIANT("Index", 2))
//   };
//
//   enum class Dir { In, Out, Both };
//   DESCRIBE_ENUM(Dir, ENUMERATOR(In, 0), ENUMERATOR(Out, 1), ENUMERATOR_AS("Both", Both, 2))
//
// A variant alternative is a unit when it derives from describe::Unit, a
// struct when it is described, a tuple when described with DESCRIBE_TUPLE,
// and otherwise a newtype around its one payload.
#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace base::describe {

template <class C, class M>
struct FieldDesc {
  std::string_view name;
  M C::*member;
  // First stored revision that has the field.
  std::uint16_t since = 1;
  constexpr FieldDesc with_since(std::uint16_t r) const { return {name, member, r}; }
};
template <class C, class M>
FieldDesc(std::string_view, M C::*) -> FieldDesc<C, M>;

struct VariantDesc {
  std::string_view name;
  std::uint32_t index;  // stored index
};

template <class E>
struct EnumeratorDesc {
  std::string_view name;
  E value;
  std::uint32_t index;
};

struct Unit {
  friend constexpr bool operator==(const Unit&, const Unit&) = default;
  friend constexpr auto operator<=>(const Unit&, const Unit&) = default;
};

enum class Shape : std::uint8_t { Unit, Newtype, Tuple, Struct };

template <class T>
concept Described = requires { T::describe_fields(); };
template <class T>
concept DescribedVariant = requires { T::describe_variants(); };
template <class T>
concept DescribedEnum = std::is_enum_v<T> && requires(T t) { describe_enum(t); };

template <class T>
constexpr Shape shape_of() {
  if constexpr (std::is_base_of_v<Unit, T>) return Shape::Unit;
  else if constexpr (Described<T>) return T::describe_tuple() ? Shape::Tuple : Shape::Struct;
  else return Shape::Newtype;
}

// Calls f(name, member) for each field in declared order.
template <Described T, class F>
constexpr void for_each_field(T& obj, F&& f) {
  std::apply([&](const auto&... d) { (f(d.name, obj.*(d.member)), ...); }, T::describe_fields());
}
template <Described T, class F>
constexpr void for_each_field(const T& obj, F&& f) {
  std::apply([&](const auto&... d) { (f(d.name, obj.*(d.member)), ...); }, T::describe_fields());
}
// Calls f(desc) for each field description (name, member, since).
template <Described T, class F>
constexpr void for_each_field_desc(F&& f) {
  std::apply([&](const auto&... d) { (f(d), ...); }, T::describe_fields());
}
template <Described T>
constexpr std::size_t field_count() {
  return std::tuple_size_v<decltype(T::describe_fields())>;
}

// The variant member, its position and its description.
template <DescribedVariant T>
constexpr auto& variant_of(T& obj) { return obj.*(T::describe_variant_member()); }
template <DescribedVariant T>
constexpr const auto& variant_of(const T& obj) { return obj.*(T::describe_variant_member()); }
template <DescribedVariant T>
inline constexpr auto variants_of = T::describe_variants();
template <DescribedVariant T>
constexpr const VariantDesc& variant_desc(const T& obj) {
  return variants_of<T>[variant_of(obj).index()];
}

// The position of alternative T in the variant type V, for switches over a
// variant's index: `case index_of<Kind::Variant, Kind::Record>:`.
template <class V, class T>
struct IndexOf;
template <class T, class... A>
struct IndexOf<std::variant<A...>, T> {
  static constexpr std::size_t find() {
    constexpr bool hits[] = {std::is_same_v<T, A>...};
    std::size_t at = sizeof...(A), n = 0;
    for (std::size_t i = 0; i < sizeof...(A); ++i)
      if (hits[i]) at = i, ++n;
    return n == 1 ? at : sizeof...(A);
  }
  static constexpr std::size_t value = find();
  static_assert(value < sizeof...(A), "the type is not exactly one alternative of the variant");
};
template <class V, class T>
inline constexpr std::size_t index_of = IndexOf<V, T>::value;

template <DescribedEnum E>
inline constexpr auto enumerators_of = describe_enum(E{});
template <DescribedEnum E>
constexpr const EnumeratorDesc<E>* enumerator_desc(E e) {
  for (const auto& d : enumerators_of<E>)
    if (d.value == e) return &d;
  return nullptr;
}

}  // namespace base::describe

#define DESCRIBE_IMPL_(Type, is_tuple, ...)                                   \
  static constexpr std::string_view describe_name() { return #Type; }         \
  static constexpr bool describe_tuple() { return is_tuple; }                 \
  static constexpr auto describe_fields() {                                   \
    using Self [[maybe_unused]] = Type;                                       \
    return std::tuple{__VA_ARGS__};                                           \
  }
#define DESCRIBE(Type, ...) DESCRIBE_IMPL_(Type, false, __VA_ARGS__)
// Unnamed fields: written positionally, as Name(a, b).
#define DESCRIBE_TUPLE(Type, ...) DESCRIBE_IMPL_(Type, true, __VA_ARGS__)
#define FIELD(member) ::base::describe::FieldDesc{#member, &Self::member}
#define FIELD_AS(name, member) ::base::describe::FieldDesc{name, &Self::member}

#define DESCRIBE_VARIANTS(Type, member, ...)                                     \
  static constexpr std::string_view describe_name() { return #Type; }            \
  static constexpr auto describe_variant_member() { return &Type::member; }      \
  static constexpr auto describe_variants() {                                    \
    constexpr std::array v{__VA_ARGS__};                                         \
    static_assert(v.size() == std::variant_size_v<decltype(Type::member)>,       \
                  "every variant needs its name and stored index");              \
    return v;                                                                    \
  }
#define VARIANT(name, index) ::base::describe::VariantDesc{name, index}

#define DESCRIBE_ENUM(E, ...)                                              \
  constexpr auto describe_enum(E) {                                        \
    using Self [[maybe_unused]] = E;                                       \
    return std::array{__VA_ARGS__};                                        \
  }
#define ENUMERATOR(e, index) ::base::describe::EnumeratorDesc<Self>{#e, Self::e, index}
#define ENUMERATOR_AS(name, e, index) ::base::describe::EnumeratorDesc<Self>{name, Self::e, index}
