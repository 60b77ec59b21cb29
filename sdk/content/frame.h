#pragma once
// What every content reader shares: the two switches, the error texts, and
// the enumeration frame (which variant a node names, and its payload in the
// form the variant's shape asks for). Every failure is the engine error
// `Serialization` carrying the reader's text.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/err/error.h"
#include "sdk/content/content.h"

namespace sdk::content {

using engine::Error;
using engine::Result;

// The engine road reads with both switches off, the application road with
// coercion on; nested reads inherit them.
struct Settings {
  bool human = false;
  bool coerce = false;
};

// One read pass: the switches and how deep the read has gone.
struct Ctx {
  Settings set;
  unsigned depth = 0;
};

// Reading stops past this many levels of nested nodes.
inline constexpr unsigned kMaxNesting = 1024;

Error message(std::string text);
// "failed to deserialize; expected <expected>, found <rendering>".
Error mismatch(std::string_view expected, const Content& found);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);
Error unknown_field(std::string_view key, std::span<const std::string_view> names);
Error unknown_variant(std::string_view name, std::span<const std::string_view> names);
Error invalid_length(std::size_t read, std::string_view expected);
// The length a positional read expects, named only when the read fails:
// the parts, then the count, or " with <count> elements" when `elements` is
// set ("a tuple of size 2", "tuple struct Name with 2 elements"); nothing
// when not `counted` (a newtype's or unit's read).
struct LengthText {
  std::string_view head, owner, sep, variant;
  bool counted = false;
  bool elements = false;
};
Error invalid_length(std::size_t read, const LengthText& expected, std::size_t count);
// mismatch(what + name, found).
Error mismatch_named(std::string_view what, std::string_view name, const Content& found);
Error too_deep();
// "`A`", "`A` or `B`", "one of `A`, `B`, `C`".
std::string name_list(std::span<const std::string_view> names);

// Counts one level of nesting for the scope of a composite read.
class Nest {
 public:
  explicit Nest(Ctx& ctx) : ctx_(ctx) { ++ctx_.depth; }
  ~Nest() { --ctx_.depth; }
  Nest(const Nest&) = delete;
  Nest& operator=(const Nest&) = delete;
  bool too_deep() const { return ctx_.depth > kMaxNesting; }

 private:
  Ctx& ctx_;
};

// The key of a map entry or struct field as a name: a string node's text or
// an enum node's variant name; anything else is the mismatch.
Result<std::string_view> key_name(const Content& key);

// An enumeration node opened: the variant's position in `variants` and its
// payload. `form` says where the payload came from.
struct Opened {
  enum class Form : std::uint8_t { Bare, MapValue, EnumData };
  std::size_t pos;
  Form form;
  Content node;  // MapValue: the entry's value; EnumData: the enum node itself
};
Result<Opened> open_enum(Content&& c, std::string_view enum_name, std::span<const std::string_view> variants);
// The payload checks by variant shape; each gives the mismatch texts of its
// shape.
Result<void> unit_payload(Opened&& o, std::string_view enum_name);
Result<Content> newtype_payload(Opened&& o, std::string_view enum_name);
Result<std::vector<Content>> tuple_payload(Opened&& o, std::string_view enum_name);
// A map node, or the enum node with named-field data, for the field loop.
Result<Content> fields_payload(Opened&& o, std::string_view enum_name);

// A newtype's inner node: the one node of a struct node with newtype data,
// else the node itself.
Content unwrap_newtype(Content&& c);

// Text by kind: plain text takes a string node only; a name or string value
// unwraps a newtype first and refuses a NUL byte.
Result<std::string> read_plain_text(Content&& c);
Result<std::string> read_checked_text(Content&& c);
// A string node only, with no NUL byte.
Result<std::string> read_nul_free_text(Content&& c);

// The engine's markers: "$zodadazor::private::sql::" and the type name,
// listed once; each list gives the marker texts and their indexes. `T`
// names a marker that the engine::sql type of that name travels under
// (kMarker, walk_names.h), `X` one written by hand for a type of another
// name.
#define SDK_CONTENT_ENUM_MARKERS(X, T) \
  T(Value) T(Number) T(Geometry) T(Mock) T(Constant) T(Function) T(Subquery) T(Expression)
#define SDK_CONTENT_STRUCT_MARKERS(X, T)                                                                \
  X(Strand) X(Duration) X(Datetime) X(Uuid) T(Array) T(Object) T(Thing) T(Param) T(Idiom) T(Table) \
  T(Regex) T(Cast) T(Block) T(Range) T(Edges) T(Future) T(Query) T(Model) T(Closure)
#define SDK_CONTENT_MARKER_TEXT_(name) "$zodadazor::private::sql::" #name,
#define SDK_CONTENT_MARKER_INDEX_(name) k##name##M,
inline constexpr std::string_view kEnumMarkers[] = {
    SDK_CONTENT_ENUM_MARKERS(SDK_CONTENT_MARKER_TEXT_, SDK_CONTENT_MARKER_TEXT_)};
inline constexpr std::string_view kStructMarkers[] = {
    SDK_CONTENT_STRUCT_MARKERS(SDK_CONTENT_MARKER_TEXT_, SDK_CONTENT_MARKER_TEXT_)};
enum EnumMarker : std::uint8_t { SDK_CONTENT_ENUM_MARKERS(SDK_CONTENT_MARKER_INDEX_, SDK_CONTENT_MARKER_INDEX_) };
enum StructMarker : std::uint8_t { SDK_CONTENT_STRUCT_MARKERS(SDK_CONTENT_MARKER_INDEX_, SDK_CONTENT_MARKER_INDEX_) };
#undef SDK_CONTENT_MARKER_INDEX_
#undef SDK_CONTENT_MARKER_TEXT_

}  // namespace sdk::content
