/*
 * Turns engine values into Content trees and back, in a marked form and a plain form. The Hook
 * methods keep the marked form: a value is an enum variant named after its kind, its payload
 * mostly wrapped in a marker struct, and reads undo what writes did. from_content takes a foreign
 * tree instead, reads marked nodes through those hooks and folds unmarked ones into plain values;
 * into_content goes the other way and drops most markers. Both directions recurse through
 * sql::deep, and the reading side carries a Ctx whose depth is tested through Nest. The first
 * error ends a walk and is returned as it stands.
 */
#include "sdk/content/value.h"

#include <cstring>

#include "engine/sql/stack.h"
#include "sdk/content/content_walks.h"
#include "sdk/json/json.h"

namespace sdk::content {

using engine::sql::Value;
namespace sql = engine::sql;

namespace {

constexpr std::string_view kValueName = kEnumMarkers[kValueM];
constexpr std::string_view kNumberName = kEnumMarkers[kNumberM];

// Built at compile time, with position i holding the name of kind i. The same position is the
// variant index written by write_value_body and the alternative picked by read_kind, so the order
// of kKindTraits must match the order of Value::Variant.
constexpr auto kKindNames = [] {
  std::array<std::string_view, sql::kValueKindCount> a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = sql::kKindTraits[i].name;
  return a;
}();

// Visits the active alternative and writes its payload first, then wraps it as a newtype variant
// of the value enum. A failed payload is returned before any wrapper is built.
Result<Content> write_value_body(const Value& v, bool human) {
  const auto index = static_cast<std::uint32_t>(v.kind_index());
  const std::string_view name = kKindNames[index];
  return std::visit(
      [&](const auto& a) -> Result<Content> {
        using A = std::remove_cvref_t<decltype(a)>;
        // These two carry no data, so they become unit variants, and read_kind asks for
        // unit_payload in the same two cases. The two tests must stay in step.
        if constexpr (std::is_same_v<A, sql::None> || std::is_same_v<A, sql::Null>) {
          return Content::unit_variant(kValueName, index, name);
        } else {
          Result<Content> payload = [&]() -> Result<Content> {
            // A strand is written by hand as its marker around the text, because read_kind takes
            // it back through read_checked_text rather than through content::read. Other boxed
            // kinds are dereferenced, so the box leaves no trace in the tree.
            if constexpr (std::is_same_v<A, sql::Box<sql::Strand>>)
              return Content::newtype_struct(kStructMarkers[kStrandM], Content::string(*a));
            else if constexpr (engine::sql::kIsBox<A>)
              return content::write(*a, human);
            else
              return content::write(a, human);
          }();
          if (!payload) return payload;
          return Content::newtype_variant(kValueName, index, name, std::move(*payload));
        }
      },
      v.variant());
}

// Reads the payload of the kind at position I. One instance exists per kind, so the type is fixed
// at compile time and read_value_body only has to pick the function.
template <std::size_t I>
Result<Value> read_kind(Opened&& o, Ctx& ctx) {
  using A = std::variant_alternative_t<I, Value::Variant>;
  if constexpr (std::is_same_v<A, sql::None> || std::is_same_v<A, sql::Null>) {
    auto u = unit_payload(std::move(o), kValueName);
    if (!u) return std::unexpected(std::move(u.error()));
    return Value(A{});
  } else {
    auto p = newtype_payload(std::move(o), kValueName);
    if (!p) return std::unexpected(std::move(p.error()));
    // The text may come with or without its marker struct, as read_checked_text strips one wrapper
    // if there is one. Text with a NUL byte is refused.
    if constexpr (std::is_same_v<A, sql::Box<sql::Strand>>) {
      auto s = read_checked_text(std::move(*p));
      if (!s) return std::unexpected(std::move(s.error()));
      return Value(std::move(*s));
    } else if constexpr (engine::sql::kIsBox<A>) {
      using E = std::remove_cvref_t<decltype(*std::declval<const A&>())>;
      auto r = content::read<E>(std::move(*p), ctx);
      if (!r) return std::unexpected(std::move(r.error()));
      // The tree holds the bare element, so the box that Value expects is made again here around a
      // heap copy moved from the result.
      return Value(A(new E(std::move(*r))));
    } else {
      auto r = content::read<A>(std::move(*p), ctx);
      if (!r) return std::unexpected(std::move(r.error()));
      return Value(std::move(*r));
    }
  }
}

// Finds the kind by name, then jumps through a table of read_kind instances. The variant's number
// in the tree is not consulted, so the name alone decides.
Result<Value> read_value_body(Content&& c, Ctx& ctx) {
  auto o = open_enum(std::move(c), kValueName, kKindNames);
  if (!o) return std::unexpected(std::move(o.error()));
  // Taken before the opened node is moved into the call. open_enum fails on an unknown name, so
  // pos is below kValueKindCount here and the table lookup stays in range.
  const std::size_t pos = o->pos;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    using Fn = Result<Value> (*)(Opened&&, Ctx&);
    static constexpr Fn table[] = {&read_kind<I>...};
    return table[pos](std::move(*o), ctx);
  }(std::make_index_sequence<sql::kValueKindCount>{});
}

}  // namespace

// ---------------------------------------------------------------- hooks

Result<Content> Hook<Value>::write(const Value& v, bool human) {
  // Nested values come back through this hook from the Array and Object writers, so the wrapping
  // in sql::deep is met again at every value level.
  return sql::deep([&] { return write_value_body(v, human); });
}
Result<Value> Hook<Value>::read(Content&& c, Ctx& ctx) {
  // The guard stays in scope until the body has returned, so the level is held while the children
  // are read. The Array and Object hooks take a Nest of their own, so an array inside a value
  // passes two guards, not one.
  Nest nest(ctx);
  if (nest.too_deep()) return std::unexpected(too_deep());
  return sql::deep([&] { return read_value_body(std::move(c), ctx); });
}

// The variant numbers follow n.v.index(), and the names array in read must list the same order. A
// decimal travels as text, which keeps its digits out of any binary float.
Result<Content> Hook<sql::Number>::write(const sql::Number& n, bool) {
  switch (n.v.index()) {
    case 0: return Content::newtype_variant(kNumberName, 0, "Int", Content::i64(n.as_int()));
    case 1: return Content::newtype_variant(kNumberName, 1, "Float", Content::f64(n.as_float()));
    default: return Content::newtype_variant(kNumberName, 2, "Decimal", Content::string(n.as_decimal().to_string()));
  }
}
Result<sql::Number> Hook<sql::Number>::read(Content&& c, Ctx& ctx) {
  static constexpr std::array<std::string_view, 3> names{"Int", "Float", "Decimal"};
  auto o = open_enum(std::move(c), kNumberName, names);
  if (!o) return std::unexpected(std::move(o.error()));
  const std::size_t pos = o->pos;
  // pos was copied out above because this call moves the opened node away.
  auto p = newtype_payload(std::move(*o), kNumberName);
  if (!p) return std::unexpected(std::move(p.error()));
  if (pos == 0) {
    auto i = walk::read_number<std::int64_t>(std::move(*p), ctx);
    if (!i) return std::unexpected(std::move(i.error()));
    return sql::Number(*i);
  }
  if (pos == 1) {
    auto f = walk::read_number<double>(std::move(*p), ctx);
    if (!f) return std::unexpected(std::move(f.error()));
    return sql::Number(*f);
  }
  // Position 2, the decimal, is what remains. It must be text: a numeric node under this variant
  // is refused, even if it holds a whole number.
  if (p->kind != Kind::String) return std::unexpected(mismatch("a string", *p));
  auto d = sql::Decimal::parse_any(p->text);
  if (!d) {
    std::string s = "invalid value: string ";
    render(s, *p);
    s.append(", expected a Decimal type representing a fixed-point number");
    return std::unexpected(message(std::move(s)));
  }
  return sql::Number(*d);
}

// Two layers are written: the marker, then a struct with secs and nanos. For 1.5 seconds the
// fields are 1 and 500000000.
Result<Content> Hook<base::time::Duration>::write(const base::time::Duration& d, bool) {
  std::vector<Field> fields;
  fields.reserve(2);
  fields.emplace_back("secs", Content::u64(d.secs()));
  fields.emplace_back("nanos", Content::u32(d.subsec_nanos()));
  return Content::newtype_struct(kStructMarkers[kDurationM], Content::fields_struct("Duration", std::move(fields)));
}
// The marker is optional on reading, since unwrap_newtype hands an unwrapped node back unchanged.
Result<base::time::Duration> Hook<base::time::Duration>::read(Content&& c, Ctx& ctx) {
  return read_plain_duration(unwrap_newtype(std::move(c)), ctx);
}

// Accepts a map or a struct with named fields, so both JSON-like input and the written form pass.
// The fields are read first, and from_parts then decides whether the pair makes a valid duration;
// its refusal becomes the overflow error.
Result<base::time::Duration> read_plain_duration(Content&& span, Ctx& ctx) {
  if (!(span.kind == Kind::Map || (span.kind == Kind::Struct && span.data == Data::Fields)))
    return std::unexpected(mismatch("an object-like struct named Duration", span));
  auto raw = walk::read_fields<base::time::Duration>(span, ctx, true);
  if (!raw) return std::unexpected(std::move(raw.error()));
  auto d = base::time::Duration::from_parts(raw->secs(), raw->subsec_nanos());
  if (!d) return std::unexpected(message("overflow deserializing Duration"));
  return *d;
}

Result<Content> Hook<base::time::DateTime>::write(const base::time::DateTime& d, bool) {
  return Content::newtype_struct(kStructMarkers[kDatetimeM], Content::string(d.to_rfc3339()));
}
// The parser's own error text is passed on, unlike the regex and UUID readers, which replace it
// with a fixed message.
Result<base::time::DateTime> Hook<base::time::DateTime>::read(Content&& c, Ctx&) {
  Content inner = unwrap_newtype(std::move(c));
  if (inner.kind != Kind::String) return std::unexpected(mismatch("a string", inner));
  auto d = base::time::DateTime::parse_rfc3339(inner.text);
  if (!d) return std::unexpected(message(std::move(d.error())));
  return *d;
}

// The human flag picks the form, and reading must use the same setting. A UUID written as text
// fails under a non-human Ctx, where read_plain_uuid wants bytes.
Result<Content> Hook<base::uuid::Uuid>::write(const base::uuid::Uuid& u, bool human) {
  if (human) return Content::newtype_struct(kStructMarkers[kUuidM], Content::string(u.to_string()));
  const auto& b = u.bytes();
  return Content::newtype_struct(kStructMarkers[kUuidM], Content::bytes(std::vector<std::uint8_t>(b.begin(), b.end())));
}
Result<base::uuid::Uuid> Hook<base::uuid::Uuid>::read(Content&& c, Ctx& ctx) {
  return read_plain_uuid(unwrap_newtype(std::move(c)), ctx);
}

// Text when the reading is human-readable, the 16 bytes otherwise.
Result<base::uuid::Uuid> read_plain_uuid(Content&& c, const Ctx& ctx) {
  if (ctx.set.human) {
    if (c.kind != Kind::String) return std::unexpected(mismatch("a string", c));
    auto u = base::uuid::Uuid::parse(c.text);
    if (!u) return std::unexpected(message("UUID parsing failed: invalid UUID text"));
    return *u;
  }
  if (c.kind != Kind::Bytes) return std::unexpected(mismatch("a byte array", c));
  // The copy below takes exactly 16 bytes from the buffer, so the length has to be settled first.
  // A 15-byte buffer ends here with "expected 16 bytes, found 15".
  if (c.byte_data.size() != 16)
    return std::unexpected(message("UUID parsing failed: invalid length: expected 16 bytes, found " +
                                   std::to_string(c.byte_data.size())));
  base::uuid::Bytes16 b{};
  std::memcpy(b.data(), c.byte_data.data(), 16);
  return base::uuid::Uuid(b);
}

// Elements go through the value hook, so each keeps its kind tag inside the marked sequence. The
// first element that fails ends the loop and the partial list is dropped.
Result<Content> Hook<sql::Array>::write(const sql::Array& a, bool human) {
  std::vector<Content> items;
  items.reserve(a.size());
  for (const auto& e : a) {
    auto w = Hook<Value>::write(e, human);
    if (!w) return w;
    items.push_back(std::move(*w));
  }
  return Content::newtype_struct(kStructMarkers[kArrayM], Content::seq(std::move(items)));
}
Result<sql::Array> Hook<sql::Array>::read(Content&& c, Ctx& ctx) {
  Content inner = unwrap_newtype(std::move(c));
  if (inner.kind != Kind::Seq) return std::unexpected(mismatch("a sequence", inner));
  Nest nest(ctx);
  if (nest.too_deep()) return std::unexpected(too_deep());
  sql::Array out;
  // Caps the storage reserved up front at 1 MiB, whatever length the input has. If a Value took 16
  // bytes, the cap would be 1048576 / 16 = 65536 elements; a longer array still reads in full and
  // grows as it is filled.
  out.reserve(std::min<std::size_t>(inner.items.size(), (std::size_t(1) << 20) / sizeof(Value)));
  for (auto& e : inner.items) {
    auto v = Hook<Value>::read(std::move(e), ctx);
    if (!v) return std::unexpected(std::move(v.error()));
    out.push_back(std::move(*v));
  }
  return out;
}

Result<Content> Hook<sql::Object>::write(const sql::Object& o, bool human) {
  std::vector<Entry> entries;
  entries.reserve(o.size());
  for (const auto& [k, e] : o) {
    auto w = Hook<Value>::write(e, human);
    if (!w) return w;
    entries.emplace_back(Content::string(k), std::move(*w));
  }
  return Content::newtype_struct(kStructMarkers[kObjectM], Content::map(std::move(entries)));
}
// Only a map is taken here, with or without the marker. A struct with named fields is a mismatch
// in this hook, while from_fields handles it on the unmarked road.
Result<sql::Object> Hook<sql::Object>::read(Content&& c, Ctx& ctx) {
  Content inner = unwrap_newtype(std::move(c));
  if (inner.kind != Kind::Map) return std::unexpected(mismatch("a map", inner));
  Nest nest(ctx);
  if (nest.too_deep()) return std::unexpected(too_deep());
  sql::Object out;
  for (auto& [k, e] : inner.entries) {
    if (k.kind != Kind::String) return std::unexpected(mismatch("a string", k));
    auto v = Hook<Value>::read(std::move(e), ctx);
    if (!v) return std::unexpected(std::move(v.error()));
    // A repeated key replaces the earlier entry, so a map with a = 1 and then a = 2 yields an
    // object where a is 2.
    out.insert_or_assign(std::move(k.text), std::move(*v));
  }
  return out;
}

// Bytes are the exception among these hooks: no marker struct is put around them, and the reader
// does not look for one.
Result<Content> Hook<sql::Bytes>::write(const sql::Bytes& b, bool) { return Content::bytes(b.data); }
Result<sql::Bytes> Hook<sql::Bytes>::read(Content&& c, Ctx&) {
  if (c.kind != Kind::Bytes) return std::unexpected(mismatch("a byte array", c));
  return sql::Bytes{std::move(c.byte_data)};
}

Result<Content> Hook<sql::Regex>::write(const sql::Regex& r, bool) {
  return Content::newtype_struct(kStructMarkers[kRegexM], Content::string(r.pattern));
}
// Only the pattern text travels, so the expression is parsed again on reading and a pattern that
// does not parse is an error.
Result<sql::Regex> Hook<sql::Regex>::read(Content&& c, Ctx&) {
  Content inner = unwrap_newtype(std::move(c));
  if (inner.kind != Kind::String) return std::unexpected(mismatch("a string", inner));
  auto r = sql::Regex::parse(inner.text);
  if (!r) return std::unexpected(message("invalid regex"));
  return std::move(*r);
}

Result<sql::Script> Hook<sql::Script>::read(Content&& c, Ctx&) {
  auto s = read_checked_text(std::move(c));
  if (!s) return std::unexpected(std::move(s.error()));
  return sql::Script{std::move(*s)};
}

// Writes two wrappers, the marker and an inner Ident struct, around the name.
Result<Content> Hook<sql::Param>::write(const sql::Param& p, bool) {
  return Content::newtype_struct(kStructMarkers[kParamM], Content::newtype_struct("Ident", Content::string(p.name)));
}
Result<sql::Param> Hook<sql::Param>::read(Content&& c, Ctx&) {
  // Takes off up to two layers: one here and one inside read_checked_text. Dropping the outer call
  // would leave the Ident struct in the way of the written form, while a name with one wrapper or
  // none reads as well.
  auto s = read_checked_text(unwrap_newtype(std::move(c)));
  if (!s) return std::unexpected(std::move(s.error()));
  return sql::Param{std::move(*s)};
}

Result<Content> Hook<sql::Table>::write(const sql::Table& t, bool) {
  return Content::newtype_struct(kStructMarkers[kTableM], Content::string(t.name));
}
// A table name has a single wrapper, so the one layer stripped by read_checked_text is enough.
Result<sql::Table> Hook<sql::Table>::read(Content&& c, Ctx&) {
  auto s = read_checked_text(std::move(c));
  if (!s) return std::unexpected(std::move(s.error()));
  return sql::Table{std::move(*s)};
}

// Writes a JSON tree with no markers or kind tags, so from_node would read it as plain data. Null
// becomes a unit node, which that road turns into None.
Result<Content> Hook<json::Json>::write(const json::Json& j, bool human) {
  return sql::deep([&]() -> Result<Content> {
    return std::visit(
        [&](const auto& a) -> Result<Content> {
          using A = std::remove_cvref_t<decltype(a)>;
          if constexpr (std::is_same_v<A, std::monostate>) return Content::unit();
          else if constexpr (std::is_same_v<A, bool>) return Content::boolean(a);
          else if constexpr (std::is_same_v<A, std::uint64_t>) return Content::u64(a);
          else if constexpr (std::is_same_v<A, std::int64_t>) return Content::i64(a);
          else if constexpr (std::is_same_v<A, double>) return Content::f64(a);
          else if constexpr (std::is_same_v<A, std::string>) return Content::string(a);
          else if constexpr (std::is_same_v<A, json::Array>) {
            std::vector<Content> items;
            items.reserve(a.size());
            for (const auto& e : a) {
              auto w = Hook<json::Json>::write(e, human);
              if (!w) return w;
              items.push_back(std::move(*w));
            }
            return Content::seq(std::move(items));
          } else {
            // Reached by elimination, so the remaining alternative must be the object. A new
            // alternative in the JSON storage would land here unless it gets a branch above.
            std::vector<Entry> entries;
            entries.reserve(a.size());
            for (const auto& [k, e] : a) {
              auto w = Hook<json::Json>::write(e, human);
              if (!w) return w;
              entries.emplace_back(Content::string(k), std::move(*w));
            }
            return Content::map(std::move(entries));
          }
        },
        j.storage());
  });
}

// ---------------------------------------------------------------- the roads

Result<Content> serialize_content(const Value& v, bool human) { return Hook<Value>::write(v, human); }

Error conversion_error_text(std::string text) { return message(std::move(text)); }

namespace {

// Declared early because the helpers below and from_node call one another.
Result<Value> from_node(Content&& c, Ctx& ctx);

Result<sql::Array> from_seq(std::vector<Content>& items, Ctx& ctx) {
  sql::Array a;
  a.reserve(items.size());
  for (auto& e : items) {
    auto v = from_node(std::move(e), ctx);
    if (!v) return std::unexpected(std::move(v.error()));
    a.push_back(std::move(*v));
  }
  return a;
}

// Field names are copied into owned strings for the object's keys, while the field values are
// moved out of the node. A repeated name keeps the last value.
Result<sql::Object> from_fields(std::vector<Field>& fields, Ctx& ctx) {
  sql::Object o;
  for (auto& [k, e] : fields) {
    auto v = from_node(std::move(e), ctx);
    if (!v) return std::unexpected(std::move(v.error()));
    o.insert_or_assign(std::string(k), std::move(*v));
  }
  return o;
}

// Reads a node as the engine type T and wraps the result in a Value. The callers pass the engine
// Ctx, which has its settings switched off.
template <class T>
Result<Value> marked_as(Content&& c, Ctx& ctx) {
  auto r = content::read<T>(std::move(c), ctx);
  if (!r) return std::unexpected(std::move(r.error()));
  return Value(std::move(*r));
}

// An unmarked struct's or variant's data as a plain value: nothing, the one
// item, an array of the items or an object of the fields.
Result<Value> from_data(Content& c, Ctx& ctx) {
  switch (c.data) {
    case Data::Unit: return Value(sql::None{});
    // The wrapper leaves no trace: an unmarked newtype struct around 5 becomes just 5. The node
    // must hold its one item.
    case Data::Newtype: return from_node(std::move(c.items[0]), ctx);
    case Data::Tuple: {
      auto a = from_seq(c.items, ctx);
      if (!a) return std::unexpected(std::move(a.error()));
      return Value(std::move(*a));
    }
    case Data::Fields: {
      auto o = from_fields(c.fields, ctx);
      if (!o) return std::unexpected(std::move(o.error()));
      return Value(std::move(*o));
    }
  }
  return Value();
}

// Looks the struct's name up among the markers. A match is read strictly as that engine type, and
// an error there is final; a struct with any other name is folded into plain data.
Result<Value> from_struct(Content&& c, Ctx& ctx) {
  // Marked nodes are in the engine's own non-human form, so a UUID under its marker must be bytes
  // here, whatever the caller's settings say. Starting from ctx.depth keeps the levels already
  // entered in the count.
  Ctx engine{Settings{false, false}, ctx.depth};
  // One past the last marker means no match, which leads to the default branch.
  std::size_t m = std::size(kStructMarkers);
  for (std::size_t i = 0; i < std::size(kStructMarkers); ++i)
    if (c.name == kStructMarkers[i]) m = i;
  switch (m) {
    case kStrandM: {
      auto s = read_checked_text(std::move(c));
      if (!s) return std::unexpected(std::move(s.error()));
      return Value(std::move(*s));
    }
    case kDurationM: return marked_as<base::time::Duration>(std::move(c), engine);
    case kDatetimeM: return marked_as<base::time::DateTime>(std::move(c), engine);
    case kUuidM: return marked_as<base::uuid::Uuid>(std::move(c), engine);
    case kArrayM: return marked_as<sql::Array>(std::move(c), engine);
    case kObjectM: return marked_as<sql::Object>(std::move(c), engine);
    case kThingM: return marked_as<sql::Thing>(std::move(c), engine);
    case kParamM: return marked_as<sql::Param>(std::move(c), engine);
    case kIdiomM: return marked_as<sql::Idiom>(std::move(c), engine);
    case kTableM: return marked_as<sql::Table>(std::move(c), engine);
    case kRegexM: return marked_as<sql::Regex>(std::move(c), engine);
    case kCastM: return marked_as<sql::Cast>(std::move(c), engine);
    case kBlockM: return marked_as<sql::Block>(std::move(c), engine);
    case kRangeM: return marked_as<sql::Range>(std::move(c), engine);
    case kEdgesM: return marked_as<sql::Edges>(std::move(c), engine);
    case kFutureM: return marked_as<sql::Future>(std::move(c), engine);
    case kQueryM: return marked_as<sql::Query>(std::move(c), engine);
    case kModelM: return marked_as<sql::Model>(std::move(c), engine);
    case kClosureM: return marked_as<sql::Closure>(std::move(c), engine);
    default: break;
  }
  // Nothing has been moved out of c on this path, since the moves sit in the matched cases. The
  // caller's ctx is used again, so markers deeper inside are still found.
  return from_data(c, ctx);
}

// Works like from_struct for enum names, but an unmarked variant also has to keep its name in the
// result.
Result<Value> from_enum(Content&& c, Ctx& ctx) {
  Ctx engine{Settings{false, false}, ctx.depth};
  std::size_t m = std::size(kEnumMarkers);
  for (std::size_t i = 0; i < std::size(kEnumMarkers); ++i)
    if (c.name == kEnumMarkers[i]) m = i;
  switch (m) {
    case kValueM: return Hook<Value>::read(std::move(c), engine);
    case kNumberM: return marked_as<sql::Number>(std::move(c), engine);
    case kGeometryM: return marked_as<sql::Geometry>(std::move(c), engine);
    case kMockM: return marked_as<sql::Mock>(std::move(c), engine);
    case kConstantM: return marked_as<sql::Constant>(std::move(c), engine);
    case kFunctionM: return marked_as<sql::Function>(std::move(c), engine);
    case kSubqueryM: return marked_as<sql::Subquery>(std::move(c), engine);
    case kExpressionM: return marked_as<sql::Expression>(std::move(c), engine);
    default: break;
  }
  // Copied first, so the name is owned by the time from_data has emptied the node.
  std::string variant(c.variant);
  Result<Value> inner = from_data(c, ctx);
  if (!inner) return inner;
  // A variant without data becomes its name as a string, and one with data becomes an object with
  // a single key. So Off turns into "Off", and Size(5) into { Size: 5 }.
  if (c.data == Data::Unit) return Value(std::move(variant));
  sql::Object o;
  o.emplace(std::move(variant), std::move(*inner));
  return Value(std::move(o));
}

// Integers of every width meet in one 128-bit value, so a single range check serves them.
// 9223372036854775807 passes, while 9223372036854775808 is an error rather than a wrapped negative
// number.
Result<Value> from_integer(const Content& c) {
  bool big = false;
  const __int128 v = c.integer(&big);
  if (big || v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min())
    return std::unexpected(mismatch("a 64-bit signed integer", c));
  return Value(static_cast<std::int64_t>(v));
}

// Maps a node to a value by its kind alone and consumes the node on the way. Named structs and
// enums are sent on, as they may carry a marker.
Result<Value> from_node_body(Content&& c, Ctx& ctx) {
  switch (c.kind) {
    case Kind::Unit: return Value(sql::None{});
    case Kind::Bool: return Value(c.b);
    case Kind::I8: case Kind::U8: case Kind::I16: case Kind::U16: case Kind::I32: case Kind::U32:
    case Kind::I64: case Kind::U64: case Kind::I128: case Kind::U128:
      return from_integer(c);
    // Widening is exact, so the value keeps the rounding of the narrow type: 0.1 as an F32 becomes
    // about 0.10000000149.
    case Kind::F32: return Value(static_cast<double>(c.f32_));
    case Kind::F64: return Value(c.f64_);
    case Kind::Char: {
      std::string s;
      append_utf8(s, c.ch);
      return Value(std::move(s));
    }
    case Kind::String: return Value(std::move(c.text));
    case Kind::Bytes: return Value(sql::Bytes{std::move(c.byte_data)});
    case Kind::Seq:
    case Kind::Tuple: {
      auto a = from_seq(c.items, ctx);
      if (!a) return std::unexpected(std::move(a.error()));
      return Value(std::move(*a));
    }
    case Kind::Map: {
      sql::Object o;
      for (auto& [k, e] : c.entries) {
        // Object keys are strings, so a map keyed by numbers is an error and its keys are not
        // converted.
        if (k.kind != Kind::String) return std::unexpected(mismatch("a string", k));
        auto v = from_node(std::move(e), ctx);
        if (!v) return std::unexpected(std::move(v.error()));
        o.insert_or_assign(std::move(k.text), std::move(*v));
      }
      return Value(std::move(o));
    }
    case Kind::Option:
      // An absent option and a unit node both end as None, while a present option is replaced by
      // what it holds.
      if (c.items.empty()) return Value(sql::None{});
      return from_node(std::move(c.items[0]), ctx);
    case Kind::Struct: return from_struct(std::move(c), ctx);
    case Kind::Enum: return from_enum(std::move(c), ctx);
  }
  return Value();
}

// Every nested node on the unmarked road passes through here, so this is where its depth is tested
// before the body recurses.
Result<Value> from_node(Content&& c, Ctx& ctx) {
  Nest nest(ctx);
  if (nest.too_deep()) return std::unexpected(too_deep());
  return sql::deep([&] { return from_node_body(std::move(c), ctx); });
}

// ---------------------------------------------------------------- into content

Result<Content> into(Value&& v);

// The shape's own node without the tag; a collection's members keep theirs.
Result<Content> into_geometry(const sql::Geometry& g) {
  auto w = content::write(g, false);
  // A failed write or a node without a single payload goes back unchanged; only a newtype variant
  // has a tag to take off.
  if (!w || w->kind != Kind::Enum || w->data != Data::Newtype) return w;
  Content inner = std::move(w->items[0]);
  return inner;
}

// Builds the plain form by moving parts out of v, so v is spent afterwards. Unlike
// write_value_body it drops the kind tag, and for common kinds the marker too.
Result<Content> into_body(Value&& v) {
  switch (v.kind()) {
    // Both give the same empty node, so the difference between None and Null is lost in this
    // direction.
    case sql::ValueKind::None:
    case sql::ValueKind::Null: return Content::none();
    case sql::ValueKind::Bool: return Content::boolean(v.as_bool());
    case sql::ValueKind::Number: {
      const auto& n = v.as_number();
      switch (n.v.index()) {
        case 0: return Content::i64(n.as_int());
        case 1: return Content::f64(n.as_float());
        // A decimal leaves as text with nothing to tell it from a string, so passing it through
        // from_content gives a strand.
        default: return Content::string(n.as_decimal().to_string());
      }
    }
    case sql::ValueKind::Strand: return Content::string(std::move(v.as_strand()));
    case sql::ValueKind::Duration: {
      const auto& d = v.as_duration();
      std::vector<Field> fields;
      fields.reserve(2);
      // This is the shape read_plain_duration accepts, without the marker that the Duration hook
      // adds.
      fields.emplace_back("secs", Content::u64(d.secs()));
      fields.emplace_back("nanos", Content::u32(d.subsec_nanos()));
      return Content::fields_struct("Duration", std::move(fields));
    }
    case sql::ValueKind::Datetime: return Content::string(v.as_datetime().to_rfc3339());
    case sql::ValueKind::Uuid: {
      // Always the 16 bytes, which read_plain_uuid takes when the reading is not human-readable.
      const auto& b = v.as_uuid().bytes();
      return Content::bytes(std::vector<std::uint8_t>(b.begin(), b.end()));
    }
    case sql::ValueKind::Array: {
      auto& a = v.as_array();
      std::vector<Content> items;
      items.reserve(a.size());
      for (auto& e : a) {
        auto w = into(std::move(e));
        if (!w) return w;
        items.push_back(std::move(*w));
      }
      return Content::seq(std::move(items));
    }
    case sql::ValueKind::Object: {
      auto& o = v.as_object();
      std::vector<Entry> entries;
      entries.reserve(o.size());
      while (!o.empty()) {
        // Keys are const while they sit in the map. Extracting the node makes the key movable, so
        // neither key nor value is copied, and taking the first node each time keeps the map's
        // order.
        auto node = o.extract(o.begin());
        auto w = into(std::move(node.mapped()));
        if (!w) return w;
        entries.emplace_back(Content::string(std::move(node.key())), std::move(*w));
      }
      return Content::map(std::move(entries));
    }
    case sql::ValueKind::Geometry: return into_geometry(v.get<sql::Geometry>());
    case sql::ValueKind::Bytes: return Content::bytes(std::move(v.get<sql::Bytes>().data));
    // Keeps the inner Ident wrapper but not the outer marker that the Param hook writes.
    case sql::ValueKind::Param: return Content::newtype_struct("Ident", Content::string(v.get<sql::Param>().name));
    case sql::ValueKind::Idiom: {
      const auto& parts = v.as_idiom().parts;
      std::vector<Content> items;
      items.reserve(parts.size());
      for (const auto& p : parts) {
        // Only the idiom's own marker is dropped; its parts are written in their usual form.
        auto w = content::write(p, false);
        if (!w) return w;
        items.push_back(std::move(*w));
      }
      return Content::seq(std::move(items));
    }
    case sql::ValueKind::Table: return Content::string(v.get<sql::Table>().name);
    default: {
      // The other kinds keep their marked form.
      auto w = write_value_body(v, false);
      if (!w) return w;
      // Takes the payload out of the value enum's variant, leaving the marker around it. None and
      // Null have no payload, but they are handled above and never get here.
      return std::move(w->items[0]);
    }
  }
}

Result<Content> into(Value&& v) {
  return sql::deep([&] { return into_body(std::move(v)); });
}

}  // namespace

// Starts with a fresh Ctx, so the depth count belongs to this one conversion.
Result<Value> from_content(Content&& c) {
  Ctx ctx{};
  return from_node(std::move(c), ctx);
}

// Takes the value by copy or move because the conversion empties it. A caller that still needs its
// value passes a copy, and one that does not moves it in.
Result<Content> into_content(Value v) { return into(std::move(v)); }

// The plain types the client's callers bind (read_write.h declares them):
// a JSON tree, and a variable as a (name, value) pair.
template Result<Content> write<json::Json>(const json::Json&, bool);
template Result<Content> write<std::pair<std::string, Value>>(const std::pair<std::string, Value>&, bool);

}  // namespace sdk::content
