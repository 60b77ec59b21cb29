#include "base/decimal/decimal.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "base/debug_text.h"

// Early return of nothing from a function that returns an optional.
#define TRY_OPT(expr)                         \
  ({                                          \
    auto try_opt_ = (expr);                   \
    if (!try_opt_) return std::nullopt;       \
    *try_opt_;                                \
  })

namespace base::decimal {

struct DecimalOps {
  static Decimal make(u128 m, std::uint32_t scale, bool negative) {
    return Decimal(static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(m >> 32),
                   static_cast<std::uint32_t>(m >> 64), (scale << 16) | (negative ? Decimal::kSignBit : 0));
  }
};

namespace {

constexpr std::uint64_t kPow10[20] = {1ull,
                                      10ull,
                                      100ull,
                                      1000ull,
                                      10000ull,
                                      100000ull,
                                      1000000ull,
                                      10000000ull,
                                      100000000ull,
                                      1000000000ull,
                                      10000000000ull,
                                      100000000000ull,
                                      1000000000000ull,
                                      10000000000000ull,
                                      100000000000000ull,
                                      1000000000000000ull,
                                      10000000000000000ull,
                                      100000000000000000ull,
                                      1000000000000000000ull,
                                      10000000000000000000ull};

// 10^k for k ≤ 38.
u128 pow10_128(std::uint32_t k) {
  u128 r = 1;
  while (k >= 19) {
    r *= kPow10[19];
    k -= 19;
  }
  return r * kPow10[k];
}

int bit_length128(u128 v) {
  auto hi = static_cast<std::uint64_t>(v >> 64);
  if (hi != 0) return 128 - std::countl_zero(hi);
  return 64 - std::countl_zero(static_cast<std::uint64_t>(v));
}

// Fixed-width unsigned integer, little-endian 64-bit limbs; operations report
// overflow instead of wrapping.
template <int L>
struct WideT {
  static constexpr int kLimbs = L;
  std::array<std::uint64_t, kLimbs> w{};

  WideT() = default;
  explicit WideT(u128 v) {
    w[0] = static_cast<std::uint64_t>(v);
    w[1] = static_cast<std::uint64_t>(v >> 64);
  }

  bool is_zero() const {
    for (auto x : w)
      if (x) return false;
    return true;
  }
  bool fits_u128() const {
    for (int i = 2; i < kLimbs; ++i)
      if (w[i]) return false;
    return true;
  }
  u128 low128() const { return (u128{w[1]} << 64) | w[0]; }
  bool fits_mantissa() const { return fits_u128() && low128() <= kMaxMantissa; }

  int bit_length() const {
    for (int i = kLimbs - 1; i >= 0; --i)
      if (w[i]) return i * 64 + 64 - std::countl_zero(w[i]);
    return 0;
  }
  bool bit(int i) const { return (w[i / 64] >> (i % 64)) & 1; }
  void set_bit(int i) { w[i / 64] |= std::uint64_t{1} << (i % 64); }

  bool mul_small(std::uint64_t m) {
    std::uint64_t carry = 0;
    for (auto& x : w) {
      u128 p = u128{x} * m + carry;
      x = static_cast<std::uint64_t>(p);
      carry = static_cast<std::uint64_t>(p >> 64);
    }
    return carry == 0;
  }
  bool mul_pow10(std::uint32_t k) {
    while (k >= 19) {
      if (!mul_small(kPow10[19])) return false;
      k -= 19;
    }
    return mul_small(kPow10[k]);
  }
  bool add_small(std::uint64_t a) {
    for (auto& x : w) {
      x += a;
      if (x >= a) return true;
      a = 1;
    }
    return false;
  }
  // In place; returns the remainder.
  std::uint64_t divmod_small(std::uint64_t d) {
    u128 r = 0;
    int top = kLimbs - 1;
    while (top > 0 && w[top] == 0) --top;
    for (int i = top; i >= 0; --i) {
      u128 cur = (r << 64) | w[i];
      w[i] = static_cast<std::uint64_t>(cur / d);
      r = cur % d;
    }
    return static_cast<std::uint64_t>(r);
  }
  bool add(const WideT& b) {
    std::uint64_t carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
      u128 s = u128{w[i]} + b.w[i] + carry;
      w[i] = static_cast<std::uint64_t>(s);
      carry = static_cast<std::uint64_t>(s >> 64);
    }
    return carry == 0;
  }
  // Requires *this >= b.
  void sub(const WideT& b) {
    std::uint64_t borrow = 0;
    for (int i = 0; i < kLimbs; ++i) {
      std::uint64_t x = w[i], y = b.w[i];
      std::uint64_t d = x - y - borrow;
      borrow = (x < y || (x == y && borrow)) ? 1 : 0;
      w[i] = d;
    }
  }
  void shl1() {
    for (int i = kLimbs - 1; i > 0; --i) w[i] = (w[i] << 1) | (w[i - 1] >> 63);
    w[0] <<= 1;
  }
  bool shl(int n) {
    if (n <= 0) return true;
    if (bit_length() + n > kLimbs * 64) return false;
    int limbs = n / 64, bits = n % 64;
    for (int i = kLimbs - 1; i >= 0; --i) {
      std::uint64_t v = i - limbs >= 0 ? w[i - limbs] << bits : 0;
      if (bits && i - limbs - 1 >= 0) v |= w[i - limbs - 1] >> (64 - bits);
      w[i] = v;
    }
    return true;
  }
  // Truncating; reports whether any 1 bit was shifted out.
  bool shr(int n) {
    bool lost = false;
    if (n >= kLimbs * 64) {
      lost = !is_zero();
      w = {};
      return lost;
    }
    int limbs = n / 64, bits = n % 64;
    for (int i = 0; i < limbs; ++i) lost |= w[i] != 0;
    if (bits) lost |= (w[limbs] & ((std::uint64_t{1} << bits) - 1)) != 0;
    for (int i = 0; i < kLimbs; ++i) {
      std::uint64_t v = i + limbs < kLimbs ? w[i + limbs] >> bits : 0;
      if (bits && i + limbs + 1 < kLimbs) v |= w[i + limbs + 1] << (64 - bits);
      w[i] = v;
    }
    return lost;
  }
  static int cmp(const WideT& a, const WideT& b) {
    for (int i = kLimbs - 1; i >= 0; --i)
      if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
  }
};

// 384 bits: room for a mantissa rescaled by 10^57 (div) or the product of two
// rescaled mantissas.
using Wide = WideT<6>;

Wide mul128(u128 a, u128 b) {
  std::uint64_t a0 = static_cast<std::uint64_t>(a), a1 = static_cast<std::uint64_t>(a >> 64);
  std::uint64_t b0 = static_cast<std::uint64_t>(b), b1 = static_cast<std::uint64_t>(b >> 64);
  Wide r;
  auto add_at = [&r](int i, u128 v) {
    for (; i < Wide::kLimbs && v; ++i) {
      u128 s = u128{r.w[i]} + static_cast<std::uint64_t>(v);
      r.w[i] = static_cast<std::uint64_t>(s);
      v = (v >> 64) + (s >> 64);
    }
  };
  add_at(0, u128{a0} * b0);
  add_at(1, u128{a0} * b1);
  add_at(1, u128{a1} * b0);
  add_at(2, u128{a1} * b1);
  return r;
}

// Shift-and-subtract long division; d must not be zero.
template <int L>
void divmod(const WideT<L>& n, const WideT<L>& d, WideT<L>& q, WideT<L>& r) {
  q = WideT<L>();
  r = WideT<L>();
  for (int i = n.bit_length() - 1; i >= 0; --i) {
    r.shl1();
    if (n.bit(i)) r.w[0] |= 1;
    if (WideT<L>::cmp(r, d) >= 0) {
      r.sub(d);
      q.set_bit(i);
    }
  }
}

// The same for a divisor below 2^127, whose remainder stays in 128 bits.
u128 divmod_u128(const Wide& n, u128 d, Wide& q) {
  if (d <= UINT64_MAX) {
    q = n;
    return q.divmod_small(static_cast<std::uint64_t>(d));
  }
  q = Wide();
  u128 r = 0;
  for (int i = n.bit_length() - 1; i >= 0; --i) {
    r = (r << 1) | static_cast<u128>(n.bit(i));
    if (r >= d) {
      r -= d;
      q.set_bit(i);
    }
  }
  return r;
}

Wide rescaled(u128 m, std::uint32_t k) {
  Wide w(m);
  w.mul_pow10(k);  // callers keep k ≤ 28: at most 96 + 94 bits
  return w;
}

// Divides by 10^k rounding half to even; `sticky` says the exact value lies
// above n. Returns the quotient.
Wide round_div_pow10(Wide n, std::uint32_t k, bool sticky) {
  if (k == 0) return n;
  std::uint32_t rest = k - 1;
  while (rest > 0 && !n.is_zero()) {
    std::uint32_t step = rest < 19 ? rest : 19;
    sticky |= n.divmod_small(kPow10[step]) != 0;
    rest -= step;
  }
  std::uint64_t last = n.divmod_small(10);
  bool up = last > 5 || (last == 5 && (sticky || (n.w[0] & 1)));
  if (up) n.add_small(1);
  return n;
}

// The value n × 10^−scale (a little more when `sticky`) rounded half to even
// into a mantissa of at most 96 bits and a scale of at most 28, giving up as
// few fractional digits as possible. Nothing when even the integer part does
// not fit. A set `sticky` needs at least one digit to be given up.
std::optional<Decimal> fit(const Wide& n, std::uint32_t scale, bool negative, bool sticky) {
  if (!sticky && scale <= kMaxScale && n.fits_mantissa()) return DecimalOps::make(n.low128(), scale, negative);
  std::uint32_t k = scale > kMaxScale ? scale - kMaxScale : 0;
  // n ≥ 10^d for d ≤ (bits − 1) log10 2, and a quotient below 2^96 < 10^29
  // needs k ≥ d − 28; 0.30102 keeps d from ever overshooting.
  int bits = n.bit_length();
  if (bits > 0) {
    long long d = (static_cast<long long>(bits - 1) * 30102) / 100000;
    if (d - 28 > static_cast<long long>(k)) k = static_cast<std::uint32_t>(d - 28);
  }
  if (k == 0 && sticky) k = 1;
  for (; k <= scale; ++k) {
    Wide q = round_div_pow10(n, k, sticky);
    if (q.fits_mantissa()) return DecimalOps::make(q.low128(), scale - k, negative);
  }
  return std::nullopt;
}

Decimal make(u128 m, std::uint32_t scale, bool negative) { return DecimalOps::make(m, scale, negative); }

Result<Decimal> parse_fail(const char* what) { return fail(std::string("Invalid decimal: ") + what); }

// Digits read so far: value = n × 10^exp10, plus a little when `sticky`.
// Only the first 60 significant digits are kept, enough to round any result
// to 29 digits correctly.
struct DigitReader {
  Wide n;
  int kept = 0;
  long long exp10 = 0;
  bool sticky = false;
  bool any = false;

  void digit(int d, bool fractional) {
    any = true;
    if (kept < 60) {
      n.mul_small(10);
      n.add_small(static_cast<std::uint64_t>(d));
      if (!n.is_zero()) ++kept;
      if (fractional) --exp10;
    } else {
      sticky |= d != 0;
      if (!fractional) ++exp10;
    }
  }
};

// Reads the plain form into `r`; nullptr on success, else the reason.
const char* read_plain(std::string_view text, DigitReader& r, bool& negative) {
  if (text.empty()) return "empty";
  std::size_t i = 0;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      r.digit(c - '0', point);
    } else if (c == '_' && !point && r.any) {
      // A digit separator, allowed only after a digit of the integer part.
    } else if (c == '.') {
      if (point) return "two decimal points";
      point = true;
    } else {
      return "unknown character";
    }
  }
  if (!r.any) return "no digits";
  return nullptr;
}

Result<Decimal> finish(DigitReader& r, bool negative) {
  if (r.n.is_zero()) {
    // Zero keeps the scale it was written with, up to 28.
    long long scale = r.exp10 < 0 ? -r.exp10 : 0;
    return make(0, static_cast<std::uint32_t>(scale > kMaxScale ? kMaxScale : scale), negative);
  }
  if (r.exp10 > 0) {
    // 60 digits already exceed 2^96, so any shift left beyond 40 overflows.
    if (r.exp10 > 40 || !r.n.mul_pow10(static_cast<std::uint32_t>(r.exp10)))
      return parse_fail("overflow from too many digits");
    r.exp10 = 0;
  }
  // A scale far beyond 28 rounds to zero whatever the digits; clamp to keep
  // the division loop short.
  long long scale = -r.exp10;
  if (scale > 1000) {
    scale = 1000;
    r.sticky = true;
  }
  auto d = fit(r.n, static_cast<std::uint32_t>(scale), negative, r.sticky);
  if (!d) return parse_fail("overflow from too many digits");
  return *d;
}

}  // namespace

Decimal Decimal::from_i64(std::int64_t v) {
  u128 m = v < 0 ? u128{0} - static_cast<u128>(static_cast<i128>(v)) : static_cast<u128>(v);
  return make(m, 0, v < 0);
}

Decimal Decimal::from_u64(std::uint64_t v) { return make(v, 0, false); }

std::optional<Decimal> Decimal::from_parts(u128 mantissa, std::uint32_t scale, bool negative) {
  if (mantissa > kMaxMantissa || scale > kMaxScale) return std::nullopt;
  return make(mantissa, scale, negative);
}

std::optional<Decimal> Decimal::from_f64(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  bool negative = bits >> 63;
  int bexp = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t frac = bits & ((std::uint64_t{1} << 52) - 1);
  std::uint64_t fm = bexp == 0 ? frac : frac | (std::uint64_t{1} << 52);
  int e = bexp == 0 ? -1074 : bexp - 1075;
  if (fm == 0) return make(0, 0, negative);
  if (e >= 0) {
    if (e + bit_length128(fm) > 96) return std::nullopt;
    return make(u128{fm} << e, 0, negative);
  }
  // The exact value cut after 29 fractional digits: rounding half up to 28
  // depends on the 29th digit alone, so the digit-by-digit carry below does
  // both that rounding and the shortening.
  Wide n(fm);
  n.mul_pow10(29);
  n.shr(-e);
  std::uint32_t scale = 29;
  while (!n.fits_u128()) {
    if (n.divmod_small(10) >= 5) n.add_small(1);
    --scale;
  }
  u128 m = n.low128();
  while (scale > kMaxScale || (scale > 0 && m >= (u128{1} << 52))) {
    bool up = m % 10 >= 5;
    m = m / 10 + up;
    --scale;
  }
  while (scale > 0 && m != 0 && m % 10 == 0) {
    m /= 10;
    --scale;
  }
  if (m == 0) scale = 0;
  return make(m, scale, negative);
}

double Decimal::to_f64() const {
  u128 m = mantissa();
  std::uint32_t s = scale();
  double r;
  if (m == 0) {
    r = 0.0;
  } else if (s == 0) {
    r = static_cast<double>(m);  // rounds to nearest, ties to even
  } else if (m < (u128{1} << 53) && s <= 22) {
    // Both operands are exact doubles, so one IEEE division rounds correctly.
    r = static_cast<double>(static_cast<std::uint64_t>(m)) / static_cast<double>(pow10_128(s));
  } else {
    // q = ⌊m · 2^p / 10^s⌋ with about 120 bits, its lowest bit forced on when
    // the division is inexact so that the conversion rounds once, correctly.
    u128 d = pow10_128(s);
    int p = 120 - (bit_length128(m) - bit_length128(d));
    Wide n(m);
    n.shl(p);
    Wide q;
    u128 rem = divmod_u128(n, d, q);
    u128 qq = q.low128();
    if (rem != 0) qq |= 1;
    r = std::ldexp(static_cast<double>(qq), -p);
  }
  return is_sign_negative() ? -r : r;
}

std::optional<std::int64_t> Decimal::to_i64() const {
  if (!is_integer()) return std::nullopt;
  return trunc_to_i64();
}

std::optional<std::int64_t> Decimal::trunc_to_i64() const {
  u128 t = mantissa() / pow10_128(scale());
  if (is_sign_negative()) {
    if (t > (u128{1} << 63)) return std::nullopt;
    return static_cast<std::int64_t>(-static_cast<i128>(t));
  }
  if (t > static_cast<u128>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

i128 Decimal::trunc_to_i128() const {
  auto t = static_cast<i128>(mantissa() / pow10_128(scale()));
  return is_sign_negative() ? -t : t;
}

Result<Decimal> Decimal::parse(std::string_view text) {
  DigitReader r;
  bool negative = false;
  if (const char* err = read_plain(text, r, negative)) return parse_fail(err);
  return finish(r, negative);
}

Result<Decimal> Decimal::parse_scientific(std::string_view text) {
  if (text.empty()) return parse_fail("empty");
  std::size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return parse_fail("no exponent");
  DigitReader r;
  bool negative = false;
  if (const char* err = read_plain(text.substr(0, e), r, negative)) return parse_fail(err);
  std::string_view ex = text.substr(e + 1);
  bool exp_negative = false;
  if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) {
    exp_negative = ex[0] == '-';
    ex.remove_prefix(1);
  }
  if (ex.empty()) return parse_fail("invalid exponent");
  long long value = 0;
  for (char c : ex) {
    if (c < '0' || c > '9') return parse_fail("invalid exponent");
    // Saturate: beyond a million the result is zero or an overflow anyway.
    if (value < 1000000) value = value * 10 + (c - '0');
  }
  r.exp10 += exp_negative ? -value : value;
  return finish(r, negative);
}

Result<Decimal> Decimal::parse_any(std::string_view text) {
  auto plain = parse(text);
  if (plain) return plain;
  if (text.find_first_of("eE") == std::string_view::npos) return plain;
  return parse_scientific(text);
}

void Decimal::append_to(std::string& out) const {
  char buf[40];
  int len = 0;
  u128 m = mantissa();
  do {
    buf[len++] = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  } while (m != 0);
  int s = static_cast<int>(scale());
  while (len <= s) buf[len++] = '0';
  if (is_sign_negative()) out.push_back('-');
  for (int i = len - 1; i >= 0; --i) {
    out.push_back(buf[i]);
    if (i == s && s > 0) out.push_back('.');
  }
}

std::string Decimal::to_string() const {
  std::string s;
  append_to(s);
  return s;
}

void Decimal::debug(base::DebugOut& o) const { o.write(to_string()); }

bool Decimal::is_integer() const { return mantissa() % pow10_128(scale()) == 0; }

int Decimal::cmp(const Decimal& a, const Decimal& b) {
  bool an = a.is_negative(), bn = b.is_negative();
  if (an != bn) return an ? -1 : 1;
  int mag;
  std::uint32_t sa = a.scale(), sb = b.scale();
  if (sa == sb) {
    u128 x = a.mantissa(), y = b.mantissa();
    mag = x < y ? -1 : x > y ? 1 : 0;
  } else if (sa < sb) {
    mag = Wide::cmp(rescaled(a.mantissa(), sb - sa), Wide(b.mantissa()));
  } else {
    mag = Wide::cmp(Wide(a.mantissa()), rescaled(b.mantissa(), sa - sb));
  }
  return an ? -mag : mag;
}

Decimal Decimal::normalize() const {
  u128 m = mantissa();
  if (m == 0) return Decimal();
  std::uint32_t s = scale();
  while (s > 0 && m % 10 == 0) {
    m /= 10;
    --s;
  }
  return make(m, s, is_sign_negative());
}

std::array<std::uint32_t, 4> Decimal::hash_words() const {
  Decimal n = normalize();
  return {n.lo_, n.mid_, n.hi_, n.flags_};
}

Decimal Decimal::neg() const {
  Decimal r = *this;
  r.flags_ ^= kSignBit;
  return r;
}

Decimal Decimal::abs() const {
  Decimal r = *this;
  r.flags_ &= ~kSignBit;
  return r;
}

Decimal Decimal::trunc() const { return make(mantissa() / pow10_128(scale()), 0, is_sign_negative()); }

Decimal Decimal::fract() const { return make(mantissa() % pow10_128(scale()), scale(), is_sign_negative()); }

Decimal Decimal::floor() const {
  u128 p = pow10_128(scale());
  u128 t = mantissa() / p;
  // t + 1 ≤ 2^96 / 10 + 1 when there is a fraction, so this never overflows.
  if (is_sign_negative() && mantissa() % p != 0) ++t;
  return make(t, 0, is_sign_negative());
}

Decimal Decimal::ceil() const {
  u128 p = pow10_128(scale());
  u128 t = mantissa() / p;
  if (!is_sign_negative() && mantissa() % p != 0) ++t;
  return make(t, 0, is_sign_negative());
}

Decimal Decimal::round_dp(std::uint32_t places) const {
  std::uint32_t s = scale();
  if (s <= places) return *this;
  Wide q = round_div_pow10(Wide(mantissa()), s - places, false);
  u128 m = q.low128();
  return make(m, places, m != 0 && is_sign_negative());
}

std::optional<Decimal> Decimal::add(const Decimal& b) const {
  std::uint32_t sa = scale(), sb = b.scale();
  std::uint32_t s = sa > sb ? sa : sb;
  Wide x = rescaled(mantissa(), s - sa), y = rescaled(b.mantissa(), s - sb);
  bool xn = is_sign_negative(), yn = b.is_sign_negative();
  if (xn == yn) {
    x.add(y);  // at most 191 bits
    return fit(x, s, xn, false);
  }
  int c = Wide::cmp(x, y);
  if (c == 0) return make(0, s, false);
  if (c > 0) {
    x.sub(y);
    return fit(x, s, xn, false);
  }
  y.sub(x);
  return fit(y, s, yn, false);
}

std::optional<Decimal> Decimal::sub(const Decimal& b) const { return add(b.neg()); }

std::optional<Decimal> Decimal::mul(const Decimal& b) const {
  return fit(mul128(mantissa(), b.mantissa()), scale() + b.scale(), is_sign_negative() != b.is_sign_negative(),
             false);
}

std::optional<Decimal> Decimal::div(const Decimal& b) const {
  if (b.is_zero()) return std::nullopt;
  bool negative = is_sign_negative() != b.is_sign_negative();
  std::uint32_t sa = scale(), sb = b.scale();
  // The quotient at scale 29, one digit more than can be kept, so that the
  // remainder only has to say whether anything is left.
  constexpr std::uint32_t kWork = kMaxScale + 1;
  Wide n = rescaled(mantissa(), 0);
  n.mul_pow10(kWork - sa + sb);  // at most 96 + 57 × log2(10) < 286 bits
  Wide q;
  u128 r = divmod_u128(n, b.mantissa(), q);
  std::uint32_t s = kWork;
  if (r == 0) {
    std::uint32_t ideal = sa > sb ? sa - sb : 0;
    while (s > ideal) {
      Wide t = q;
      if (t.divmod_small(10) != 0) break;
      q = t;
      --s;
    }
    return fit(q, s, negative, false);
  }
  return fit(q, s, negative, true);
}

std::optional<Decimal> Decimal::rem(const Decimal& b) const {
  if (b.is_zero()) return std::nullopt;
  std::uint32_t sa = scale(), sb = b.scale();
  std::uint32_t s = sa > sb ? sa : sb;
  Wide q, r;
  divmod(rescaled(mantissa(), s - sa), rescaled(b.mantissa(), s - sb), q, r);
  // |r| < |b| and |r| ≤ |a|, and one of them is held at scale s: r fits.
  return make(r.low128(), s, is_sign_negative());
}

namespace {

// Squaring, each product rounded to fit; an overflowing square means the
// power overflows too, since it is only taken while bits remain.
std::optional<Decimal> pow_u64(Decimal base, std::uint64_t n) {
  Decimal acc = Decimal::from_u64(1);
  while (n) {
    if (n & 1) acc = TRY_OPT(acc.mul(base));
    n >>= 1;
    if (n) base = TRY_OPT(base.mul(base));
  }
  return acc;
}

}  // namespace

std::optional<Decimal> Decimal::powi(std::int64_t exp) const {
  if (exp >= 0) return pow_u64(*this, static_cast<std::uint64_t>(exp));
  // −exp computed unsigned so that the least 64-bit integer works too.
  Decimal p = TRY_OPT(pow_u64(*this, static_cast<std::uint64_t>(-(exp + 1)) + 1));
  return from_u64(1).div(p);
}

namespace {

// Full product; false when it does not fit.
template <int L>
bool mul_full(const WideT<L>& a, const WideT<L>& b, WideT<L>& out) {
  out = WideT<L>();
  for (int i = 0; i < L; ++i) {
    if (!a.w[i]) continue;
    std::uint64_t carry = 0;
    for (int j = 0; i + j < L; ++j) {
      u128 p = u128{a.w[i]} * b.w[j] + out.w[i + j] + carry;
      out.w[i + j] = static_cast<std::uint64_t>(p);
      carry = static_cast<std::uint64_t>(p >> 64);
    }
    if (carry) return false;
    for (int j = L - i; j < L; ++j)
      if (b.w[j]) return false;
  }
  return true;
}

// Signed fixed point with 80 fractional digits for the logarithm and the
// exponential: far more than the 29 digits a result keeps, so rounding the
// approximation gives the correctly rounded value except in cases closer to a
// tie than 10^−45 relative. Magnitudes stay below 10^200 for the inputs that
// reach these functions, well inside 1024 bits.
using Big = WideT<16>;
constexpr std::uint32_t kFxDigits = 80;

struct Fx {
  Big m;
  bool neg = false;
};

void div_pow10(Big& m, std::uint32_t k) {
  while (k >= 19) {
    m.divmod_small(kPow10[19]);
    k -= 19;
  }
  m.divmod_small(kPow10[k]);
}

const Big& fx_one() {
  static const Big one = [] {
    Big b(1);
    b.mul_pow10(kFxDigits);
    return b;
  }();
  return one;
}

Fx fx_add(Fx a, const Fx& b) {
  if (a.neg == b.neg) {
    a.m.add(b.m);
    return a;
  }
  if (Big::cmp(a.m, b.m) >= 0) {
    a.m.sub(b.m);
    return a;
  }
  Fx r = b;
  r.m.sub(a.m);
  return r;
}

Fx fx_mul(const Fx& a, const Fx& b) {
  Fx r;
  mul_full(a.m, b.m, r.m);
  div_pow10(r.m, kFxDigits);
  r.neg = a.neg != b.neg;
  return r;
}

Fx fx_div(const Fx& a, const Fx& b) {
  Big n = a.m;
  n.mul_pow10(kFxDigits);
  Fx r;
  Big rem;
  divmod(n, b.m, r.m, rem);
  r.neg = a.neg != b.neg;
  return r;
}

Fx fx_div_small(Fx a, std::uint64_t d) {
  a.m.divmod_small(d);
  return a;
}

Fx fx_from(const Decimal& d) {
  Fx r{Big(d.mantissa()), d.is_sign_negative()};
  r.m.mul_pow10(kFxDigits - d.scale());
  return r;
}

// 2 atanh(t) = ln((1 + t) / (1 − t)), for 0 ≤ t ≤ 1/3.
Fx fx_two_atanh(const Fx& t) {
  Fx t2 = fx_mul(t, t), term = t, sum = t;
  for (std::uint64_t j = 3;; j += 2) {
    term = fx_mul(term, t2);
    if (term.m.is_zero()) break;
    sum = fx_add(sum, fx_div_small(term, j));
  }
  sum.m.mul_small(2);
  return sum;
}

const Fx& fx_ln2() {
  static const Fx ln2 = fx_two_atanh(fx_div_small(Fx{fx_one()}, 3));
  return ln2;
}

Fx fx_ln2_times(std::int64_t k) {
  Fx r = fx_ln2();
  r.m.mul_small(static_cast<std::uint64_t>(k < 0 ? -k : k));
  r.neg = k < 0;
  return r;
}

// ln x for 10^−28 ≤ x < 2^96: x = 2^k · r with 1 ≤ r < 2, then the atanh series.
Fx fx_ln(Fx x) {
  Big two = fx_one();
  two.mul_small(2);
  std::int64_t k = 0;
  while (Big::cmp(x.m, two) >= 0) {
    x.m.divmod_small(2);
    ++k;
  }
  while (Big::cmp(x.m, fx_one()) < 0) {
    x.m.mul_small(2);
    --k;
  }
  Fx num = x, den = x;
  num.m.sub(fx_one());
  den.m.add(fx_one());
  return fx_add(fx_two_atanh(fx_div(num, den)), fx_ln2_times(k));
}

// e^z for |z| ≤ 68: z = n ln 2 + w with |w| ≤ ln 2 / 2, then the Taylor series.
Fx fx_exp(const Fx& z) {
  Fx q = fx_div(z, fx_ln2());
  Big half = fx_one();
  half.divmod_small(2);
  q.m.add(half);
  div_pow10(q.m, kFxDigits);
  auto n = static_cast<std::int64_t>(q.m.w[0]);
  if (q.neg) n = -n;
  Fx w = fx_add(z, [&] {
    Fx t = fx_ln2_times(n);
    t.neg = !t.neg;
    return t;
  }());
  Fx term{fx_one()}, sum{fx_one()};
  for (std::uint64_t j = 1;; ++j) {
    term = fx_div_small(fx_mul(term, w), j);
    if (term.m.is_zero()) break;
    sum = fx_add(sum, term);
  }
  if (n >= 0)
    sum.m.shl(static_cast<int>(n));
  else
    sum.m.shr(static_cast<int>(-n));
  return sum;
}

}  // namespace

std::optional<Decimal> Decimal::powd(const Decimal& exp) const {
  bool integral = exp.is_integer();
  if (integral) {
    if (auto n = exp.to_i64()) return powi(*n);
  }
  bool negative = false;
  if (is_negative()) {
    // A negative base has a real power only for an integral exponent.
    if (!integral) return std::nullopt;
    negative = exp.trunc().mantissa() % 2 == 1;
  }
  if (is_zero()) {
    if (exp.is_negative()) return std::nullopt;
    return Decimal();
  }
  Fx z = fx_mul(fx_ln(fx_from(abs())), fx_from(exp));
  Big limit(68);
  limit.mul_pow10(kFxDigits);
  if (Big::cmp(z.m, limit) > 0) {
    // e^68 is beyond 2^96; e^−68 rounds to zero at 28 places.
    if (!z.neg) return std::nullopt;
    return Decimal();
  }
  Fx r = fx_exp(z);
  Wide n;
  for (int i = 0; i < Big::kLimbs; ++i) {
    if (i < Wide::kLimbs)
      n.w[i] = r.m.w[i];
    else if (r.m.w[i])
      return std::nullopt;
  }
  auto d = fit(n, kFxDigits, negative, true);
  if (!d) return std::nullopt;
  // An approximation carries no scale of its own: 4 ** 0.5 is 2, not 2.000….
  return d->normalize();
}

}  // namespace base::decimal
