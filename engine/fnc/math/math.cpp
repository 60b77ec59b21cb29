// The math family on single numbers.
#include <algorithm>
#include <cmath>

#include "engine/fnc/builtin.h"
#include "engine/fnc/math/number.h"
#include "engine/fnc/operate.h"

namespace engine::fnc::body {

using sql::Decimal;
using sql::Number;
using sql::Value;

namespace {

const Number& n0(Args& a) { return a.get<Number>(0); }
double f0(Args& a) { return n0(a).to_float(); }

Result<Value> value(Result<Number> n) {
  if (!n) return fail(std::move(n).error());
  return Value(std::move(*n));
}

enum class Rounding { Ceil, Floor, Round };

// The result keeps the kind of its argument. An integer is whole already and comes back as it is,
// a float stays a float (2.5 rounds to 3.0 and −2.5 to −3.0, halves going away from zero), and a
// decimal stays a decimal.
Value rounded(const Number& n, Rounding how) {
  if (n.is_int()) return Value(n);
  if (n.is_float()) {
    const double x = n.as_float();
    return Value(how == Rounding::Ceil ? std::ceil(x) : how == Rounding::Floor ? std::floor(x) : std::round(x));
  }
  const Decimal& d = n.as_decimal();
  if (d.scale() == 0) return Value(n);
  return Value(how == Rounding::Ceil ? d.ceil() : how == Rounding::Floor ? d.floor() : d.round_dp(0));
}

Error bounds_error() {
  return invalid_arguments("math::clamp", "The minimum must not be greater than the maximum.");
}

// Newton's iteration from x / 2 until a step changes nothing.
Result<Decimal> decimal_sqrt(const Decimal& x) {
  if (x.is_zero()) return Decimal();
  const Decimal two = Decimal::from_i64(2);
  auto overflow = [] { return err::InvalidArguments("math::sqrt", "The square root did not settle."); };
  Decimal r = x.div(two).value_or(x);
  // Half of a very small decimal may round to zero, and the loop divides by r, so the iteration
  // then starts from x itself.
  if (r.is_zero()) r = x;
  // Differs from r, so the first comparison in the loop can't take the starting value for a
  // settled one. For 4 the start is 2 and prev is 3; the first step gives (4 / 2 + 2) / 2 = 2, and
  // the second finds prev equal to r and returns 2.
  std::optional<Decimal> prev = r.add(Decimal::from_i64(1));
  for (int step = 0; step < 999; ++step) {
    if (prev && *prev == r) return r;
    prev = r;
    auto q = x.div(r);
    auto s = q ? q->add(r) : std::nullopt;
    auto next = s ? s->div(two) : std::nullopt;
    // A failed operation leaves nullopt, which runs down the chain to here; a zero would become
    // the divisor of the next step.
    if (!next || next->is_zero()) return fail(overflow());
    r = *next;
  }
  if (prev && *prev == r) return r;
  return fail(overflow());
}

// A bound or an end taken as a decimal. A float that no decimal holds is
// refused as the decimal conversion refuses it, not read as 0.
Result<Decimal> as_decimal(const Number& n) { return TRY(sql::Number::to_decimal(Value(n))).as_decimal(); }

// from + factor × (to − from), each step one decimal operation.
Result<Number> decimal_lerp(const Decimal& from, const Decimal& to, const Decimal& factor) {
  const Number step = TRY(math::sub(Number(to), Number(from)));
  const Number part = TRY(math::mul(Number(factor), step));
  return math::add(Number(from), part);
}

}  // namespace

// `expr` sees the first argument as the double `x`, so integers and decimals lose their kind and
// the result is a float. Outside a function's domain the NaN or infinity of the C library is
// returned and no error raised, as for acos of 2 or ln of 0.
#define FLOAT1(id, expr)                 \
  Result<Value> id(Call&, Args& a) {     \
    const double x = f0(a);              \
    return Value(static_cast<double>(expr)); \
  }

FLOAT1(math_acos, std::acos(x))
FLOAT1(math_asin, std::asin(x))
FLOAT1(math_atan, std::atan(x))
FLOAT1(math_acot, 1.5707963267948966 - std::atan(x))
FLOAT1(math_cos, std::cos(x))
FLOAT1(math_sin, std::sin(x))
FLOAT1(math_tan, std::tan(x))
FLOAT1(math_cot, 1.0 / std::tan(x))
FLOAT1(math_deg2rad, x * 0.017453292519943295)
FLOAT1(math_rad2deg, x * 57.29577951308232)
FLOAT1(math_ln, std::log(x))
FLOAT1(math_log10, std::log10(x))
FLOAT1(math_log2, std::log2(x))

#undef FLOAT1

Result<Value> math_log(Call&, Args& a) {
  return Value(std::log(f0(a)) / std::log(a.get<Number>(1).to_float()));
}

Result<Value> math_ceil(Call&, Args& a) { return rounded(n0(a), Rounding::Ceil); }
Result<Value> math_floor(Call&, Args& a) { return rounded(n0(a), Rounding::Floor); }
Result<Value> math_round(Call&, Args& a) { return rounded(n0(a), Rounding::Round); }

Result<Value> math_sign(Call&, Args& a) {
  const Number& n = n0(a);
  if (n.is_int()) return Value(std::int64_t{(n.as_int() > 0) - (n.as_int() < 0)});
  if (n.is_float()) {
    const double x = n.as_float();
    // copysign reads the sign bit, so a float zero gives 1.0 or −1.0, where the integer and
    // decimal branches give 0. NaN is returned as it is.
    return Value(std::isnan(x) ? x : std::copysign(1.0, x));
  }
  const Decimal& d = n.as_decimal();
  if (d.is_zero()) return Value(Decimal());
  return Value(Decimal::from_i64(d.is_sign_negative() ? -1 : 1));
}

Result<Value> math_pow(Call&, Args& a) { return value(operate::try_pow(n0(a), a.get<Number>(1))); }

Result<Value> math_sqrt(Call&, Args& a) {
  const Number& n = n0(a);
  if (Number::cmp(n, Number(std::int64_t{0})) < 0) return Value();
  // A decimal keeps decimal precision; integers go through double, so the root of 9 is the float
  // 3.0.
  if (n.is_decimal()) return Value(TRY(decimal_sqrt(n.as_decimal())));
  return Value(std::sqrt(n.to_float()));
}

// Bounds in the wrong order, or a NaN bound, are refused: no value lies
// between them.
Result<Value> math_clamp(Call&, Args& a) {
  const Number& v = n0(a);
  const Number& lo = a.get<Number>(1);
  const Number& hi = a.get<Number>(2);
  // The kinds decide the arithmetic: three integers stay integers, a decimal value turns its
  // bounds into decimals, and any other mix is compared and returned as floats, so 5 clamped to 1
  // and 3.0 gives 3.0.
  if (v.is_int() && lo.is_int() && hi.is_int()) {
    if (lo.as_int() > hi.as_int()) return fail(bounds_error());
    return Value(std::clamp(v.as_int(), lo.as_int(), hi.as_int()));
  }
  if (v.is_decimal()) {
    const Decimal x = v.as_decimal(), l = TRY(as_decimal(lo)), h = TRY(as_decimal(hi));
    if (l > h) return fail(bounds_error());
    return Value(x < l ? l : x > h ? h : x);
  }
  const double x = v.to_float(), l = lo.to_float(), h = hi.to_float();
  if (std::isnan(l) || std::isnan(h) || l > h) return fail(bounds_error());
  // Comparisons with NaN are false, so a NaN value passes both and is returned.
  const double r = l > x ? l : x;
  return Value(h < r ? h : r);
}

Result<Value> math_lerp(Call&, Args& a) {
  const Number& from = n0(a);
  const Number& to = a.get<Number>(1);
  const Number& factor = a.get<Number>(2);
  // The factor alone chooses the arithmetic: a decimal one turns both ends into decimals, which
  // can fail, while with any other even decimal ends are read as floats. From 10 to 20 by 0.5
  // gives 15.
  if (factor.is_decimal())
    return value(decimal_lerp(TRY(as_decimal(from)), TRY(as_decimal(to)), factor.as_decimal()));
  return Value((to.to_float() - from.to_float()) * factor.to_float() + from.to_float());
}

// The difference is brought into 0..360 and, past a half turn, taken the
// short way round as a negative step: 0 to 270 turns by −90, not by +90.
Result<Value> math_lerpangle(Call&, Args& a) {
  const Number& from = n0(a);
  const Number& to = a.get<Number>(1);
  const Number& factor = a.get<Number>(2);
  if (factor.is_decimal()) {
    const Decimal f = TRY(as_decimal(from)), t = TRY(as_decimal(to));
    const Decimal turn = Decimal::from_i64(360), half = Decimal::from_i64(180);
    const Decimal d = TRY(math::sub(Number(t), Number(f))).as_decimal();
    // The exact remainder, where a rounded quotient could floor to the
    // wrong whole turn.
    Decimal w = d.rem(turn).value_or(Decimal());
    // The remainder has the sign of the difference. From 350 to 10 both are −340; adding 360 makes
    // the step 20 and the target 370, so a factor of 0.5 lands on 360. The result is not folded
    // back into one turn.
    if (w.is_negative()) w = TRY(math::add(Number(w), Number(turn))).as_decimal();
    if (w > half) w = TRY(math::sub(Number(w), Number(turn))).as_decimal();
    const Decimal target = TRY(math::add(Number(f), Number(w))).as_decimal();
    return value(decimal_lerp(f, target, factor.as_decimal()));
  }
  const double f = from.to_float(), t = to.to_float(), k = factor.to_float();
  const double d = t - f;
  // floor goes towards minus infinity, so a negative difference needs no extra turn: −340 − (−1) ×
  // 360 = 20. The two limits below catch rounding that leaves w just outside 0..360, and a NaN
  // passes through all the tests.
  double w = d - std::floor(d / 360.0) * 360.0;
  if (w < 0.0) w = 0.0;
  if (w > 360.0) w = 360.0;
  if (w > 180.0) w = w - 360.0;
  const double target = f + w;
  return Value((target - f) * k + f);
}

}  // namespace engine::fnc::body
