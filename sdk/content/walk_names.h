#pragma once
// The names the content walk gives a type's nodes and its mismatch texts,
// and the newtype marks of its fields: what the walk and the tests that
// print a description's form share, without the walk itself.
#include <cstdint>
#include <string_view>

#include "base/describe.h"
#include "sdk/content/frame.h"

namespace base::time {
class Duration;
class DateTime;
}  // namespace base::time
namespace base::uuid {
class Uuid;
}
namespace sdk::json {
class Json;
}
namespace engine::sql {
class Value;
struct Number;
struct Array;
struct Object;
struct Bytes;
struct Regex;
struct Param;
struct Table;
template <class T>
struct Bound;
struct Thing;
struct Id;
struct IdRange;
struct Idiom;
struct Cast;
struct Block;
struct Range;
struct Edges;
struct Future;
struct Query;
struct Model;
struct Closure;
struct Script;
struct Geometry;
struct Mock;
struct Function;
struct Subquery;
struct Expression;
enum class Constant : std::uint8_t;
}  // namespace engine::sql

namespace sdk::content {

// The marker a type travels under; empty for the others.
template <class T>
inline constexpr std::string_view kMarker{};
#define SDK_CONTENT_UNMARKED_(name)
#define SDK_CONTENT_MARK_(table, name) \
  template <>                          \
  inline constexpr std::string_view kMarker<engine::sql::name> = table[k##name##M];
#define SDK_CONTENT_MARK_ENUM_(name) SDK_CONTENT_MARK_(kEnumMarkers, name)
#define SDK_CONTENT_MARK_STRUCT_(name) SDK_CONTENT_MARK_(kStructMarkers, name)
SDK_CONTENT_ENUM_MARKERS(SDK_CONTENT_UNMARKED_, SDK_CONTENT_MARK_ENUM_)
SDK_CONTENT_STRUCT_MARKERS(SDK_CONTENT_UNMARKED_, SDK_CONTENT_MARK_STRUCT_)
#undef SDK_CONTENT_MARK_STRUCT_
#undef SDK_CONTENT_MARK_ENUM_
#undef SDK_CONTENT_MARK_
#undef SDK_CONTENT_UNMARKED_

namespace walk {

using base::describe::qualified_name;
// The unqualified name of a type without a description of its own.
template <class T>
constexpr std::string_view plain_name() {
  std::string_view s = qualified_name<T>();
  const auto lt = s.find('<');
  const auto colon = s.substr(0, lt).rfind("::");
  if (colon != std::string_view::npos) s.remove_prefix(colon + 2);
  return s;
}

// The name a type's nodes and mismatch texts carry.
template <class T>
constexpr std::string_view name_of() {
  if constexpr (!kMarker<T>.empty()) return kMarker<T>;
  else if constexpr (requires { T::describe_name(); }) return T::describe_name();
  else return plain_name<T>();
}

// The name length texts carry: a marked type by its own name.
template <class T>
constexpr std::string_view short_name_of() {
  constexpr std::string_view n = name_of<T>();
  constexpr std::string_view prefix = "$zodadazor::private::sql::";
  if constexpr (n.substr(0, prefix.size()) == prefix) return n.substr(prefix.size());
  else return n;
}

// A nested alternative is written as the variant's own data; any other is
// the newtype payload of the variant.
using base::describe::nested_in;

// A tuple's node already carries the tuple's name: a newtype field of the
// same name inside it would name the list twice.
template <class Owner, class M>
constexpr std::string_view content_newtype() {
  constexpr std::string_view name = base::describe::field_newtype<Owner, M>;
  if constexpr (requires { Owner::describe_tuple(); }) {
    if constexpr (Owner::describe_tuple() && Owner::describe_name() == name) return {};
  }
  return name;
}

}  // namespace walk

}  // namespace sdk::content
