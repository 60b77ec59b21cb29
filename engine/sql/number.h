#pragma once
// A number keeps the representation it was written or computed in; numbers
// of different representations compare by exact value (`Number::cmp`).
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/decimal/decimal.h"
#include "base/describe.h"
#include "engine/err/error.h"

namespace base {
class DebugOut;
}
namespace base::hash {
class Sink;
}

namespace engine::sql {

class Value;
using Decimal = base::decimal::Decimal;

struct Number {
  std::variant<std::int64_t, double, Decimal> v;

  Number() : v(std::int64_t{0}) {}
  Number(std::int64_t i) : v(i) {}
  Number(int i) : v(std::int64_t{i}) {}
  Number(double f) : v(f) {}
  Number(Decimal d) : v(d) {}

  bool is_int() const { return v.index() == 0; }
  bool is_float() const { return v.index() == 1; }
  bool is_decimal() const { return v.index() == 2; }
  // Preconditions: the representation matches.
  std::int64_t as_int() const { return std::get<0>(v); }
  double as_float() const { return std::get<1>(v); }
  const Decimal& as_decimal() const { return std::get<2>(v); }

  // The nearest float (ties to even); a float as it is.
  double to_float() const;

  // Total order across representations. Every finite number stands for one
  // exact rational: an integer or a decimal for its value, a whole float for
  // its exact binary value, any other float for the shortest decimal text
  // that reads back as it (so 0.1f equals 0.1dec, and 2^53f is less than
  // Decimal 2^53 + 1). −0 equals +0; an infinity lies beyond every finite
  // number of its sign and a NaN beyond the infinity of its sign, NaNs of one
  // sign ordered among themselves by bits.
  static std::strong_ordering cmp(const Number& a, const Number& b);
  // Of a float, an integer that orders floats as cmp orders them (−0 and
  // +0 alike): a sort on floats compares these.
  static std::int64_t float_order_key(double f);
  // Exactly when cmp gives Equal.
  bool eq(const Number& o) const { return cmp(*this, o) == 0; }
  friend bool operator==(const Number& a, const Number& b) { return a.eq(b); }
  friend std::strong_ordering operator<=>(const Number& a, const Number& b) { return cmp(a, b); }
  std::partial_ordering partial_cmp(const Number& o) const { return cmp(*this, o); }

  // Unchecked division for callers that exclude a zero divisor. Outside that
  // domain it still has a defined answer: an integer over zero, and the least
  // integer over −1, give the float quotient; a decimal division without a
  // decimal result gives a float NaN.
  static Number div(const Number& a, const Number& b);

  // An integer when the whole text is a sign and digits that fit, else a
  // float in the standard decimal syntax (or inf/infinity/nan in any case);
  // never a decimal; nothing otherwise.
  static std::optional<Number> from_text(std::string_view text);

  // The number as a decimal: an integer exactly, a decimal unchanged, a
  // float by the decimal type's conversion (a zero keeps its sign). NaN, an
  // infinity, a float beyond the decimal range and any value that is not a
  // number fail with `CoerceTo` naming "decimal".
  static Result<Number> to_decimal(const Value& v);

  // Rounded to `places` digits after the point, keeping the representation;
  // `InvalidArguments` when places ≤ 0.
  Result<Number> fixed(std::int64_t places) const;

  // A number as an array position: integers as their 64 bits read unsigned
  // (a negative one lies beyond every array); floats and decimals truncated,
  // a float of 2^64 or more as 2^64 − 1. Negative or NaN floats and decimals,
  // and decimals of 2^64 or more, are no position.
  std::optional<std::uint64_t> as_usize() const;

  // Feeds the bits of the nearest float (−0 as +0), a form that all numbers
  // comparing Equal share: Int 1, Float 1.0 and Decimal 1.00 hash alike.
  void hash(base::hash::Sink& s) const;

  // MarqueeQL text: 12, 1.5f, NaN, -inf, 1.50dec.
  void fmt(std::string& out) const;
  std::string to_string() const;
  void debug(base::DebugOut& o) const;

  DESCRIBE_VARIANTS(Number, v, ALTERNATIVE_AS("Int", std::int64_t, 0), ALTERNATIVE_AS("Float", double, 1), ALTERNATIVE(Decimal, 2))
};

}  // namespace engine::sql
