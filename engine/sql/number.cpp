#include "engine/sql/number.h"

#include <bit>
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

namespace engine::sql {

namespace {

using base::decimal::i128;
using std::strong_ordering;

constexpr double kTwo127 = 170141183460469231731687303715884105728.0;

// trunc(f) as a 128-bit integer, saturating; f finite.
i128 trunc_i128(double f) {
  const double t = std::trunc(f);
  if (t >= kTwo127) return static_cast<i128>((static_cast<unsigned __int128>(1) << 127) - 1);
  if (t <= -kTwo127) return -static_cast<i128>((static_cast<unsigned __int128>(1) << 127) - 1) - 1;
  return static_cast<i128>(t);
}

strong_ordering cmp_float(double a, double b) {
  if (a == 0 && b == 0) return strong_ordering::equal;
  auto key = [](double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  };
  return key(a) <=> key(b);
}

// Rule A: integer against float, exactly.
strong_ordering cmp_int_float(std::int64_t i, double f) {
  if (!std::isfinite(f)) return std::signbit(f) ? strong_ordering::greater : strong_ordering::less;
  const i128 t = trunc_i128(f);
  if (auto r = static_cast<i128>(i) <=> t; r != 0) return r;
  const double g = f - std::trunc(f);
  if (g == 0) return strong_ordering::equal;
  return g > 0 ? strong_ordering::less : strong_ordering::greater;
}

// A float against a decimal: equal when the decimal's nearest float is the
// float (so 0.1 equals 0.1dec), otherwise in the order of their exact values,
// which rounding to the nearest float preserves because it is monotonic.
strong_ordering cmp_float_decimal(double f, const Decimal& d) { return cmp_float(f, d.to_f64()); }

strong_ordering reverse(strong_ordering r) { return 0 <=> r; }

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

double to_f64(const Number& n) {
  switch (n.v.index()) {
    case 0:
      return static_cast<double>(n.as_int());
    case 1:
      return n.as_float();
    default:
      return n.as_decimal().to_f64();
  }
}

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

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
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

strong_ordering Number::cmp(const Number& a, const Number& b) {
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
    if (y == 0 || (x == INT64_MIN && y == -1)) return Number(static_cast<double>(x) / static_cast<double>(y));
    return Number(x / y);
  }
  if (!a.is_decimal() && !b.is_decimal()) return Number(to_f64(a) / to_f64(b));
  if (auto q = to_decimal(a).div(to_decimal(b))) return Number(*q);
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
        if (acc < (INT64_MIN + d) / 10) fits = false;
        else acc = acc * 10 - d;
      }
      if (fits && !neg && acc == INT64_MIN) fits = false;
      if (fits) return Number(neg ? acc : -acc);
    }
  }
  if (!float_syntax(text)) return std::nullopt;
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
      const int n = std::snprintf(nullptr, 0, "%.*f", p, f);
      std::vector<char> buf(static_cast<std::size_t>(n) + 1);
      std::snprintf(buf.data(), buf.size(), "%.*f", p, f);
      if (auto r = from_text(std::string_view(buf.data(), static_cast<std::size_t>(n)))) {
        if (r->is_float()) return *r;
        return Number(static_cast<double>(r->as_int()));
      }
      return *this;
    }
    default: {
      const Decimal& d = as_decimal();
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
  // Numbers that compare Equal share their nearest float: an integer equals
  // only the values it converts exactly from, and a float equals a decimal
  // exactly when the decimal rounds to it.
  const double f = to_f64(*this);
  s.f64_bits(f == 0 ? 0.0 : f);
}

void Number::fmt(std::string& out) const {
  switch (v.index()) {
    case 0:
      out += std::to_string(as_int());
      return;
    case 1: {
      const double f = as_float();
      base::append_f64(out, f);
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
