#pragma once
// Which standard container or wrapper a type is, for the generic walks over
// described types (diagnostic text, equality, teardown, the codecs).
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace base::traits {

// T is Tmpl<...> for some arguments.
template <class T, template <class...> class Tmpl>
struct IsInstance : std::false_type {};
template <template <class...> class Tmpl, class... A>
struct IsInstance<Tmpl<A...>, Tmpl> : std::true_type {};
template <class T, template <class...> class Tmpl>
inline constexpr bool kIsInstance = IsInstance<std::remove_cvref_t<T>, Tmpl>::value;

template <class T>
inline constexpr bool kIsVector = kIsInstance<T, std::vector>;
template <class T>
inline constexpr bool kIsMap = kIsInstance<T, std::map>;
template <class T>
inline constexpr bool kIsOptional = kIsInstance<T, std::optional>;
template <class T>
inline constexpr bool kIsPair = kIsInstance<T, std::pair>;
template <class T>
inline constexpr bool kIsVariant = kIsInstance<T, std::variant>;
// An owning box with value semantics: base::Box, and the engine's own box,
// which specialises IsBox.
template <class T>
struct IsBox : std::false_type {};
template <class T>
inline constexpr bool kIsBox = IsBox<std::remove_cvref_t<T>>::value;
// An owning smart pointer.
template <class T>
inline constexpr bool kIsPtr = kIsInstance<T, std::unique_ptr> || kIsInstance<T, std::shared_ptr>;

}  // namespace base::traits
