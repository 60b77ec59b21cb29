/*
 * Arithmetic goes straight to the operators, so its failures are theirs, while the remaining
 * functions branch on the number's kind first, because each accessor is called only for the kind
 * it reads.
 */
#include "engine/fnc/math/number.h"

#include <cmath>
#include <limits>

#include "engine/fnc/operate.h"

namespace engine::fnc::math {

using sql::Number;

Result<Number> add(const Number& a, const Number& b) { return operate::try_add(a, b); }
Result<Number> sub(const Number& a, const Number& b) { return operate::try_sub(a, b); }
Result<Number> mul(const Number& a, const Number& b) { return operate::try_mul(a, b); }
Result<Number> div(const Number& a, const Number& b) { return operate::try_div(a, b); }

Result<Number> abs(const Number& n) {
  if (n.is_int()) {
    // Has to come before the negation on the next line, which is undefined signed overflow for
    // this one value.
    if (n.as_int() == std::numeric_limits<std::int64_t>::min()) return fail(err::TryNeg(plain(n)));
    return Number(n.as_int() < 0 ? -n.as_int() : n.as_int());
  }
  if (n.is_float()) return Number(std::fabs(n.as_float()));
  return Number(n.as_decimal().abs());
}

bool is_nan(const Number& n) { return n.is_float() && std::isnan(n.as_float()); }

// A float −0.0 counts as zero; NaN does not.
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
