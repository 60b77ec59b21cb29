#pragma once
// Shortest round-trip decimal text of a float: the fewest digits that read
// back as the same value, laid out plainly inside a magnitude window and as
// mantissa "e" exponent outside it. The JSON form and the diagnostic text
// share the digits and differ only in the window.
#include <string>

namespace base::float_text {

struct Layout {
  double plain_from;   // smallest magnitude written plainly
  double plain_below;  // first magnitude written with an exponent again
};
// 0.00001 <= |x| < 1e16 plain.
inline constexpr Layout kJson{1e-5, 1e16};
// 0.0001 <= |x| < 1e16 plain.
inline constexpr Layout kDebug{1e-4, 1e16};
// Every finite value plain, however large or small.
inline constexpr Layout kPlain{0, __builtin_huge_val()};

// Finite values only; the caller writes NaN and the infinities its own way.
// Plain text always has a point and a fraction digit (1.0, -0.0); exponents
// have no "+" and no leading zeros (1e16, 1.5e-7).
void append(std::string& out, double x, Layout layout);
// Digits of the shortest text that reads back as the same single.
void append(std::string& out, float x, Layout layout);

}  // namespace base::float_text
