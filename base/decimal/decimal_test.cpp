/*
 * Checks the decimal type against literal inputs and outputs, from construction and text through
 * hashing, floats and rounding to arithmetic and powers. Many cases parse their operands with one
 * short helper, apply an operation and compare the printed text, so a wrong scale or lost sign
 * shows even when the value is equal. Parsing and printing are therefore shared ground: a break in
 * either also fails tests of unrelated operations. The tests share no state and may run in any
 * order.
 */
#include "base/decimal/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include "base/debug_text.h"

namespace base::decimal {
namespace {

// For text that must parse. Tests of rejected input call Decimal::parse directly so that they can
// inspect the failure.
Decimal d(std::string_view text) { return Decimal::parse(text).value(); }

TEST(Decimal, IsACompactPlainValue) {
  static_assert(sizeof(Decimal) == 16);
  static_assert(std::is_trivially_copyable_v<Decimal>);
  EXPECT_EQ(Decimal().to_string(), "0");
  EXPECT_EQ(Decimal::max().to_string(), "79228162514264337593543950335");
  EXPECT_EQ(Decimal::min().to_string(), "-79228162514264337593543950335");
}

TEST(Decimal, IntegersConvertExactly) {
  EXPECT_EQ(Decimal::from_i64(INT64_MIN).to_string(), "-9223372036854775808");
  // The magnitude 2^63 fits a signed 64-bit integer only with a minus sign, so the conversion has
  // to consider sign and size together.
  EXPECT_EQ(Decimal::from_i64(INT64_MIN).to_i64(), INT64_MIN);
  EXPECT_EQ(Decimal::from_u64(UINT64_MAX).to_string(), "18446744073709551615");
  EXPECT_EQ(Decimal::from_u64(UINT64_MAX).to_i64(), std::nullopt);
  // A scale above zero is no obstacle as such: 3.00 has only zero fractional digits and converts,
  // while -2.5 gives nothing unless truncation is asked for.
  EXPECT_EQ(d("3.00").to_i64(), 3);
  EXPECT_EQ(d("-2.5").to_i64(), std::nullopt);
  EXPECT_EQ(d("-2.5").trunc_to_i64(), -2);
  EXPECT_EQ(Decimal::max().trunc_to_i128(), static_cast<i128>(kMaxMantissa));
  EXPECT_EQ(Decimal::min().trunc().trunc_to_i128(), -static_cast<i128>(kMaxMantissa));
}

TEST(Decimal, FromPartsChecksItsRange) {
  EXPECT_EQ(Decimal::from_parts(150, 2, true)->to_string(), "-1.50");
  // 2^96 still fits in the 128-bit argument, so the range check sees the real value and not a
  // wrapped one.
  EXPECT_FALSE(Decimal::from_parts(kMaxMantissa + 1, 0, false));
  EXPECT_FALSE(Decimal::from_parts(1, 29, false));
}

TEST(Decimal, TextKeepsTheScale) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"1.50", "1.50"}, {"+7", "7"}, {"-0", "-0"}, {"-0.000", "-0.000"}, {".5", "0.5"}, {"5.", "5"},
      {"007.10", "7.10"}, {"1_000.50", "1000.50"}, {"-1__0_.5", "-10.5"}, {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
      // Digits beyond what fits are rounded half to even.
      {"0.00000000000000000000000000005", "0.0000000000000000000000000000"},
      {"0.00000000000000000000000000015", "0.0000000000000000000000000002"},
      {"1.00000000000000000000000000005", "1.0000000000000000000000000000"},
      {"79228162514264337593543950335.4999", "79228162514264337593543950335"},
  };
  // Text is compared because == would accept 1.5 for 1.50. In the rounding rows, counted in units
  // of 10^−28, 0.5 goes to the even 0 and 1.5 to the even 2. The last row has no room for a
  // fractional digit, and .4999 is below half, so the integer part stays at the maximum.
  for (auto& c : cases) EXPECT_EQ(d(c.in).to_string(), c.out) << c.in;
}

TEST(Decimal, ParseNamesWhatIsWrong) {
  struct Case {
    const char* in;
    const char* message;
  } cases[] = {
      {"", "Invalid decimal: empty"},
      {"-", "Invalid decimal: no digits"},
      {".", "Invalid decimal: no digits"},
      {"1.2.3", "Invalid decimal: two decimal points"},
      {" 1", "Invalid decimal: unknown character"},
      {"1 ", "Invalid decimal: unknown character"},
      {"_1", "Invalid decimal: unknown character"},
      {"1.5_0", "Invalid decimal: unknown character"},
      {"1e5", "Invalid decimal: unknown character"},
      {"79228162514264337593543950335.5", "Invalid decimal: overflow from too many digits"},
      {"79228162514264337593543950336", "Invalid decimal: overflow from too many digits"},
  };
  // The row ending in 335.5 is a tie on an odd digit, so it rounds up to 2^96 and overflows,
  // although its integer part alone would fit.
  for (auto& c : cases) {
    auto r = Decimal::parse(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error(), c.message) << c.in;
  }
  EXPECT_EQ(Decimal::parse_scientific("1.5").error(), "Invalid decimal: no exponent");
  EXPECT_EQ(Decimal::parse_scientific("1e").error(), "Invalid decimal: invalid exponent");
  EXPECT_EQ(Decimal::parse_scientific("1e+x").error(), "Invalid decimal: invalid exponent");
  // A fault in the mantissa is reported with the same message as in plain text.
  EXPECT_EQ(Decimal::parse_scientific("x1e5").error(), "Invalid decimal: unknown character");
}

TEST(Decimal, ParseSurvivesHugeInput) {
  std::string zeros(100000, '0');
  // The far digit is below half a unit of 10^−28, so it rounds away, yet the result keeps all 28
  // places.
  EXPECT_EQ(d("0." + zeros + "1").to_string(), "0.0000000000000000000000000000");
  // Leading zeros take up none of the available digits, however many there are.
  EXPECT_EQ(d(zeros + "12.5").to_string(), "12.5");
  EXPECT_FALSE(Decimal::parse("1" + zeros));
  // These exponents don't fit in 64 bits. A hugely negative one rounds to zero, a hugely positive
  // one fails, and a zero mantissa stays zero whatever the exponent.
  EXPECT_EQ(Decimal::parse_scientific("1e-99999999999999999999")->to_string(), "0.0000000000000000000000000000");
  EXPECT_FALSE(Decimal::parse_scientific("1e99999999999999999999"));
  EXPECT_EQ(Decimal::parse_scientific("0e99999999999999999999")->to_string(), "0");
}

TEST(Decimal, ParseAnyFallsBackToScientific) {
  EXPECT_EQ(Decimal::parse_any("1.5e3")->to_string(), "1500");
  EXPECT_EQ(Decimal::parse_any("1e3")->to_string(), "1000");
  EXPECT_EQ(Decimal::parse_any("2.50")->to_string(), "2.50");
  // When both readings fail, the message names the bad character and not an absent exponent.
  EXPECT_EQ(Decimal::parse_any("abc").error(), "Invalid decimal: unknown character");
}

TEST(Decimal, EqualValuesShareHashWords) {
  using W = std::array<std::uint32_t, 4>;
  for (const char* zero : {"0", "-0", "0.00", "-0.0000000000000000000000000000"})
    EXPECT_EQ(d(zero).hash_words(), (W{0, 0, 0, 0})) << zero;
  EXPECT_EQ(d("1.0").hash_words(), d("1").hash_words());
  EXPECT_EQ(d("1.000").hash_words(), (W{1, 0, 0, 0}));
  // 150 at scale 2 normalises to 15 at scale 1. The last word is then 1 << 16 for the scale plus
  // bit 31 for the sign, 0x80010000.
  EXPECT_EQ(d("-1.50").hash_words(), (W{15, 0, 0, 0x80010000u}));
  EXPECT_EQ(Decimal::max().hash_words(), (W{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0}));
  EXPECT_NE(d("1").hash_words(), d("-1").hash_words());
}

TEST(Decimal, FloatConversions) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {0.1, "0.1"}, {3.0, "3"}, {-0.0, "-0"}, {1e20, "100000000000000000000"}, {0.125, "0.125"},
      {1.0 / 3, "0.3333333333333333"}, {0.1 + 0.2, "0.3"}, {1e-28, "0.0000000000000000000000000001"},
      {1e-30, "0"}, {std::ldexp(1.0, 96) - std::ldexp(1.0, 43), "79228162514264328797450928128"},
  };
  // The mantissa is cut to 52 bits, about 15 to 16 digits, which hides binary noise: 0.1 + 0.2 is
  // slightly above 0.3 but prints as 0.3. The last row is the largest double below 2^96; it is an
  // integer with no fractional digits to give up, so it stays exact.
  for (auto& c : cases) EXPECT_EQ(Decimal::from_f64(c.in)->to_string(), c.out) << c.in;
  EXPECT_TRUE(Decimal::from_f64(-0.0)->is_sign_negative());
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::infinity(), std::ldexp(1.0, 96), -1e300})
    EXPECT_FALSE(Decimal::from_f64(bad)) << bad;
  EXPECT_EQ(d("0.1").to_f64(), 0.1);
  EXPECT_TRUE(std::signbit(d("-0.00").to_f64()));
  // 2^96 − 1 needs more bits than a double holds and rounds up to 2^96, which from_f64 rejects, so
  // the maximum doesn't survive a round trip through a float.
  EXPECT_EQ(Decimal::max().to_f64(), std::ldexp(1.0, 96));
}

TEST(Decimal, ComparesByValue) {
  EXPECT_EQ(d("1.0"), d("1.00"));
  EXPECT_EQ(d("-0"), d("0.000"));
  EXPECT_LT(d("-0.0000000000000000000000000001"), d("-0"));
  // Mantissas can't be compared as they stand: 125 at scale 2 against 15 at scale 1 must become
  // 125 against 150. For negative values the order then reverses, as the next line checks.
  EXPECT_LT(d("1.25"), d("1.5"));
  EXPECT_GT(d("-1.25"), d("-1.5"));
  EXPECT_LT(Decimal::min(), Decimal::max());
}

TEST(Decimal, RoundingToPlaces) {
  struct Case {
    const char* in;
    std::uint32_t places;
    const char* out;
  } cases[] = {
      {"2.345", 2, "2.34"}, {"2.355", 2, "2.36"}, {"1.5", 3, "1.5"},  {"-2.5", 0, "-2"},
      {"-0.004", 2, "0.00"}, {"0.005", 2, "0.00"}, {"0.015", 2, "0.02"}, {"9.995", 2, "10.00"},
  };
  // 9.995 is 999.5 hundredths, a tie that goes to the even 1000 and so gains an integer digit
  // while keeping two places. 1.5 at three places isn't padded, and -0.004 loses its sign on
  // becoming zero.
  for (auto& c : cases) EXPECT_EQ(d(c.in).round_dp(c.places).to_string(), c.out) << c.in << " " << c.places;
  EXPECT_EQ(d("-1.5").floor().to_string(), "-2");
  EXPECT_EQ(d("-1.5").ceil().to_string(), "-1");
  // Unlike round_dp, ceil keeps the sign on a zero result.
  EXPECT_EQ(d("-0.5").ceil().to_string(), "-0");
  EXPECT_EQ(d("-1.75").trunc().to_string(), "-1");
  EXPECT_EQ(d("-1.75").fract().to_string(), "-0.75");
  EXPECT_EQ(Decimal::max().floor(), Decimal::max());
  // The mantissa here is already 2^96 − 1, so the fraction has to go before one is added; adding
  // at the old scale would overflow.
  EXPECT_EQ(d("7922816251426433759354395033.5").ceil().to_string(), "7922816251426433759354395034");
}

TEST(Decimal, ArithmeticEdges) {
  EXPECT_EQ(d("1").div(d("4"))->to_string(), "0.25");
  // The quotient's scale starts from 2 − 0 = 2, hence 0.50 and not 0.5. In the 100 / 0.5 case the
  // difference is −1, and the result has scale 0.
  EXPECT_EQ(d("1.00").div(d("2"))->to_string(), "0.50");
  EXPECT_EQ(d("2").div(d("3"))->to_string(), "0.6666666666666666666666666667");
  EXPECT_EQ(d("100").div(d("0.5"))->to_string(), "200");
  // A zero divisor is recognised by value, whatever its scale or sign.
  EXPECT_FALSE(d("1").div(d("0.000")));
  EXPECT_FALSE(d("1").rem(d("-0")));
  EXPECT_FALSE(Decimal::max().add(d("1")));
  // The exact result ends in 335.5, a tie that rounds to the even 336 in magnitude, which is 2^96
  // and no longer fits.
  EXPECT_FALSE(Decimal::min().sub(d("0.5")));
  EXPECT_FALSE(Decimal::max().mul(d("1.1")));
  EXPECT_FALSE(Decimal::max().div(d("0.1")));
  EXPECT_EQ(d("-7").rem(d("3"))->to_string(), "-1");
  EXPECT_EQ(d("5.5").rem(d("2"))->to_string(), "1.5");
  EXPECT_EQ(d("1.5").neg().to_string(), "-1.5");
  EXPECT_EQ(d("-1.5").abs().to_string(), "1.5");
  EXPECT_EQ(d("0").neg().to_string(), "-0");
}

TEST(Decimal, Powers) {
  EXPECT_EQ(d("2").powi(62)->to_string(), "4611686018427387904");
  EXPECT_EQ(d("2").powi(96), std::nullopt);
  EXPECT_EQ(d("2").powi(-2)->to_string(), "0.25");
  // Negating INT64_MIN overflows a signed 64-bit integer, so the power −n needs an unsigned
  // magnitude. The exponent is even, hence 1.
  EXPECT_EQ(d("-1").powi(INT64_MIN)->to_string(), "1");
  EXPECT_EQ(d("0").powi(-1), std::nullopt);
  EXPECT_EQ(d("1.5").powi(0)->to_string(), "1");
  EXPECT_EQ(d("2").powd(d("0.5"))->to_string(), "1.4142135623730950488016887242");
  EXPECT_EQ(d("4").powd(d("0.5"))->to_string(), "2");
  // 3.0 has a fractional place but an integral value, so it counts as an integer exponent and a
  // negative base is allowed.
  EXPECT_EQ(d("-8").powd(d("3.0"))->to_string(), "-512");
  // This exponent is integral but beyond 64 bits, so powi can't take it. Base -2 overflows, while
  // -0.5 shrinks to zero and prints without a sign although the exponent is odd.
  EXPECT_EQ(d("-2").powd(d("100000000000000000001")), std::nullopt);
  EXPECT_EQ(d("-0.5").powd(d("100000000000000000001"))->to_string(), "0");
  EXPECT_EQ(d("-8").powd(d("0.5")), std::nullopt);
  EXPECT_EQ(d("0").powd(d("0.5"))->to_string(), "0");
  EXPECT_EQ(d("0").powd(d("-0.5")), std::nullopt);
}

TEST(Decimal, DebugFormIsTheText) {
  std::string out;
  base::DebugOut o(out, false);
  // The trailing zero shows that the debug form keeps the scale instead of normalising.
  d("-1.50").debug(o);
  EXPECT_EQ(out, "-1.50");
}

}  // namespace
}  // namespace base::decimal
