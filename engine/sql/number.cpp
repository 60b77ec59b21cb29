/*
 * Compares, divides, parses, rounds, hashes and prints numbers held as a 64-bit integer, a double
 * or a decimal. Many methods switch on the variant's index, 0 for the integer, 1 for the float and
 * 2 for the decimal, so the order of alternatives in the header must not change alone. Comparison
 * avoids lossy conversions: integers meet floats as 128-bit integers, and decimals meet finite
 * floats as scaled 128-bit digits. Hashing takes the nearest float and rests on that comparison,
 * because whatever cmp calls equal must convert to the same float.
 */
#include "engine/sql/number.h"

#include <array>
#include <bit>
#include <charconv>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <vector>

#include "base/debug_text.h"
#include "base/hash/hash.h"
#include "engine/sql/fmt.h"

namespace engine::sql {

namespace {

using base::decimal::i128;
using std::strong_ordering;

constexpr double kTwo127 = 170141183460469231731687303715884105728.0;

// trunc(f) as a 128-bit integer, saturating; f finite.
i128 trunc_i128(double f) {
  const double t = std::trunc(f);
  // Clamping must come before the cast, which is undefined for a double outside the 128-bit range.
  if (t >= kTwo127) return static_cast<i128>((static_cast<unsigned __int128>(1) << 127) - 1);
  if (t <= -kTwo127) return -static_cast<i128>((static_cast<unsigned __int128>(1) << 127) - 1) - 1;
  return static_cast<i128>(t);
}

strong_ordering cmp_float(double a, double b) {
  return Number::float_order_key(a) <=> Number::float_order_key(b);
}

// Rule A: integer against float, exactly.
strong_ordering cmp_int_float(std::int64_t i, double f) {
  if (!std::isfinite(f)) return std::signbit(f) ? strong_ordering::greater : strong_ordering::less;
  const i128 t = trunc_i128(f);
  if (auto r = static_cast<i128>(i) <=> t; r != 0) return r;
  // The whole parts are equal here, so the sign of the fraction decides: for −1 against −1.5 both
  // parts are −1, g is −0.5 and the integer is greater.
  const double g = f - std::trunc(f);
  if (g == 0) return strong_ordering::equal;
  return g > 0 ? strong_ordering::less : strong_ordering::greater;
}

strong_ordering reverse(strong_ordering r) { return 0 <=> r; }

using u128 = unsigned __int128;

constexpr std::array<u128, 39> kPow10 = [] {
  std::array<u128, 39> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// x · 10^p against y, exactly.
strong_ordering cmp_scaled(u128 x, int p, u128 y) {
  if (x == 0 || p == 0) return x <=> y;
  // x ≥ 1, and 10^39 already exceeds every 128-bit y.
  if (p >= static_cast<int>(kPow10.size())) return strong_ordering::greater;
  const u128 m = kPow10[static_cast<std::size_t>(p)];
  // Dividing the maximum tests for overflow without causing it; a product past 128 bits exceeds
  // any y.
  if (x > ~u128{0} / m) return strong_ordering::greater;
  return x * m <=> y;
}

// The shortest decimal digits that read back as x (x finite, not zero), as
// digits · 10^exp; at most 17 digits.
void shortest_digits(double x, std::uint64_t& digits, int& exp) {
  char buf[40];
  // 0.125 is written as 1.25e-01: digits becomes 125, after_point 2 and e −1, so exp is −3 and 125
  // · 10^−3 gives the value back.
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const char* p = buf;
  const char* end = r.ptr;
  if (*p == '-') ++p;
  digits = 0;
  int after_point = 0;
  bool point = false;
  for (; p < end && *p != 'e'; ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    after_point += point;
  }
  int e = 0;
  // from_chars takes no leading plus, so the one in an exponent such as e+20 is stepped over.
  std::from_chars(p + 1 + (p[1] == '+'), end, e);
  exp = e - after_point;
}

// |f| against |d|, both non-zero: a whole float by its exact value, any
// other by its shortest decimal text.
strong_ordering cmp_magnitude(double x, const Decimal& d) {
  const u128 m = d.mantissa();
  const int s = static_cast<int>(d.scale());
  if (x == std::trunc(x)) {
    // Every decimal lies below 2^96.
    if (x >= 79228162514264337593543950336.0) return strong_ordering::greater;
    return cmp_scaled(static_cast<u128>(x), s, m);
  }
  std::uint64_t digits;
  int exp;
  shortest_digits(x, digits, exp);
  // For 0.1 against 0.10, exp is −1 and s is 2, so 1 · 10 meets 10 and they are equal. A negative
  // e scales the mantissa instead, since dividing the digits could lose some.
  const int e = exp + s;  // digits · 10^e against m
  return e >= 0 ? cmp_scaled(digits, e, m) : reverse(cmp_scaled(m, -e, digits));
}

strong_ordering cmp_float_decimal(double f, const Decimal& d) {
  if (!std::isfinite(f)) return std::signbit(f) ? strong_ordering::less : strong_ordering::greater;
  const int ds = d.is_zero() ? 0 : d.is_sign_negative() ? -1 : 1;
  const int fs = f == 0 ? 0 : f < 0 ? -1 : 1;
  // Signs settle it unless both are non-zero and alike; zeros of either sign meet here as equal,
  // which keeps zero out of cmp_magnitude.
  if (fs != ds || fs == 0) return fs <=> ds;
  const strong_ordering mag = cmp_magnitude(std::fabs(f), d);
  return fs < 0 ? reverse(mag) : mag;
}

Decimal to_decimal(const Number& n) {
  switch (n.v.index()) {
    case 0:
      return Decimal::from_i64(n.as_int());
    case 1:
      return Decimal::from_f64(n.as_float()).value_or(Decimal());
    default:
      return n.as_decimal();
  }
}

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Folds only a, so b must be given in lower case.
bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// The standard decimal float syntax; no blanks, no hexadecimal.
bool float_syntax(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::string_view rest = t.substr(i);
  if (equals_nocase(rest, "inf") || equals_nocase(rest, "infinity") || equals_nocase(rest, "nan")) return true;
  std::size_t digits = 0;
  while (i < t.size() && ascii_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && ascii_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < t.size() && ascii_digit(t[i])) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == t.size();
}

locale_t c_locale() {
  // Made once and kept, so that strtod_l reads a point as the decimal mark whatever locale the
  // process has set.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

double Number::to_float() const {
  switch (v.index()) {
    case 0:
      return static_cast<double>(as_int());
    case 1:
      return as_float();
    default:
      return as_decimal().to_f64();
  }
}

std::int64_t Number::float_order_key(double f) {
  // Without this −0 would get the key −1 and sort below +0.
  if (f == 0) return 0;
  const auto bits = std::bit_cast<std::int64_t>(f);
  // For a negative float the shifts yield 63 ones, and the xor flips all bits but the sign, so a
  // larger magnitude gets a smaller key; a positive float keeps its bits.
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

strong_ordering Number::cmp(const Number& a, const Number& b) {
  // Left index times three plus right index: a float against a decimal is 1 · 3 + 2 = 5.
  switch (a.v.index() * 3 + b.v.index()) {
    case 0:
      return a.as_int() <=> b.as_int();
    case 1:
      return cmp_int_float(a.as_int(), b.as_float());
    case 2:
      return Decimal::cmp(Decimal::from_i64(a.as_int()), b.as_decimal()) <=> 0;
    case 3:
      return reverse(cmp_int_float(b.as_int(), a.as_float()));
    case 4:
      return cmp_float(a.as_float(), b.as_float());
    case 5:
      return cmp_float_decimal(a.as_float(), b.as_decimal());
    case 6:
      return Decimal::cmp(a.as_decimal(), Decimal::from_i64(b.as_int())) <=> 0;
    case 7:
      return reverse(cmp_float_decimal(b.as_float(), a.as_decimal()));
    default:
      return Decimal::cmp(a.as_decimal(), b.as_decimal()) <=> 0;
  }
}

Number Number::div(const Number& a, const Number& b) {
  if (a.is_int() && b.is_int()) {
    const std::int64_t x = a.as_int(), y = b.as_int();
    // Both cases are undefined in integer division: INT64_MIN / −1 would be 2^63. As floats they
    // give an infinity, a NaN or 2^63.
    if (y == 0 || (x == INT64_MIN && y == -1)) return Number(static_cast<double>(x) / static_cast<double>(y));
    return Number(x / y);
  }
  if (!a.is_decimal() && !b.is_decimal()) return Number(a.to_float() / b.to_float());
  // The qualified name picks the helper above, since inside the class to_decimal means the static
  // member that takes a Value.
  if (auto q = sql::to_decimal(a).div(sql::to_decimal(b))) return Number(*q);
  return Number(std::nan(""));
}

std::optional<Number> Number::from_text(std::string_view text) {
  if (text.empty()) return std::nullopt;
  {
    std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    bool all_digits = i < text.size();
    for (std::size_t j = i; j < text.size(); ++j) all_digits = all_digits && ascii_digit(text[j]);
    if (all_digits) {
      const bool neg = text[0] == '-';
      // Accumulate negatively so the least integer fits.
      std::int64_t acc = 0;
      bool fits = true;
      for (std::size_t j = i; j < text.size() && fits; ++j) {
        const int d = text[j] - '0';
        // Tests before multiplying. With acc at −922337203685477580, a digit 8 gives the bound
        // −922337203685477580 and fits, reaching INT64_MIN; a 9 gives −922337203685477579 and does
        // not.
        if (acc < (INT64_MIN + d) / 10) fits = false;
        else acc = acc * 10 - d;
      }
      // Without a minus the result is negated, and INT64_MIN has no positive counterpart;
      // 9223372036854775808 goes on to become a float.
      if (fits && !neg && acc == INT64_MIN) fits = false;
      if (fits) return Number(neg ? acc : -acc);
    }
  }
  if (!float_syntax(text)) return std::nullopt;
  // The view may lack the terminating zero that strtod_l needs.
  const std::string owned(text);
  return Number(strtod_l(owned.c_str(), nullptr, c_locale()));
}

Result<Number> Number::fixed(std::int64_t places) const {
  if (places <= 0)
    return fail(err::InvalidArguments("math::fixed", "The second argument must be an integer greater than 0."));
  switch (v.index()) {
    case 0:
      return *this;
    case 1: {
      const double f = as_float();
      if (!std::isfinite(f)) return *this;
      // Beyond 1100 places every double is exact; more digits change nothing.
      const int p = static_cast<int>(std::min<std::int64_t>(places, 1100));
      // The first call only measures; n leaves out the terminator, hence the extra byte.
      const int n = std::snprintf(nullptr, 0, "%.*f", p, f);
      std::vector<char> buf(static_cast<std::size_t>(n) + 1);
      std::snprintf(buf.data(), buf.size(), "%.*f", p, f);
      if (auto r = from_text(std::string_view(buf.data(), static_cast<std::size_t>(n)))) {
        if (r->is_float()) return *r;
        return Number(r->to_float());
      }
      return *this;
    }
    default: {
      const Decimal& d = as_decimal();
      // No padding: 1.5 to three places stays 1.5. Past this line places is below the scale, so
      // narrowing it loses nothing.
      if (static_cast<std::uint64_t>(places) >= d.scale()) return *this;
      return Number(d.round_dp(static_cast<std::uint32_t>(places)));
    }
  }
}

std::optional<std::uint64_t> Number::as_usize() const {
  switch (v.index()) {
    case 0:
      return static_cast<std::uint64_t>(as_int());
    case 1: {
      const double f = as_float();
      if (std::isnan(f) || f < 0) return std::nullopt;
      // 2^64 and above must be caught before the cast, which would be undefined.
      if (f >= 18446744073709551616.0) return UINT64_MAX;
      return static_cast<std::uint64_t>(f);
    }
    default: {
      const Decimal& d = as_decimal();
      if (d.is_negative()) return std::nullopt;
      const i128 t = d.trunc_to_i128();
      if (t > static_cast<i128>(UINT64_MAX)) return std::nullopt;
      return static_cast<std::uint64_t>(t);
    }
  }
}

void Number::hash(base::hash::Sink& s) const {
  // Numbers that compare Equal share their nearest float: a float equals an
  // integer or a decimal only when that is the float's exact value or its
  // shortest text, and both read back as the float itself.
  const double f = to_float();
  // Distinct integers may share a form, as 2^53 and 2^53 + 1 do; that costs a collision, not a
  // wrong equality. Zero is fixed to +0 because −0 has other bits.
  s.f64_bits(f == 0 ? 0.0 : f);
}

void Number::fmt(std::string& out) const {
  switch (v.index()) {
    case 0:
      out += std::to_string(as_int());
      return;
    case 1: {
      const double f = as_float();
      append_float_text(out, f);
      if (std::isfinite(f)) out += 'f';
      return;
    }
    default:
      as_decimal().append_to(out);
      out += "dec";
      return;
  }
}

std::string Number::to_string() const {
  std::string out;
  fmt(out);
  return out;
}

void Number::debug(base::DebugOut& o) const {
  static constexpr std::string_view kNames[] = {"Int", "Float", "Decimal"};
  base::DebugTuple t(o, kNames[v.index()]);
  t.item([&] {
    switch (v.index()) {
      case 0:
        o.i64(as_int());
        break;
      case 1:
        o.f64(as_float());
        break;
      default:
        as_decimal().debug(o);
        break;
    }
  });
  t.finish();
}

}  // namespace engine::sql
