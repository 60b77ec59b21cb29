// Values and the kinds whose form departs from the generic rule, and the
// instances of the values group.
#include <array>
#include <string>
#include <string_view>

#include "engine/sql/statement/statement.h"
#include "sdk/json/read_walk.h"

namespace sdk::json {

namespace sql = engine::sql;

namespace walk {

// Shared by strings, tables and params. A node of another kind is a type failure that already
// names the NUL rule, while text holding a NUL gets the shorter fixed message.
Read<std::string> text_without_nul(const Json& j) {
  if (!j.is_string()) return std::unexpected(msg::invalid_type(j, msg::kNoNul));
  if (j.as_string().find('\0') != std::string::npos) return std::unexpected(msg::text(msg::kNulByte));
  return j.as_string();
}

// Splits a node into a variant's name and its content. The result points into j and copies
// nothing, so j must outlive it.
Read<Tagged> tagged(const Json& j) {
  // The null pointer marks a name standing alone, which callers tell apart from a name keyed with
  // a JSON null.
  if (j.is_string()) return Tagged{j.as_string(), nullptr};
  if (j.is_object()) {
    const auto& o = j.as_object();
    // Refuses the empty object as well as one with two or more keys, since neither names exactly
    // one variant.
    if (o.size() != 1) return std::unexpected(msg::invalid_value_words("map", msg::kSingleKey));
    const auto& [k, v] = *o.begin();
    return Tagged{k, &v};
  }
  return std::unexpected(msg::invalid_type(j, msg::kEnum));
}

}  // namespace walk

namespace {

constexpr std::string_view kDecimalExpected = "a Decimal type representing a fixed-point number";

// Names are filled in by kind number, so an index in this array is also the ValueKind.
// Reader<sql::Value>::read relies on that when it casts the index it found.
constexpr auto kValueNames = [] {
  std::array<std::string_view, sql::kValueKindCount> a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = sql::kKindTraits[i].name;
  return a;
}();

// The content X of a value variant, as that value.
template <class X>
Read<sql::Value> value_of(const Json* content) {
  // A bare "Bool" ends here with "invalid type: unit variant, expected newtype variant", because
  // only None and Null may go without content.
  if (!content) return std::unexpected(msg::invalid_type_words("unit variant", "newtype variant"));
  auto r = read<X>(*content);
  if (!r) return std::unexpected(std::move(r.error()));
  return sql::Value(std::move(*r));
}

}  // namespace

// Finds the kind by name, then hands the content to that kind's own reader. Arrays, objects and
// other kinds holding values come back here through json::read, once per nested value.
Read<sql::Value> Reader<sql::Value>::read(const Json& j) {
  auto t = walk::tagged(j);
  if (!t) return std::unexpected(std::move(t.error()));
  // One past the last index stands for "not found"; it is ruled out before the cast, so the switch
  // sees only numbers that have a name.
  std::size_t kind = kValueNames.size();
  for (std::size_t i = 0; i < kValueNames.size(); ++i)
    if (kValueNames[i] == t->name) kind = i;
  if (kind == kValueNames.size()) return std::unexpected(msg::unknown_variant(t->name, kValueNames));
  const Json* c = t->content;
  using K = sql::ValueKind;
  switch (static_cast<K>(kind)) {
    case K::None:
    case K::Null:
      // Both "None" and {"None":null} are accepted, while {"None":1} fails with "invalid type:
      // integer `1`, expected unit".
      if (c && !c->is_null()) return std::unexpected(msg::invalid_type(*c, "unit"));
      return static_cast<K>(kind) == K::None ? sql::Value(sql::None{}) : sql::Value(sql::Null{});
    case K::Bool: return value_of<bool>(c);
    case K::Number: return value_of<sql::Number>(c);
    // Does not go through value_of, because the plain string reader would let a NUL through.
    case K::Strand: {
      if (!c) return std::unexpected(msg::invalid_type_words("unit variant", "newtype variant"));
      auto s = walk::text_without_nul(*c);
      if (!s) return std::unexpected(std::move(s.error()));
      return sql::Value(sql::Strand(std::move(*s)));
    }
    case K::Duration: return value_of<sql::Duration>(c);
    case K::Datetime: return value_of<sql::Datetime>(c);
    case K::Uuid: return value_of<sql::Uuid>(c);
    case K::Array: return value_of<sql::Array>(c);
    case K::Object: return value_of<sql::Object>(c);
    case K::Geometry: return value_of<sql::Geometry>(c);
    case K::Bytes: return value_of<sql::Bytes>(c);
    case K::Thing: return value_of<sql::Thing>(c);
    case K::Param: return value_of<sql::Param>(c);
    case K::Idiom: return value_of<sql::Idiom>(c);
    case K::Table: return value_of<sql::Table>(c);
    case K::Mock: return value_of<sql::Mock>(c);
    case K::Regex: return value_of<sql::Regex>(c);
    case K::Cast: return value_of<sql::Cast>(c);
    case K::Block: return value_of<sql::Block>(c);
    case K::Range: return value_of<sql::Range>(c);
    case K::Edges: return value_of<sql::Edges>(c);
    case K::Future: return value_of<sql::Future>(c);
    case K::Constant: return value_of<sql::Constant>(c);
    case K::Function: return value_of<sql::Function>(c);
    case K::Subquery: return value_of<sql::Subquery>(c);
    case K::Expression: return value_of<sql::Expression>(c);
    case K::Query: return value_of<sql::Query>(c);
    case K::Model: return value_of<sql::Model>(c);
    case K::Closure: return value_of<sql::Closure>(c);
  }
  // The cases above all return; this line covers a kind that has a name but no case.
  return std::unexpected(msg::unknown_variant(t->name, kValueNames));
}

Read<sql::Decimal> Reader<sql::Decimal>::read(const Json& j) {
  if (!j.is_string()) return std::unexpected(msg::invalid_type(j, kDecimalExpected));
  auto d = sql::Decimal::parse_any(j.as_string());
  // Text that does not parse is an invalid value, whereas a JSON number is refused above as an
  // invalid type.
  if (!d) return std::unexpected(msg::invalid_value(j, kDecimalExpected));
  return *d;
}

Read<sql::Array> Reader<sql::Array>::read(const Json& j) {
  if (!j.is_array()) return std::unexpected(msg::invalid_type(j, "a sequence"));
  const auto& a = j.as_array();
  sql::Array out;
  // Only a starting capacity with an upper limit; a longer array still grows through push_back.
  out.reserve(walk::reserve_for<sql::Value>(a.size()));
  for (const auto& e : a) {
    // The qualified name is needed: a bare read would find this struct's own member. The free
    // function also moves to a fresh stack when the current one runs low and reports the nesting
    // error when there is no room.
    auto v = json::read<sql::Value>(e);
    if (!v) return std::unexpected(std::move(v.error()));
    out.push_back(std::move(*v));
  }
  return out;
}

Read<sql::Object> Reader<sql::Object>::read(const Json& j) {
  if (!j.is_object()) return std::unexpected(msg::invalid_type(j, "a map without any NUL bytes in its keys"));
  sql::Object out;
  for (const auto& [k, e] : j.as_object()) {
    // The key is checked before its value is read, so a bad key is reported ahead of any fault
    // inside the value.
    if (k.find('\0') != std::string::npos) return std::unexpected(msg::text(msg::kNulByte));
    auto v = json::read<sql::Value>(e);
    if (!v) return std::unexpected(std::move(v.error()));
    out.insert_or_assign(k, std::move(*v));
  }
  return out;
}

Read<sql::Table> Reader<sql::Table>::read(const Json& j) {
  auto s = walk::text_without_nul(j);
  if (!s) return std::unexpected(std::move(s.error()));
  return sql::Table{std::move(*s)};
}

Read<sql::Param> Reader<sql::Param>::read(const Json& j) {
  auto s = walk::text_without_nul(j);
  if (!s) return std::unexpected(std::move(s.error()));
  return sql::Param{std::move(*s)};
}

// The tree has no byte strings: bytes are an array of integers 0 to 255.
Read<sql::Bytes> Reader<sql::Bytes>::read(const Json& j) {
  constexpr std::string_view expected = "bytes";
  if (!j.is_array()) return std::unexpected(msg::invalid_type(j, expected));
  const auto& a = j.as_array();
  sql::Bytes out;
  out.data.reserve(walk::reserve_for<std::uint8_t>(a.size()));
  for (const auto& e : a) {
    // Integers outside the byte range are invalid values and anything else is an invalid type: 256
    // gives "invalid value: integer `256`, expected bytes", while "a" gives an invalid type. This
    // check must come before the cast, which would turn 256 into 0.
    if (e.is_i64() || (e.is_u64() && e.as_u64() > 255)) return std::unexpected(msg::invalid_value(e, expected));
    if (!e.is_u64()) return std::unexpected(msg::invalid_type(e, expected));
    out.data.push_back(static_cast<std::uint8_t>(e.as_u64()));
  }
  return out;
}

Read<sql::Regex> Reader<sql::Regex>::read(const Json& j) {
  if (!j.is_string()) return std::unexpected(msg::invalid_type(j, "a regex str"));
  auto r = sql::Regex::parse(j.as_string());
  // The parser's own reason is dropped, so every pattern it refuses gives the same message.
  if (!r) return std::unexpected(msg::text("invalid regex"));
  return std::move(*r);
}

// Only `secs` and `nanos`; nanoseconds past a second carry into the seconds.
Read<sql::Duration> Reader<sql::Duration>::read(const Json& j) {
  constexpr std::string_view expected = "struct Duration";
  static constexpr std::array<std::string_view, 2> fields{"secs", "nanos"};
  std::optional<std::uint64_t> secs;
  std::optional<std::uint32_t> nanos;
  // Holds the length of an array with more than two elements, and 0 otherwise, so that this
  // failure can be reported after the overflow check.
  std::size_t extra = 0;
  if (j.is_object()) {
    for (const auto& [k, e] : j.as_object()) {
      if (k == fields[0]) {
        auto r = json::read<std::uint64_t>(e);
        if (!r) return std::unexpected(std::move(r.error()));
        secs = *r;
      } else if (k == fields[1]) {
        auto r = json::read<std::uint32_t>(e);
        if (!r) return std::unexpected(std::move(r.error()));
        nanos = *r;
      } else {
        // Stricter than the generic walk, which passes over keys it does not know.
        return std::unexpected(msg::unknown_field(k, fields));
      }
    }
    // Checked in declared order, so an empty object reports secs.
    if (!secs) return std::unexpected(msg::missing_field(fields[0]));
    if (!nanos) return std::unexpected(msg::missing_field(fields[1]));
  } else if (j.is_array()) {
    const auto& a = j.as_array();
    if (a.empty()) return std::unexpected(msg::invalid_length(0, expected));
    auto s = json::read<std::uint64_t>(a[0]);
    if (!s) return std::unexpected(std::move(s.error()));
    // The length is checked only after the first element was read: ["x"] fails on the type of "x",
    // not on the missing second element.
    if (a.size() < 2) return std::unexpected(msg::invalid_length(1, expected));
    auto n = json::read<std::uint32_t>(a[1]);
    if (!n) return std::unexpected(std::move(n.error()));
    secs = *s, nanos = *n;
    if (a.size() > 2) extra = a.size();
  } else {
    return std::unexpected(msg::invalid_type(j, expected));
  }
  // Seconds 1 with nanoseconds 1500000000 become 2 seconds and 500000000 nanoseconds. The carry
  // fails only when the seconds are already at the 64-bit limit.
  auto d = sql::Duration::from_parts(*secs, *nanos);
  if (!d) return std::unexpected(msg::text("overflow deserializing Duration"));
  // Comes after the overflow check on purpose: [18446744073709551615,1000000000,0] is both too
  // large and too long, and reports the overflow.
  if (extra) return std::unexpected(msg::invalid_length(extra, msg::kFewer));
  return *d;
}

Read<sql::Datetime> Reader<sql::Datetime>::read(const Json& j) {
  if (!j.is_string()) return std::unexpected(msg::invalid_type(j, "an RFC 3339 formatted date and time string"));
  auto d = sql::Datetime::parse_rfc3339(j.as_string());
  // The date parser's own message is passed on unchanged, while the UUID reader below puts a fixed
  // prefix before its parser's reason.
  if (!d) return std::unexpected(msg::text(d.error()));
  return *d;
}

Read<sql::Uuid> Reader<sql::Uuid>::read(const Json& j) {
  if (!j.is_string()) return std::unexpected(msg::invalid_type(j, "a UUID string"));
  auto u = sql::Uuid::parse_detailed(j.as_string());
  if (!u) return std::unexpected(msg::text("UUID parsing failed: " + u.error()));
  return *u;
}

// Emits the read<T> bodies that read_walk.h declares extern, so the other units that include it
// link to these instead of instantiating their own.
PINEBOX_PARTS_VALUES_(SDK_JSON_READ_INSTANTIATE_SQL_)

}  // namespace sdk::json
