#pragma once
// Number arithmetic of the math, statistics and vector bodies: the
// operators' own, so integers never wrap and a float that no decimal holds
// (NaN, an infinity, 2^96 and beyond) fails where it meets a decimal.
#include <limits>
#include <string>

#include "engine/sql/number.h"

namespace engine::fnc::math {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// TryAdd, TrySub, TryMul naming both numbers on an integer or decimal
// overflow, and where a float that no decimal holds meets a decimal.
Result<sql::Number> add(const sql::Number& a, const sql::Number& b);
Result<sql::Number> sub(const sql::Number& a, const sql::Number& b);
Result<sql::Number> mul(const sql::Number& a, const sql::Number& b);
// Integers truncate. TryDiv for a zero integer or decimal divisor, the least
// integer over −1, a decimal quotient out of range and a float that no
// decimal holds beside a decimal; floats divide by IEEE.
Result<sql::Number> div(const sql::Number& a, const sql::Number& b);
// TryNeg for the least integer, which has no positive twin.
Result<sql::Number> abs(const sql::Number& n);

bool is_nan(const sql::Number& n);
bool is_zero(const sql::Number& n);

// Digits without a kind suffix, as the power and arithmetic errors print them.
std::string plain(const sql::Number& n);

}  // namespace engine::fnc::math
