/*
 * Turns a built-in's evaluated arguments into typed parameters, driven by a table built from
 * shapes.def. convert looks up the shape, checks the count and passes each value to convert_one,
 * while list shapes go to list_shape instead. Values are moved all the way through, and a refused
 * value ends up in the error's payload. The numeric and array helpers at the end are used by
 * convert_one and can also be called directly.
 */
#include "engine/fnc/args.h"

#include <cmath>
#include <random>

#include "engine/fnc/regex.h"
#include "engine/sql/fmt.h"
#include "engine/sql/kind.h"
#include "engine/sql/payload.h"

namespace engine::fnc::args {

namespace {

using sql::Value;

// Fixed checks the count before converting anything. Front and Pair convert from the left and find
// a wrong count on the way, so a type error in an early argument is reported ahead of surplus
// ones. Pair also wants its first two parameters both present or both absent. List bypasses the
// parameter table.
enum class Mode : std::uint8_t { Fixed, Front, Pair, List };
// Bare changes the error for optional parameters only; a required one is still reported with its
// argument number.
enum class Fail : std::uint8_t { Wrapped, Bare };
// Numbers, Datetimes and Strings take an array and coerce each element; Array takes the elements
// as they are.
enum class K : std::uint8_t {
  Value, String, Regex, Bytes, Record, Object, Closure, Number, I64, U64, F64,
  Duration, Datetime, Uuid, Geometry, Array, Numbers, Datetimes, Strings
};

struct P {
  K kind;
  bool optional;
};

// One row of the table: count says how many entries of params are in use, and a shape with more
// than four does not compile.
struct ShapeInfo {
  Mode mode;
  Fail fail;
  std::string_view message;
  std::uint8_t count;
  P params[4];
};

// R marks a required parameter and O an optional one, for the rows in shapes.def.
#define R(k) P{K::k, false}
#define O(k) P{K::k, true}
template <class... Ps>
constexpr ShapeInfo shape(Mode m, Fail f, std::string_view message, Ps... ps) {
  return ShapeInfo{m, f, message, static_cast<std::uint8_t>(sizeof...(Ps)), {ps...}};
}
// args.h expands the same shapes.def into the Shape enum, so row order and enum order agree and a
// Shape can index this table. __VA_OPT__ drops the comma for a shape without parameters.
#define SHAPE(id, mode, fail, message, ...) shape(Mode::mode, Fail::fail, message __VA_OPT__(, ) __VA_ARGS__),
constexpr ShapeInfo kShapes[] = {
#include "engine/fnc/shapes.def"
};
#undef SHAPE
#undef O
#undef R

// Consumes the value, so callers come here only after their own test has failed and left it
// untouched.
Error refuse(Value v, std::string_view into) { return err::CoerceTo(sql::payload(std::move(v)), std::string(into)); }

// n counts from 1, as the message shows it.
Error wrong_type(std::string_view name, std::size_t n, const Error& e) {
  return err::InvalidArguments(std::string(name),
                               "Argument " + std::to_string(n) + " was the wrong type. " + e.message());
}

Result<Param> convert_one(K k, Value v) {
  switch (k) {
    case K::Value: return Param(std::move(v));
    case K::String:
      if (v.is_strand()) return Param(TextParam(std::move(v)));
      // Datetimes and UUIDs are accepted as text through coercion; a number is not, and is
      // refused.
      if (v.is(sql::ValueKind::Datetime) || v.is(sql::ValueKind::Uuid))
        return Param(TextParam(TRY(sql::coerce_to(std::move(v), sql::Kind(sql::Kind::String{})))));
      return fail(refuse(std::move(v), "string"));
    case K::Regex: return Param(TRY(regex_from_value(std::move(v))));
    case K::Bytes:
      if (auto* b = v.get_if<sql::Bytes>()) return Param(std::move(*b));
      return fail(refuse(std::move(v), "bytes"));
    case K::Record:
      if (auto* t = v.get_if<sql::Thing>()) return Param(std::move(*t));
      return fail(refuse(std::move(v), "record"));
    case K::Object:
      if (v.is_object()) return Param(std::move(v.as_object()));
      return fail(refuse(std::move(v), "object"));
    case K::Closure:
      if (auto* c = v.get_if<sql::Closure>()) return Param(std::move(*c));
      return fail(refuse(std::move(v), "function"));
    case K::Number:
      if (v.is_number()) return Param(v.as_number());
      return fail(refuse(std::move(v), "number"));
    case K::I64: return Param(TRY(into_i64(std::move(v))));
    case K::U64: return Param(TRY(into_u64(std::move(v))));
    case K::F64: return Param(TRY(into_f64(std::move(v))));
    case K::Duration:
      if (auto* d = v.get_if<sql::Duration>()) return Param(*d);
      return fail(refuse(std::move(v), "duration"));
    case K::Datetime:
      if (auto* d = v.get_if<sql::Datetime>()) return Param(*d);
      return fail(refuse(std::move(v), "datetime"));
    case K::Uuid:
      if (auto* u = v.get_if<sql::Uuid>()) return Param(*u);
      return fail(refuse(std::move(v), "uuid"));
    case K::Geometry:
      if (auto* g = v.get_if<sql::Geometry>()) return Param(std::move(*g));
      return fail(refuse(std::move(v), "geometry"));
    case K::Array:
      if (v.is_array()) return Param(std::move(v.as_array()));
      return fail(refuse(std::move(v), "array"));
    case K::Numbers: {
      sql::Array a = TRY(array_elements_into(std::move(v), sql::Kind(sql::Kind::Number{})));
      std::vector<sql::Number> out;
      out.reserve(a.size());
      // The coercion above has made each element a number, so as_number needs no check.
      for (Value& e : a) out.push_back(e.as_number());
      return Param(std::move(out));
    }
    case K::Datetimes: {
      sql::Array a = TRY(array_elements_into(std::move(v), sql::Kind(sql::Kind::Datetime{})));
      std::vector<sql::Datetime> out;
      out.reserve(a.size());
      for (Value& e : a) out.push_back(e.as_datetime());
      return Param(std::move(out));
    }
    case K::Strings: {
      sql::Array a = TRY(array_elements_into(std::move(v), sql::Kind(sql::Kind::String{})));
      std::vector<std::string> out;
      out.reserve(a.size());
      for (Value& e : a) out.push_back(std::move(e.as_strand()));
      return Param(std::move(out));
    }
  }
  // Each kind returns inside the switch; this covers only a value outside the enum.
  return fail(refuse(std::move(v), "value"));
}

// Array and variadic shapes yield a single parameter, holding all the arrays or the one value
// drawn. Any other list shape hands the values over unconverted in out.list.
Result<Args> list_shape(Shape s, std::string_view name, std::vector<Value> list) {
  Args out;
  if (s == Shape::from_args_arrays) {
    std::vector<sql::Array> arrays;
    arrays.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!list[i].is_array()) return fail(wrong_type(name, i + 1, refuse(std::move(list[i]), "array")));
      arrays.push_back(std::move(list[i].as_array()));
    }
    out.p.emplace_back(std::move(arrays));
    return out;
  }
  if (s == Shape::from_args_variadic) {
    out.p.emplace_back(variadic(std::move(list)));
    return out;
  }
  out.list = std::move(list);
  return out;
}

}  // namespace

Result<Args> convert(Shape s, std::string_view name, std::vector<Value> list) {
  const ShapeInfo& info = kShapes[static_cast<std::size_t>(s)];
  auto count_error = [&] { return err::InvalidArguments(std::string(name), std::string(info.message)); };
  if (info.mode == Mode::List) return list_shape(s, name, std::move(list));
  if (info.mode == Mode::Fixed && list.size() != info.count) return fail(count_error());
  Args out;
  out.p.reserve(info.count);
  std::size_t next = 0;
  for (std::size_t i = 0; i < info.count; ++i) {
    const P& p = info.params[i];
    // Once the arguments run out, each remaining optional parameter gets an empty entry, so a
    // parameter keeps its index whether or not it was given.
    if (next == list.size()) {
      if (!p.optional) return fail(count_error());
      out.p.emplace_back(std::monostate{});
      continue;
    }
    // next moves on before the conversion is judged, so below it is already the 1-based number of
    // the argument: 1 when the first fails.
    auto r = convert_one(p.kind, std::move(list[next++]));
    if (!r) {
      // Refused by a ceiling, the argument had no wrong type.
      if ((p.optional && info.fail == Fail::Bare) || r.error().is(err::Kind::InsufficientReserve))
        return fail(std::move(r).error());
      return fail(wrong_type(name, next, r.error()));
    }
    out.p.push_back(std::move(*r));
  }
  // Arguments left over are a count error. Only Front and Pair can get here with some, as Fixed
  // has compared the sizes already.
  if (next != list.size()) return fail(count_error());
  // With two optional parameters and one argument, the first is filled and the second empty, which
  // is refused.
  if (info.mode == Mode::Pair && out.has(0) != out.has(1)) return fail(count_error());
  return out;
}

Result<std::int64_t> into_i64(Value v) {
  if (v.is_number()) {
    const sql::Number& n = v.as_number();
    if (n.is_int()) return n.as_int();
    if (n.is_float()) {
      const double f = n.as_float();
      // Only whole finite floats are read: 3.0 gives 3, while 3.5, NaN and infinity are refused.
      if (std::isfinite(f) && std::trunc(f) == f) {
        // The bound is 2^63 because INT64_MAX has no exact double. Larger floats are clamped, so
        // 1e19 gives INT64_MAX; casting them directly would be undefined. -2^63 itself fits and is
        // cast.
        if (f >= 9223372036854775808.0) return INT64_MAX;
        if (f < -9223372036854775808.0) return INT64_MIN;
        return static_cast<std::int64_t>(f);
      }
    } else if (n.as_decimal().is_integer()) {
      // A decimal with no i64 reading is refused, unlike a float, which is clamped.
      if (auto i = n.as_decimal().to_i64()) return *i;
    }
  }
  return fail(refuse(std::move(v), "i64"));
}

// A negative number is refused rather than read as a huge count: a count
// or a duration of 2^64 - 1 is never what the caller meant.
Result<std::uint64_t> into_u64(Value v) {
  if (v.is_number()) {
    const sql::Number& n = v.as_number();
    if (n.is_int()) {
      if (n.as_int() >= 0) return static_cast<std::uint64_t>(n.as_int());
    } else if (n.is_float()) {
      const double f = n.as_float();
      // Negative zero passes this test and becomes 0.
      if (std::isfinite(f) && std::trunc(f) == f && f >= 0) {
        if (f >= 18446744073709551616.0) return UINT64_MAX;
        return static_cast<std::uint64_t>(f);
      }
    } else {
      const sql::Decimal& d = n.as_decimal();
      if (d.is_integer() && !d.is_sign_negative()) {
        const auto w = d.trunc_to_i128();
        // The range is checked in 128 bits before narrowing, so a decimal above UINT64_MAX is
        // refused and does not wrap.
        if (w >= 0 && w <= static_cast<base::decimal::i128>(UINT64_MAX)) return static_cast<std::uint64_t>(w);
      }
    }
  }
  return fail(refuse(std::move(v), "u64"));
}

Result<double> into_f64(Value v) {
  if (v.is_number()) return v.as_number().to_float();
  return fail(refuse(std::move(v), "f64"));
}

Result<sql::Array> array_elements_into(Value v, const sql::Kind& k) {
  if (!v.is_array()) return fail(refuse(std::move(v), "array"));
  sql::Array a = std::move(v.as_array());
  for (Value& e : a) {
    // The element is moved out here, so on failure it can only be recovered from the error's
    // payload.
    auto r = sql::coerce_to(std::move(e), k);
    if (!r) {
      Error x = std::move(r).error();
      // Only a failed coercion is reworded to name the array type; any other error passes through
      // unchanged.
      if (!x.is(err::Kind::CoerceTo)) return fail(std::move(x));
      const Value* from = sql::value_of(x.payload(0));
      return fail(err::CoerceTo(sql::payload(from ? *from : Value()), "array<" + sql::to_string(k) + ">"));
    }
    e = std::move(*r);
  }
  return a;
}

Value variadic(std::vector<Value> list) {
  // Each thread seeds its own generator on first use, so draws need no lock.
  thread_local std::mt19937_64 gen{std::random_device{}()};
  // Both ends of the range are inclusive, hence n - 1. n must not be 0, as the subtraction would
  // wrap; the callers below rule out empty lists first.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(gen); };
  if (list.empty()) return Value();
  // A lone array is drawn from, so [1, 2] gives 1 or 2, whereas two arrays give one of the arrays
  // whole. An empty lone array gives NONE.
  if (list.size() == 1) {
    if (!list[0].is_array()) return std::move(list[0]);
    sql::Array& a = list[0].as_array();
    if (a.empty()) return Value();
    return std::move(a[pick(a.size())]);
  }
  return std::move(list[pick(list.size())]);
}

}  // namespace engine::fnc::args
