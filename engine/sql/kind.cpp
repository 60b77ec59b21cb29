/*
 * Checks values against literals and geometry names, and converts values to the simple kinds.
 * Matching a literal recurses: the elements of arrays and the fields of objects go through
 * coerce_step, so they may be converted to fit, while a string, number or duration literal must be
 * equal. The converters in kind_detail share one pattern: a value already of the kind is returned
 * as it is, a convertible one is rebuilt, and whatever is left goes to refuse. Their parse and any
 * flags widen what is accepted.
 */
#include "engine/sql/kind.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/sql/kind_detail.h"
#include "engine/sql/payload.h"
#include "engine/sql/stack.h"

namespace engine::sql {

using base::describe::index_of;

// Fails for anything but a number, and for a float that Decimal::from_f64 gives no decimal for.
Result<Number> Number::to_decimal(const Value& v) {
  if (v.is_number()) {
    const Number& n = v.as_number();
    if (n.is_decimal()) return n;
    if (n.is_int()) return Number(Decimal::from_i64(n.as_int()));
    if (auto d = Decimal::from_f64(n.as_float())) return Number(*d);
  }
  return fail(err::CoerceTo(payload(v), "decimal"));
}

using namespace kind_detail;

namespace {

// Indexed by the geometry variant's index, so the names must stay in the order of its
// alternatives.
constexpr std::string_view kGeometryNames[] = {"point",     "line",      "polygon",     "multipoint",
                                               "multiline", "multipolygon", "collection"};

// Map entries against an object literal's fields; the object has no more
// entries than the literal names and none the literal does not name.
bool object_fits(const std::map<std::string, Kind, std::less<>>& fields, const Object& o) {
  if (o.size() > fields.size()) return false;
  for (const auto& [key, _] : o)
    if (!fields.contains(key)) return false;
  // Extra keys are ruled out by now, so this pass finds missing or unfitting fields. With a
  // required field a and an optional b, an object holding only a fits and one holding only b does
  // not.
  for (const auto& [key, kind] : fields) {
    auto it = o.find(key);
    if (it == o.end()) {
      if (!allows_missing(kind)) return false;
    } else if (!coerce_step(it->second, kind)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Only the outermost kind counts; an Option nested inside another kind does not let the field be
// missing.
bool allows_missing(const Kind& k) {
  return std::holds_alternative<Kind::Any>(k.v) || std::holds_alternative<Kind::Option>(k.v);
}

// "feature" admits every geometry, and an empty list admits none.
bool is_of_type(const Geometry& g, std::span<const std::string> types) {
  const std::string_view own = kGeometryNames[g.v.index()];
  for (const auto& t : types)
    if (t == "feature" || t == own) return true;
  return false;
}

bool accepts_value(const Literal& lit, const Value& v) {
  return deep_or(false, [&]() -> bool {
    switch (lit.v.index()) {
      case index_of<decltype(Literal::v), Literal::String>:
        return v.is_strand() && v.as_strand() == std::get<Literal::String>(lit.v).s;
      case index_of<decltype(Literal::v), Literal::Number>:
        return v.is_number() && v.as_number() == std::get<Literal::Number>(lit.v).n;
      case index_of<decltype(Literal::v), Literal::Duration>:
        return v.is(ValueKind::Duration) && v.as_duration() == std::get<Literal::Duration>(lit.v).d;
      case index_of<decltype(Literal::v), Literal::Array>: {
        const auto& kinds = std::get<Literal::Array>(lit.v).kinds;
        // The kinds are positional, one for each element, so the lengths must be equal.
        if (!v.is_array() || v.as_array().size() != kinds.size()) return false;
        for (std::size_t i = 0; i < kinds.size(); ++i)
          if (!coerce_step(v.as_array()[i], kinds[i])) return false;
        return true;
      }
      case index_of<decltype(Literal::v), Literal::Object>:
        return v.is_object() && object_fits(std::get<Literal::Object>(lit.v).fields, v.as_object());
      default: {
        if (!v.is_object()) return false;
        const auto& d = std::get<Literal::DiscriminatedObject>(lit.v);
        const Object& o = v.as_object();
        auto at = o.find(d.key);
        // An absent key is tried as a default Value, so a map whose discriminant kind accepts that
        // can still be chosen.
        const Value discriminant = at == o.end() ? Value() : at->second;
        for (const auto& fields : d.objects) {
          auto k = fields.find(d.key);
          // A map without the discriminant admits no object.
          if (k == fields.end()) continue;
          // The first map whose discriminant accepts the value decides alone. If two maps both
          // take "a", an object that fits only the second is refused.
          if (coerce_step(discriminant, k->second)) return object_fits(fields, o);
        }
        return false;
      }
    }
  });
}

namespace kind_detail {

// An Option answers for its inner kind, so an Option of an Array gives true just as the Array
// does.
bool may_split(const Kind& k) {
  switch (k.v.index()) {
    case index_of<Kind::Variant, Kind::Option>:
      return deep_or(true, [&] { return may_split(*std::get<Kind::Option>(k.v).inner); });
    case index_of<Kind::Variant, Kind::Set>:
    case index_of<Kind::Variant, Kind::Array>:
      return true;
    default:
      return false;
  }
}

Step<Value> to_bool(Value v) {
  if (v.is_bool()) return v;
  if (v.is_strand()) {
    if (v.as_strand() == "true") return Value(true);
    if (v.as_strand() == "false") return Value(false);
  }
  return refuse(std::move(v));
}

Step<Value> to_decimal(Value v, bool parse) {
  if (v.is_number()) {
    // The error from Number::to_decimal is dropped here; the value is refused below like any other
    // misfit.
    if (auto n = Number::to_decimal(v)) return Value(*n);
  } else if (parse && v.is_strand()) {
    if (auto d = Decimal::parse(v.as_strand())) return Value(*d);
  }
  return refuse(std::move(v));
}

Step<Value> to_float(Value v, bool parse) {
  if (v.is_number()) {
    const Number& n = v.as_number();
    if (n.is_float()) return v;
    return Value(n.to_float());
  }
  if (parse && v.is_strand()) {
    if (auto n = Number::from_text(v.as_strand())) {
      // An integer text read as its exact value rounds the same as a float
      // reading of the same digits, but for the sign of zero: "-0" is -0.0.
      if (!n->is_int()) return Value(n->as_float());
      if (n->as_int() == 0 && v.as_strand().starts_with('-')) return Value(-0.0);
      return Value(n->to_float());
    }
  }
  return refuse(std::move(v));
}

namespace {
// A sign and decimal digits, nothing else, inside the 64-bit range.
std::optional<std::int64_t> int_text(std::string_view s) {
  std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  // Catches both the empty text and a lone sign, which also makes reading s[0] below valid.
  if (i == s.size()) return std::nullopt;
  const bool neg = s[0] == '-';
  // Accumulated negatively so the least integer fits.
  std::int64_t acc = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    const int d = s[i] - '0';
    // Tests for overflow before it can happen. The division truncates toward zero: with acc at
    // -922337203685477580, a digit 8 passes and gives exactly the least integer, while a 9 is
    // refused.
    if (acc < (std::numeric_limits<std::int64_t>::min() + d) / 10) return std::nullopt;
    acc = acc * 10 - d;
  }
  if (!neg) {
    // The least integer has no positive counterpart, so "9223372036854775808" is out of range
    // although the same digits after a minus fit.
    if (acc == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return -acc;
  }
  return acc;
}
}  // namespace

Step<Value> to_int(Value v, bool parse) {
  if (v.is_number()) {
    const Number& n = v.as_number();
    if (n.is_int()) return v;
    if (n.is_float()) {
      const double x = n.as_float();
      // An infinity minus itself is NaN, so infinities are refused here along with NaN and 1.5,
      // and do not reach the clamping below.
      if (x - std::trunc(x) != 0.0 || std::isnan(x - std::trunc(x))) return refuse(std::move(v));
      // Whole floats beyond the range are clamped, so 1e19 gives the greatest integer. This must
      // come before the cast, which is undefined for values that do not fit.
      if (x >= 9223372036854775808.0) return Value(std::numeric_limits<std::int64_t>::max());
      if (x <= -9223372036854775808.0) return Value(std::numeric_limits<std::int64_t>::min());
      return Value(static_cast<std::int64_t>(x));
    }
    if (auto i = n.as_decimal().to_i64()) return Value(*i);
  } else if (parse && v.is_strand()) {
    // Text is held to stricter rules than floats: "1.0" is refused where the float 1.0 converts.
    if (auto i = int_text(v.as_strand())) return Value(*i);
  }
  return refuse(std::move(v));
}

Step<Value> to_number(Value v) {
  if (v.is_number()) return v;
  if (v.is_strand())
    if (auto n = Number::from_text(v.as_strand())) return Value(*n);
  return refuse(std::move(v));
}

Step<Value> to_point(Value v) {
  if (auto* g = v.get_if<Geometry>(); g && std::holds_alternative<Point>(g->v)) return v;
  // Exactly two elements, both already numbers, in the order they are given to Point; numeric text
  // in the array is not read.
  if (v.is_array() && v.as_array().size() == 2 && v.as_array()[0].is_number() && v.as_array()[1].is_number()) {
    return Value(Geometry{sql::Point{v.as_array()[0].as_number().to_float(), v.as_array()[1].as_number().to_float()}});
  }
  return refuse(std::move(v));
}

Step<Value> to_string(Value v, bool any) {
  switch (v.kind()) {
    case ValueKind::Strand:
      return v;
    case ValueKind::Datetime:
      return Value(v.as_datetime().to_rfc3339());
    case ValueKind::Uuid:
      return Value(v.as_uuid().to_string());
    // Refused even when any is set, unlike the kinds under default.
    case ValueKind::None:
    case ValueKind::Null:
    case ValueKind::Bytes:
      return refuse(std::move(v));
    default:
      if (!any) return refuse(std::move(v));
      return Value(v.to_string());
  }
}

Step<Value> to_uuid(Value v) {
  if (v.is(ValueKind::Uuid)) return v;
  if (v.is_strand())
    if (auto u = Uuid::parse(v.as_strand())) return Value(*u);
  return refuse(std::move(v));
}

}  // namespace kind_detail

}  // namespace engine::sql
