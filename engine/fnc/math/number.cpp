#include "engine/fnc/math/number.h"

#include <cmath>
#include <limits>

namespace engine::fnc::math {

using sql::Decimal;
using sql::Number;

namespace {

enum class Op { Add, Sub, Mul, Div };

Error op_error(Op op, const Number& a, const Number& b) {
  switch (op) {
    case Op::Add: return err::TryAdd(plain(a), plain(b));
    case Op::Sub: return err::TrySub(plain(a), plain(b));
    case Op::Mul: return err::TryMul(plain(a), plain(b));
    case Op::Div: return err::TryDiv(plain(a), plain(b));
  }
  return err::Unreachable("unknown arithmetic operation");
}

Result<Number> apply(Op op, const Number& a, const Number& b) {
  if (a.is_int() && b.is_int()) {
    const std::int64_t x = a.as_int(), y = b.as_int();
    std::int64_t r = 0;
    bool bad = false;
    switch (op) {
      case Op::Add: bad = __builtin_add_overflow(x, y, &r); break;
      case Op::Sub: bad = __builtin_sub_overflow(x, y, &r); break;
      case Op::Mul: bad = __builtin_mul_overflow(x, y, &r); break;
      case Op::Div:
        bad = y == 0 || (x == std::numeric_limits<std::int64_t>::min() && y == -1);
        if (!bad) r = x / y;
        break;
    }
    if (bad) return fail(op_error(op, a, b));
    return Number(r);
  }
  if (a.is_decimal() || b.is_decimal()) {
    const Decimal x = to_decimal(a), y = to_decimal(b);
    std::optional<Decimal> r;
    switch (op) {
      case Op::Add: r = x.add(y); break;
      case Op::Sub: r = x.sub(y); break;
      case Op::Mul: r = x.mul(y); break;
      case Op::Div: r = x.div(y); break;
    }
    if (!r) return fail(op_error(op, a, b));
    return Number(*r);
  }
  const double x = a.to_float(), y = b.to_float();
  switch (op) {
    case Op::Add: return Number(x + y);
    case Op::Sub: return Number(x - y);
    case Op::Mul: return Number(x * y);
    case Op::Div: return Number(x / y);
  }
  return fail(op_error(op, a, b));
}

}  // namespace

Decimal to_decimal(const Number& n) {
  if (n.is_decimal()) return n.as_decimal();
  if (n.is_int()) return Decimal::from_i64(n.as_int());
  return Decimal::from_f64(n.as_float()).value_or(Decimal());
}

Result<Number> add(const Number& a, const Number& b) { return apply(Op::Add, a, b); }
Result<Number> sub(const Number& a, const Number& b) { return apply(Op::Sub, a, b); }
Result<Number> mul(const Number& a, const Number& b) { return apply(Op::Mul, a, b); }
Result<Number> div(const Number& a, const Number& b) { return apply(Op::Div, a, b); }

Result<Number> abs(const Number& n) {
  if (n.is_int()) {
    if (n.as_int() == std::numeric_limits<std::int64_t>::min()) return fail(err::TryNeg(plain(n)));
    return Number(n.as_int() < 0 ? -n.as_int() : n.as_int());
  }
  if (n.is_float()) return Number(std::fabs(n.as_float()));
  return Number(n.as_decimal().abs());
}

bool is_nan(const Number& n) { return n.is_float() && std::isnan(n.as_float()); }

bool is_zero(const Number& n) {
  if (n.is_int()) return n.as_int() == 0;
  if (n.is_float()) return n.as_float() == 0.0;
  return n.as_decimal().is_zero();
}

std::string plain(const Number& n) {
  if (n.is_int()) return std::to_string(n.as_int());
  if (n.is_decimal()) return n.as_decimal().to_string();
  std::string t = n.to_string();
  // 1.5f loses its suffix; inf keeps its last letter.
  if (std::isfinite(n.as_float()) && !t.empty() && t.back() == 'f') t.pop_back();
  return t;
}

}  // namespace engine::fnc::math
