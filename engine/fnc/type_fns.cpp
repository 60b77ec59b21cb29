// The `type` conversions: the same per-kind conversions as casts and the
// `to_*` methods, and the record-id and table builders.
#include <charconv>
#include <cmath>

#include "engine/fnc/builtin.h"
#include "engine/sql/kind.h"
#include "engine/sql/payload.h"
#include "engine/syn/record_id.h"

namespace engine::fnc::body {

namespace {

using sql::Kind;
using sql::Value;

Result<Value> as_kind(Value v, Kind k) { return sql::convert_to(std::move(v), k, syn::cast_readers()); }

Error not_record(Value v) { return err::ConvertTo(sql::payload(std::move(v)), "record"); }

std::optional<sql::Thing> parse_thing(const Value& v) {
  if (!v.is_strand()) return std::nullopt;
  auto t = syn::thing_with_range(v.as_strand());
  if (!t) return std::nullopt;
  return std::move(*t);
}

// The shortest text that reads back as the float, without an exponent.
std::string float_key(double f) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

Result<sql::Id> bound_id(Value v);

Result<sql::Bound<sql::Id>> bound(sql::Bound<Value> b) {
  if (auto* i = std::get_if<sql::Included<Value>>(&b.v)) return sql::Bound<sql::Id>::included(TRY(bound_id(std::move(i->value))));
  if (auto* e = std::get_if<sql::Excluded<Value>>(&b.v)) return sql::Bound<sql::Id>::excluded(TRY(bound_id(std::move(e->value))));
  return sql::Bound<sql::Id>::unbounded();
}

Result<sql::Id> bound_id(Value v) {
  if (v.is_number() && v.as_number().is_int()) return sql::Id(v.as_number().as_int());
  if (v.is_strand()) return sql::Id(std::move(v.as_strand()));
  if (v.is_array()) return sql::Id(std::move(v.as_array()));
  if (v.is_object()) return sql::Id(std::move(v.as_object()));
  if (auto* r = v.get_if<sql::Range>()) {
    auto beg = TRY(bound(std::move(r->beg)));
    auto end = TRY(bound(std::move(r->end)));
    return sql::Id(TRY(sql::IdRange::try_from_bounds(std::move(beg), std::move(end))));
  }
  return fail(err::IdInvalid(std::string(kindof(v))));
}

Result<sql::Id> key_id(Value k) {
  if (k.is_number()) {
    const sql::Number& n = k.as_number();
    if (n.is_int()) return sql::Id(n.as_int());
    if (n.is_float()) return sql::Id(float_key(n.as_float()));
    return sql::Id(n.as_decimal().to_string());
  }
  if (k.is_array()) return sql::Id(std::move(k.as_array()));
  if (k.is_object()) return sql::Id(std::move(k.as_object()));
  if (auto* t = k.get_if<sql::Thing>()) return std::move(t->id);
  if (k.is(sql::ValueKind::Range)) return bound_id(std::move(k));
  return sql::Id(std::move(k).as_raw_string());
}

}  // namespace

#define CONVERT(id, kind) \
  Result<Value> id(Call&, Args& a) { return as_kind(a.take<Value>(0), Kind(Kind::kind{})); }
CONVERT(type_bool, Bool)
CONVERT(type_bytes, Bytes)
CONVERT(type_datetime, Datetime)
CONVERT(type_decimal, Decimal)
CONVERT(type_duration, Duration)
CONVERT(type_float, Float)
CONVERT(type_int, Int)
CONVERT(type_number, Number)
CONVERT(type_point, Point)
CONVERT(type_range, Range)
CONVERT(type_string, String)
CONVERT(type_uuid, Uuid)
#undef CONVERT

Result<Value> type_array(Call&, Args& a) { return sql::convert_to_array(a.take<Value>(0)); }
Result<Value> type_geometry(Call&, Args& a) { return Value(TRY(sql::convert_to_geometry(a.take<Value>(0)))); }

Result<Value> type_record(Call&, Args& a) {
  Value v = a.take<Value>(0);
  const auto tb = a.opt<Value>(1);
  if (!tb) {
    if (v.is_thing()) return v;
    if (auto t = parse_thing(v)) return Value(std::move(*t));
    return fail(not_record(std::move(v)));
  }
  std::string name;
  if (tb->is_strand()) name = tb->as_strand();
  else if (auto* t = tb->get_if<sql::Table>()) name = t->name;
  else return fail(invalid_arguments("type::record", "The second argument must be a table name or a string."));
  if (name.empty()) return fail(err::TbInvalid(name));
  if (const auto* t = v.get_if<sql::Thing>(); t && t->tb == name) return v;
  if (auto t = parse_thing(v); t && t->tb == name) return Value(std::move(*t));
  return fail(not_record(std::move(v)));
}

Result<Value> type_thing(Call&, Args& a) {
  Value v = a.take<Value>(0);
  auto key = a.opt<Value>(1);
  if (v.is_strand() && v.as_strand().empty()) return fail(err::TbInvalid(std::string()));
  if (key && key->is_strand() && key->as_strand().empty()) return fail(err::IdInvalid(std::string()));
  if (!key) {
    if (v.is_thing()) return v;
    if (auto t = parse_thing(v)) return Value(std::move(*t));
    return fail(not_record(std::move(v)));
  }
  return Value(sql::Thing{std::move(v).as_raw_string(), TRY(key_id(std::move(*key)))});
}

Result<Value> type_table(Call&, Args& a) {
  Value v = a.take<Value>(0);
  if (auto* t = v.get_if<sql::Thing>()) return Value(sql::Table{std::move(t->tb)});
  return Value(sql::Table{std::move(v).as_raw_string()});
}

Result<Value> type_is_record(Call&, Args& a) {
  const Value& v = a.get<Value>(0);
  const auto* t = v.get_if<sql::Thing>();
  if (!t) return Value(false);
  if (!a.has(1)) return Value(true);
  return Value(t->tb == a.get<std::string>(1));
}

}  // namespace engine::fnc::body
