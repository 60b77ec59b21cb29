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
#define SDK_CONTENT_MARK_(T, table, at) \
  template <>                           \
  inline constexpr std::string_view kMarker<engine::sql::T> = table[at];
SDK_CONTENT_MARK_(Thing, kStructMarkers, kThingM)
SDK_CONTENT_MARK_(Idiom, kStructMarkers, kIdiomM)
SDK_CONTENT_MARK_(Cast, kStructMarkers, kCastM)
SDK_CONTENT_MARK_(Block, kStructMarkers, kBlockM)
SDK_CONTENT_MARK_(Range, kStructMarkers, kRangeM)
SDK_CONTENT_MARK_(Edges, kStructMarkers, kEdgesM)
SDK_CONTENT_MARK_(Future, kStructMarkers, kFutureM)
SDK_CONTENT_MARK_(Query, kStructMarkers, kQueryM)
SDK_CONTENT_MARK_(Model, kStructMarkers, kModelM)
SDK_CONTENT_MARK_(Closure, kStructMarkers, kClosureM)
SDK_CONTENT_MARK_(Param, kStructMarkers, kParamM)
SDK_CONTENT_MARK_(Table, kStructMarkers, kTableM)
SDK_CONTENT_MARK_(Regex, kStructMarkers, kRegexM)
SDK_CONTENT_MARK_(Array, kStructMarkers, kArrayM)
SDK_CONTENT_MARK_(Object, kStructMarkers, kObjectM)
SDK_CONTENT_MARK_(Value, kEnumMarkers, kValueM)
SDK_CONTENT_MARK_(Number, kEnumMarkers, kNumberM)
SDK_CONTENT_MARK_(Geometry, kEnumMarkers, kGeometryM)
SDK_CONTENT_MARK_(Mock, kEnumMarkers, kMockM)
SDK_CONTENT_MARK_(Constant, kEnumMarkers, kConstantM)
SDK_CONTENT_MARK_(Function, kEnumMarkers, kFunctionM)
SDK_CONTENT_MARK_(Subquery, kEnumMarkers, kSubqueryM)
SDK_CONTENT_MARK_(Expression, kEnumMarkers, kExpressionM)
#undef SDK_CONTENT_MARK_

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
