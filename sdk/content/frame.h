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

// The engine's markers: "$zodadazor::private::sql::" and the type name.
#define SDK_CONTENT_MARKER_(name) "$zodadazor::private::sql::" name
inline constexpr std::string_view kEnumMarkers[] = {
    SDK_CONTENT_MARKER_("Value"),    SDK_CONTENT_MARKER_("Number"),   SDK_CONTENT_MARKER_("Geometry"),
    SDK_CONTENT_MARKER_("Mock"),     SDK_CONTENT_MARKER_("Constant"), SDK_CONTENT_MARKER_("Function"),
    SDK_CONTENT_MARKER_("Subquery"), SDK_CONTENT_MARKER_("Expression"),
};
inline constexpr std::string_view kStructMarkers[] = {
    SDK_CONTENT_MARKER_("Strand"), SDK_CONTENT_MARKER_("Duration"), SDK_CONTENT_MARKER_("Datetime"),
    SDK_CONTENT_MARKER_("Uuid"),   SDK_CONTENT_MARKER_("Array"),    SDK_CONTENT_MARKER_("Object"),
    SDK_CONTENT_MARKER_("Thing"),  SDK_CONTENT_MARKER_("Param"),    SDK_CONTENT_MARKER_("Idiom"),
    SDK_CONTENT_MARKER_("Table"),  SDK_CONTENT_MARKER_("Regex"),    SDK_CONTENT_MARKER_("Cast"),
    SDK_CONTENT_MARKER_("Block"),  SDK_CONTENT_MARKER_("Range"),    SDK_CONTENT_MARKER_("Edges"),
    SDK_CONTENT_MARKER_("Future"), SDK_CONTENT_MARKER_("Query"),    SDK_CONTENT_MARKER_("Model"),
    SDK_CONTENT_MARKER_("Closure"),
};
#undef SDK_CONTENT_MARKER_
enum EnumMarker : std::uint8_t { kValueM, kNumberM, kGeometryM, kMockM, kConstantM, kFunctionM, kSubqueryM, kExpressionM };
enum StructMarker : std::uint8_t {
  kStrandM, kDurationM, kDatetimeM, kUuidM, kArrayM, kObjectM, kThingM, kParamM, kIdiomM, kTableM,
  kRegexM, kCastM, kBlockM, kRangeM, kEdgesM, kFutureM, kQueryM, kModelM, kClosureM,
};
static_assert(std::size(kEnumMarkers) == 8 && std::size(kStructMarkers) == 19);

}  // namespace sdk::content
