// Arithmetic across the number representations, durations, datetimes and
// strings. Integers never wrap; a decimal meets an integer exactly and a
// float only where the float has a decimal value.
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "engine/fnc/operate.h"
#include "engine/sql/memory.h"
#include "engine/sql/payload.h"

namespace engine::fnc::operate {

using sql::Decimal;
using sql::Number;
using sql::Value;

namespace {

// Selects the operation in int_op, float_op and number_op, so that one promotion path serves five
// operators and op_error can name the failed one.
enum class Op { Add, Sub, Mul, Div, Rem };

Error op_error(Op op, std::string a, std::string b) {
  switch (op) {
    case Op::Add: return err::TryAdd(std::move(a), std::move(b));
    case Op::Sub: return err::TrySub(std::move(a), std::move(b));
    case Op::Mul: return err::TryMul(std::move(a), std::move(b));
    case Op::Div: return err::TryDiv(std::move(a), std::move(b));
    case Op::Rem: return err::TryRem(std::move(a), std::move(b));
  }
  return err::Unreachable("unknown arithmetic operation");
}

// Digits without a kind suffix.
std::string plain(const Number& n) {
  if (n.is_int()) return std::to_string(n.as_int());
  if (n.is_decimal()) return n.as_decimal().to_string();
  std::string t = n.to_string();
  // "inf" ends in the letter of the suffix without having one.
  if (std::isfinite(n.as_float()) && !t.empty() && t.back() == 'f') t.pop_back();
  return t;
}

// An integer converts exactly; a float may have no decimal value (NaN, an infinity, 1e30) and then
// leaves the result empty, which number_op must test before using it.
std::optional<Decimal> to_decimal(const Number& n) {
  if (n.is_decimal()) return n.as_decimal();
  if (n.is_int()) return Decimal::from_i64(n.as_int());
  return Decimal::from_f64(n.as_float());
}

// The names of two operands of which one at least is a decimal.
Error decimal_error(Op op, const Number& a, const Number& b) {
  // Two decimals are named by digits alone, a mixed pair by texts that show the kinds: `1dec %
  // 0dec` reports '1' and '0', `1dec % 0` reports '1dec' and '0'.
  if (a.is_decimal() && b.is_decimal()) return op_error(op, plain(a), plain(b));
  return op_error(op, Value(a).to_string(), Value(b).to_string());
}

Result<Number> int_op(Op op, std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  bool bad = false;
  switch (op) {
    case Op::Add: bad = __builtin_add_overflow(a, b, &r); break;
    case Op::Sub: bad = __builtin_sub_overflow(a, b, &r); break;
    case Op::Mul: bad = __builtin_mul_overflow(a, b, &r); break;
    case Op::Div:
    case Op::Rem:
      // Both cases must be caught before dividing, since signed division is undefined for them: a
      // zero divisor, and the least integer by -1, whose quotient 9223372036854775808 is one past
      // the range. `%` is undefined there too.
      bad = b == 0 || (a == std::numeric_limits<std::int64_t>::min() && b == -1);
      if (!bad) r = op == Op::Div ? a / b : a % b;
      break;
  }
  if (bad) return fail(op_error(op, std::to_string(a), std::to_string(b)));
  return Number(r);
}

// No operation fails here: IEEE 754 answers 1.0 / 0 with infinity and 0.0 / 0 with NaN. fmod gives
// the remainder the sign of the dividend, so -5.5 % 2 is -1.5.
double float_op(Op op, double a, double b) {
  switch (op) {
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Mul: return a * b;
    case Op::Div: return a / b;
    case Op::Rem: return std::fmod(a, b);
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// Two integers stay integers, a decimal on either side makes the result a decimal, and what is
// left is computed in doubles. So 1 + 1.5 is 2.5f but 1.5 + 1dec is 2.5dec. Doubles round a large
// integer: 9223372036854775807 + 1.0 gives 9223372036854776000f.
Result<Number> number_op(Op op, const Number& a, const Number& b) {
  if (a.is_int() && b.is_int()) return int_op(op, a.as_int(), b.as_int());
  if (a.is_decimal() || b.is_decimal()) {
    auto x = to_decimal(a);
    auto y = to_decimal(b);
    if (!x || !y) return fail(decimal_error(op, a, b));
    std::optional<Decimal> r;
    switch (op) {
      case Op::Add: r = x->add(*y); break;
      case Op::Sub: r = x->sub(*y); break;
      case Op::Mul: r = x->mul(*y); break;
      case Op::Div: r = x->div(*y); break;
      case Op::Rem: r = x->rem(*y); break;
    }
    // Both 79228162514264337593543950335dec + 1dec and 1dec / 0 end here: the decimal has no
    // result to give.
    if (!r) return fail(decimal_error(op, a, b));
    return Number(*r);
  }
  return Number(float_op(op, a.to_float(), b.to_float()));
}

std::string text(const Value& v) { return v.to_string(); }

// A datetime moves by at most the milliseconds a signed 64-bit count holds.
bool fits_millis(const sql::Duration& d) {
  constexpr std::uint64_t kMaxSecs = 9'223'372'036'854'775;
  // The greatest signed count is 9223372036854775807 ms, that is kMaxSecs seconds and 807 ms.
  // Exactly 807'000'000 ns still passes; one nanosecond more does not.
  return d.secs() < kMaxSecs || (d.secs() == kMaxSecs && d.subsec_nanos() < 807'000'001);
}

// Serves both operand orders, as the sum is the same; the error text therefore puts the duration
// first even when the datetime stood on the left.
Result<Value> add_duration(const sql::Duration& d, const sql::Datetime& t) {
  std::optional<sql::Datetime> r;
  if (fits_millis(d)) r = t.checked_add(d);
  if (!r) return fail(err::ArithmeticOverflow(text(Value(d)) + " + " + text(Value(t))));
  return Value(*r);
}

// Computes t less d, though the duration is the first parameter and also comes first in the error
// text.
Result<Value> sub_duration(const sql::Duration& d, const sql::Datetime& t) {
  std::optional<sql::Datetime> r;
  if (fits_millis(d)) r = t.checked_sub(d);
  if (!r) return fail(err::ArithmeticNegativeOverflow(text(Value(d)) + " - " + text(Value(t))));
  return Value(*r);
}

Result<Value> concat(Value l, Value r) {
  sql::Strand& a = l.as_strand();
  const sql::Strand& b = r.as_strand();
  // Doubling a text in a loop reaches any size in a few dozen steps: the
  // sum's room is held before it is made, so that queries doubling at once
  // cannot all take the same room.
  const auto room = TRY(sql::memory::reserve(std::uint64_t{a.size()} + b.size(), "a text"));
  try {
    a.reserve(a.size() + b.size());
  } catch (const std::bad_alloc&) {
    return fail(err::InsufficientReserve("additional string of length " + std::to_string(b.size()) + " bytes"));
  } catch (const std::length_error&) {
    return fail(err::InsufficientReserve("additional string of length " + std::to_string(b.size()) + " bytes"));
  }
  a += b;
  return l;
}

}  // namespace

Result<Value> try_neg(Value v) {
  if (v.is_number()) {
    const Number& n = v.as_number();
    if (n.is_int()) {
      // The least integer has no positive counterpart: 9223372036854775808 does not fit, and
      // negating it would be undefined.
      if (n.as_int() == std::numeric_limits<std::int64_t>::min()) return fail(err::TryNeg(std::to_string(n.as_int())));
      return Value(-n.as_int());
    }
    if (n.is_float()) return Value(-n.as_float());
    return Value(n.as_decimal().neg());
  }
  return fail(err::TryNeg(v));
}

Result<Value> try_add(Value l, Value r) {
  using K = sql::ValueKind;
  if (l.is_number() && r.is_number()) return Value(TRY(number_op(Op::Add, l.as_number(), r.as_number())));
  if (l.is_strand() && r.is_strand()) return concat(std::move(l), std::move(r));
  if (l.is(K::Duration) && r.is(K::Duration)) {
    auto sum = l.as_duration().checked_add(r.as_duration());
    if (!sum) return fail(err::ArithmeticOverflow(text(l) + " + " + text(r)));
    return Value(*sum);
  }
  if (l.is(K::Duration) && r.is(K::Datetime)) return add_duration(l.as_duration(), r.as_datetime());
  if (l.is(K::Datetime) && r.is(K::Duration)) return add_duration(r.as_duration(), l.as_datetime());
  // RawText drops the quotes and the datetime prefix: 'a' + 1 reports 'a' and '1'. The overflow
  // messages above use text() and keep the d'...' form.
  return fail(err::TryAdd(sql::RawText{l}, sql::RawText{r}));
}

Result<Value> try_sub(Value l, Value r) {
  using K = sql::ValueKind;
  if (l.is_number() && r.is_number()) return Value(TRY(number_op(Op::Sub, l.as_number(), r.as_number())));
  if (l.is(K::Duration) && r.is(K::Duration)) {
    auto d = l.as_duration().checked_sub(r.as_duration());
    if (!d) return fail(err::ArithmeticNegativeOverflow(text(l) + " - " + text(r)));
    return Value(*d);
  }
  if (l.is(K::Datetime) && r.is(K::Duration)) return sub_duration(r.as_duration(), l.as_datetime());
  if (l.is(K::Datetime) && r.is(K::Datetime)) {
    // The difference is empty when the left datetime is the earlier one, as a duration cannot be
    // negative; equal datetimes give 0ns.
    auto d = l.as_datetime().since(r.as_datetime());
    if (!d) return fail(err::ArithmeticNegativeOverflow(text(l) + " - " + text(r)));
    return Value(*d);
  }
  // A duration less a datetime has no meaning; it is not read as the
  // datetime less the duration.
  return fail(err::TrySub(sql::RawText{l}, sql::RawText{r}));
}

Result<Value> try_mul(Value l, Value r) {
  if (l.is_number() && r.is_number()) return Value(TRY(number_op(Op::Mul, l.as_number(), r.as_number())));
  return fail(err::TryMul(sql::RawText{l}, sql::RawText{r}));
}

Result<Number> try_add(const Number& l, const Number& r) { return number_op(Op::Add, l, r); }
Result<Number> try_sub(const Number& l, const Number& r) { return number_op(Op::Sub, l, r); }
Result<Number> try_mul(const Number& l, const Number& r) { return number_op(Op::Mul, l, r); }
Result<Number> try_div(const Number& l, const Number& r) { return number_op(Op::Div, l, r); }

Value div(Value l, Value r) {
  if (l.is_number() && r.is_number()) {
    if (auto q = try_div(l.as_number(), r.as_number())) return Value(*q);
  }
  return Value(std::numeric_limits<double>::quiet_NaN());
}

Result<Value> try_rem(Value l, Value r) {
  if (l.is_number() && r.is_number()) return Value(TRY(number_op(Op::Rem, l.as_number(), r.as_number())));
  return fail(err::TryRem(sql::RawText{l}, sql::RawText{r}));
}

namespace {

Result<Number> int_pow(std::int64_t base, std::int64_t exp) {
  auto failure = [&] { return err::TryPow(std::to_string(base), std::to_string(exp)); };
  // The bases -1, 0 and 1 are settled first, since they can have a result for exponents refused
  // further down. For a negative odd exponent exp % 2 is -1, hence the test against 0: (-1) ** -3
  // is -1.
  if (base == -1) return Number(std::int64_t{exp % 2 == 0 ? 1 : -1});
  if (base == 0) {
    if (exp > 0) return Number(std::int64_t{0});
    if (exp == 0) return Number(std::int64_t{1});
    return fail(failure());
  }
  if (base == 1 || exp == 0) return Number(std::int64_t{1});
  // The base is now at least 2 in size, so a negative exponent would give a fraction, and one
  // above the bound would overflow anyway: 2 ** 63 already does.
  if (exp < 0 || exp > std::int64_t{4294967295}) return fail(failure());
  std::int64_t acc = 1;
  std::int64_t b = base;
  // Squares by the bits of the exponent: 3 ** 5 sets acc to 3 at the lowest bit, squares b to 9
  // and then 81, and ends with 3 * 81 = 243.
  for (std::uint64_t e = static_cast<std::uint64_t>(exp);;) {
    if (e & 1) {
      if (__builtin_mul_overflow(acc, b, &acc)) return fail(failure());
    }
    e >>= 1;
    // Leaving before the square matters: 2 ** 62 uses b = 2^32 at its top bit, and the unneeded
    // square 2^64 would fail a result that fits.
    if (!e) break;
    if (__builtin_mul_overflow(b, b, &b)) return fail(failure());
  }
  return Number(acc);
}

}  // namespace

Result<Number> try_pow(const Number& base, const Number& exp) {
  if (base.is_int() && exp.is_int()) return int_pow(base.as_int(), exp.as_int());
  // The base decides the kind: without a decimal base the power is computed in doubles even for a
  // decimal exponent, so 2 ** 0.5dec is 1.4142135623730951f.
  if (!base.is_decimal()) return Number(std::pow(base.to_float(), exp.to_float()));
  const Decimal& b = base.as_decimal();
  if (exp.is_int()) {
    auto r = b.powi(exp.as_int());
    if (!r) return fail(err::TryPow(plain(base), plain(exp)));
    return Number(*r);
  }
  std::optional<Decimal> e = exp.is_decimal() ? std::optional(exp.as_decimal()) : Decimal::from_f64(exp.as_float());
  std::optional<Decimal> r;
  // An exponent without a decimal value leaves r empty and so shares the error of a power that has
  // no decimal result, such as (-8dec) ** 0.5.
  if (e) r = b.powd(*e);
  if (!r) return fail(err::TryPow(plain(base), plain(exp)));
  return Number(*r);
}

Result<Value> try_pow(Value l, Value r) {
  if (l.is_number() && r.is_number()) return Value(TRY(try_pow(l.as_number(), r.as_number())));
  return fail(err::TryPow(sql::RawText{l}, sql::RawText{r}));
}

}  // namespace engine::fnc::operate
