#pragma once
// Special members of a type that holds a large std::variant, defined out of
// line. Copying, moving or destroying a variant instantiates work for every
// alternative (quadratic in their number); declared here and defaulted once
// in a .cpp, it is done in that file only, not in every includer.
//
//   struct Part {
//     std::variant<All, Field, ...> v;
//     PINEBOX_OUTLINE_VARIANT(Part, v)
//   };
//   // part.cpp
//   PINEBOX_OUTLINE_VARIANT_DEFINE(Part)
//
// The type is built from one of its alternatives, as `Part{Part::Field{..}}`
// built the aggregate, or explicitly from the variant itself.
#include <type_traits>
#include <utility>
#include <variant>

namespace base::outline {
template <class T, class V>
struct IsAlternative : std::false_type {};
template <class T, class... A>
struct IsAlternative<T, std::variant<A...>> : std::bool_constant<(std::is_same_v<T, A> || ...)> {};
template <class T, class V>
inline constexpr bool kIsAlternative = IsAlternative<std::remove_cvref_t<T>, V>::value;
}  // namespace base::outline

#define PINEBOX_OUTLINE_VARIANT(T, member)                                                                    \
  T() = default;                                                                                              \
  template <class A_>                                                                                         \
    requires ::base::outline::kIsAlternative<A_, decltype(member)>                                           \
  T(A_&& a_) : member(std::in_place_type<std::remove_cvref_t<A_>>, std::forward<A_>(a_)) {}                 \
  template <class V_>                                                                                         \
    requires std::is_same_v<std::remove_cvref_t<V_>, decltype(member)>                                        \
  explicit T(V_&& v_) : member(std::forward<V_>(v_)) {}                                                      \
  PINEBOX_OUTLINE_SPECIALS(T)

// Only the copy, move and destruction, for a type with constructors of its own.
#define PINEBOX_OUTLINE_SPECIALS(T) \
  T(const T&);                      \
  T(T&&) noexcept;                  \
  T& operator=(const T&);           \
  T& operator=(T&&) noexcept;       \
  ~T();

#define PINEBOX_OUTLINE_VARIANT_DEFINE(T)        \
  T::T(const T&) = default;                      \
  T::T(T&&) noexcept = default;                  \
  T& T::operator=(const T&) = default;           \
  T& T::operator=(T&&) noexcept = default;       \
  T::~T() = default;
