#pragma once
// Fixed-point decimal: a sign, a 96-bit unsigned magnitude m and a scale s in
// 0..28; the value is ±m × 10^−s. One value may be held at several scales
// (1.0 and 1.00); comparison and hashing look at the value only.
//
// Results that need more digits than fit are rounded half to even, first by
// giving up fractional digits; only when the integer part itself exceeds
// 2^96 − 1 does an operation fail. No operation has undefined behaviour.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {
class DebugOut;
}

namespace base::decimal {

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

inline constexpr std::uint32_t kMaxScale = 28;
// 2^96 − 1 = 79228162514264337593543950335.
inline constexpr u128 kMaxMantissa = (u128{1} << 96) - 1;

struct DecimalOps;

class Decimal {
 public:
  // Positive zero at scale 0.
  constexpr Decimal() = default;

  // Exact.
  static Decimal from_i64(std::int64_t v);
  static Decimal from_u64(std::uint64_t v);
  // Nothing when the mantissa exceeds 2^96 − 1 or the scale exceeds 28.
  static std::optional<Decimal> from_parts(u128 mantissa, std::uint32_t scale, bool negative);
  static constexpr Decimal max() { return Decimal(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0); }
  static constexpr Decimal min() { return Decimal(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, kSignBit); }

  // A finite float: its exact binary value rounded half up to 28 fractional
  // digits, then shortened one digit at a time (a removed digit of 5 or more
  // carries one upward) while the mantissa needs more than 52 bits, then
  // trailing fractional zeros dropped; so 0.1 gives 0.1 and 3.0 gives 3.
  // −0.0 gives a negative zero. Nothing for NaN, infinities and floats of
  // magnitude 2^96 or more.
  static std::optional<Decimal> from_f64(double v);
  // The nearest float (ties to even); never fails.
  double to_f64() const;

  // Exactly the integer, or nothing when there is a non-zero fractional
  // digit or the value is outside the 64-bit range.
  std::optional<std::int64_t> to_i64() const;
  // Truncated toward zero; nothing when that is outside the 64-bit range.
  std::optional<std::int64_t> trunc_to_i64() const;
  // Truncated toward zero; always fits.
  i128 trunc_to_i128() const;

  // Plain text: optional "+" or "-", digits with at most one ".", at least
  // one digit ("1." and ".5" read); "_" may follow a digit of the integer
  // part and is ignored ("1_000.50"). Digits beyond what fits are rounded half
  // to even; fails with a message on empty text, a second ".", any other
  // character, no digits, or an integer part beyond 2^96 − 1.
  static Result<Decimal> parse(std::string_view text);
  // Scientific notation: a plain mantissa, "e" or "E", an exponent with an
  // optional sign. Same rounding and failures, plus a missing or bad exponent.
  static Result<Decimal> parse_scientific(std::string_view text);
  // Plain text first, then scientific notation.
  static Result<Decimal> parse_any(std::string_view text);

  // "-" when the sign is set (negative zero too), the integer digits, and
  // when the scale is above zero "." and exactly scale digits; never an
  // exponent. 1.50 stays "1.50".
  std::string to_string() const;
  void append_to(std::string& out) const;
  void debug(base::DebugOut& o) const;  // the text form

  // Accessors of the representation.
  u128 mantissa() const { return (u128{hi_} << 64) | (u128{mid_} << 32) | lo_; }
  std::uint32_t scale() const { return (flags_ >> 16) & 0xFF; }
  bool is_sign_negative() const { return (flags_ & kSignBit) != 0; }
  bool is_zero() const { return lo_ == 0 && mid_ == 0 && hi_ == 0; }
  bool is_negative() const { return is_sign_negative() && !is_zero(); }
  bool is_integer() const;  // no non-zero fractional digit

  // By value: 1.0 == 1.00 and −0 == 0.
  friend bool operator==(const Decimal& a, const Decimal& b) { return cmp(a, b) == 0; }
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) { return cmp(a, b) <=> 0; }

  // Trailing fractional zeros removed; zero becomes positive zero at scale 0.
  Decimal normalize() const;
  // The words that equal values share: bits 0–31, 32–63 and 64–95 of the
  // normalised mantissa, then flags with the scale in bits 16–23 and the sign
  // in bit 31.
  std::array<std::uint32_t, 4> hash_words() const;

  Decimal neg() const;
  Decimal abs() const;
  Decimal trunc() const;  // toward zero, keeps the sign, scale 0
  Decimal fract() const;  // the value minus trunc(), keeps the sign and scale
  Decimal floor() const;  // scale 0, keeps the sign
  Decimal ceil() const;   // scale 0, keeps the sign (ceil(−0.5) is −0)
  // At most `places` fractional digits, ties to even; a zero result loses its
  // sign. Unchanged when the scale is already at most `places`.
  Decimal round_dp(std::uint32_t places) const;

  // Checked arithmetic; nothing on overflow of the integer part or (div, rem)
  // a zero divisor. add/sub keep the larger scale, mul adds the scales, rem
  // has the sign of the dividend. div gives the exact quotient at the
  // smallest scale not below (scale of a − scale of b) that holds it, or as
  // many digits as fit when it does not terminate.
  std::optional<Decimal> add(const Decimal& b) const;
  std::optional<Decimal> sub(const Decimal& b) const;
  std::optional<Decimal> mul(const Decimal& b) const;
  std::optional<Decimal> div(const Decimal& b) const;
  std::optional<Decimal> rem(const Decimal& b) const;
  // Integer power by squaring, each product rounded to fit; a negative
  // exponent n gives 1 divided by the power −n. Nothing on overflow, and for
  // zero to a negative power.
  std::optional<Decimal> powi(std::int64_t exp) const;
  // Decimal exponent: an integral exponent within 64 bits as powi; otherwise
  // exp(exp × ln |base|), correctly rounded to fit (but for cases within
  // 10^−45 of a tie) and with trailing zeros dropped, so 4 ** 0.5 is 2. A
  // negative base needs an integral exponent; nothing on overflow, for a
  // negative base with a fractional exponent, and for zero to a negative
  // power.
  std::optional<Decimal> powd(const Decimal& exp) const;

  // Three-way comparison by value: negative, zero or positive.
  static int cmp(const Decimal& a, const Decimal& b);

 private:
  static constexpr std::uint32_t kSignBit = 0x80000000u;
  constexpr Decimal(std::uint32_t lo, std::uint32_t mid, std::uint32_t hi, std::uint32_t flags)
      : lo_(lo), mid_(mid), hi_(hi), flags_(flags) {}
  friend struct DecimalOps;

  std::uint32_t lo_ = 0;
  std::uint32_t mid_ = 0;
  std::uint32_t hi_ = 0;
  std::uint32_t flags_ = 0;  // scale in bits 16–23, sign in bit 31
};

static_assert(sizeof(Decimal) == 16);

}  // namespace base::decimal
