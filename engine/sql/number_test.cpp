/*
 * Checks number comparison, hashing, division, parsing, rounding, indexing and printing.
 * Comparison is tested three ways: against a file of expected signs, against the laws of a total
 * order on random neighbours, and against a table of chosen pairs; in all three, numbers that
 * compare equal must also hash alike. Most other tests compare printed text, whose suffix shows
 * the representation as well as the value: none for an integer, f for a finite float, dec for a
 * decimal.
 */
#include "engine/sql/number.h"

#include <gtest/gtest.h>

#include "engine/sql/number_test_env.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "base/hash/hash.h"
#include "engine/sql/value.h"

namespace engine::sql {
namespace {

using fixture::dec;
double fbits(std::uint64_t b) { return std::bit_cast<double>(b); }

// "i:1", "f:<hex bits>", "d:1.50".
Number parse_token(const std::string& t) {
  const std::string body = t.substr(2);
  switch (t[0]) {
    case 'i':
      return Number(static_cast<std::int64_t>(std::stoll(body)));
    case 'f':
      return Number(fbits(std::stoull(body, nullptr, 16)));
    default:
      return Number(dec(body));
  }
}

int sign(std::strong_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }

std::uint64_t sip(const Number& n) {
  // The key is fixed, so hashes from separate calls can be compared.
  base::hash::SipHasher13 h(1, 2);
  n.hash(h);
  return h.finish();
}

// The ruled order, computed with Python fractions by
// testdata/gen_number_order.py.
TEST(NumberCmp, AgreesWithExactOracle) {
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/engine/sql/testdata/number_order.txt");
  ASSERT_TRUE(in) << "number_order.txt not found";
  std::string a, b;
  int want;
  int rows = 0;
  // Stops at the end of the file or at the first row that does not parse; the row count below
  // catches a file cut short by either.
  while (in >> a >> b >> want) {
    const Number x = parse_token(a), y = parse_token(b);
    ASSERT_EQ(sign(Number::cmp(x, y)), want) << a << " vs " << b;
    ASSERT_EQ(sign(Number::cmp(y, x)), -want) << b << " vs " << a;
    ASSERT_EQ(x.eq(y), want == 0) << a << " vs " << b;
    if (want == 0) {
      ASSERT_EQ(sip(x), sip(y)) << a << " and " << b << " are equal but hash apart";
    }
    ++rows;
  }
  EXPECT_GT(rows, 6000);
}

// Numbers clustered around one centre, in all three representations, so that
// random triples often lie within an ulp or a last decimal digit of each other.
class NumberGen {
 public:
  explicit NumberGen(std::uint64_t seed) : rng_(seed) {}

  void recentre() {
    // Among these are points where representations part or end: 2^53, past which doubles skip
    // integers, 2^63 at the edge of int64, the decimal limit near 2^96, the decimal step 1e-28 and
    // the least positive double 5e-324.
    static constexpr double kCentres[] = {0.0, 0.1, 1.0, 0.5, 9007199254740992.0, 1e28, 79228162514264337593543950335.0,
                                          9223372036854775808.0, 1e-28, 123.456, 1e20, 1e23, 5e-324};
    switch (pick(4)) {
      case 0:
        centre_ = kCentres[pick(std::size(kCentres))];
        break;
      case 1:
        centre_ = std::ldexp(static_cast<double>(rng_() >> 11), static_cast<int>(pick(140)) - 100);
        break;
      case 2:
        centre_ = static_cast<double>(static_cast<std::int64_t>(rng_() >> pick(64)));
        break;
      default:
        centre_ = fbits(rng_());
        break;
    }
    if (pick(2)) centre_ = -centre_;
  }

  Number next() {
    const double c = centre_;
    switch (pick(3)) {
      case 0: {
        // Such centres have no int64 near them or lie too close to the edge, so an extreme is
        // returned. The limit 9.2e18 is below 2^63, about 9.223e18, which leaves room for the
        // offset of −2 to 2 added next.
        if (!std::isfinite(c) || std::fabs(c) >= 9.2e18) return Number(pick(2) ? INT64_MAX : INT64_MIN);
        return Number(static_cast<std::int64_t>(std::trunc(c)) + static_cast<std::int64_t>(pick(5)) - 2);
      }
      case 1: {
        // One float in four starts from the whole part, which matters because cmp takes whole
        // floats by exact value and others by shortest text. Up to four steps to an adjacent
        // double follow, each up or down.
        double f = pick(4) == 0 ? std::trunc(c) : c;
        for (std::size_t n = pick(5); n > 0; --n) f = std::nextafter(f, pick(2) ? HUGE_VAL : -HUGE_VAL);
        return Number(f);
      }
      default: {
        // Empty for a NaN, an infinity or a value beyond the decimal range; the result is then the
        // largest decimal or the negative one nearest zero.
        auto d = Decimal::from_f64(c);
        if (!d) return Number(dec(pick(2) ? "79228162514264337593543950335" : "-0.0000000000000000000000000001"));
        // Step the last digit, or append digits, staying within the range.
        const std::int64_t step = static_cast<std::int64_t>(pick(5)) - 2;
        // Three more digits between 498 and 502 land about half a last digit away from d: for 0.1
        // and a step of 1, 1 · 1000 + 501 at scale 4 is 0.1501.
        const auto shifted = d->mantissa() * 1000 + static_cast<unsigned __int128>(500 + step);
        if (pick(2) && d->scale() + 3 <= 28)
          if (auto e = Decimal::from_parts(shifted, d->scale() + 3, d->is_sign_negative())) return Number(*e);
        // The step is multiplied by one unit of d's last place. When add gives no result, d itself
        // is returned.
        if (auto e = d->add(Decimal::from_i64(step).mul(*Decimal::from_parts(1, d->scale(), false)).value_or(Decimal())))
          return Number(*e);
        return Number(*d);
      }
    }
  }

 private:
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  std::mt19937_64 rng_;
  double centre_ = 0;
};

TEST(NumberCmp, TotalTransitiveAndAgreesWithEqAndHash) {
  // A fixed seed makes each run of a build draw the same numbers, so a failing round can be
  // repeated.
  NumberGen gen(42);
  for (int round = 0; round < 200000; ++round) {
    if (round % 8 == 0) gen.recentre();
    const Number n[3] = {gen.next(), gen.next(), gen.next()};
    int s[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s[i][j] = sign(Number::cmp(n[i], n[j]));
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(s[i][i], 0) << n[i].to_string();
      for (int j = 0; j < 3; ++j) {
        ASSERT_EQ(s[i][j], -s[j][i]) << n[i].to_string() << " vs " << n[j].to_string();
        ASSERT_EQ(n[i].eq(n[j]), s[i][j] == 0) << n[i].to_string() << " vs " << n[j].to_string();
        if (s[i][j] == 0) {
          ASSERT_EQ(sip(n[i]), sip(n[j])) << n[i].to_string() << " and " << n[j].to_string();
        }
        for (int k = 0; k < 3; ++k) {
          // Only ascending chains are of use. For an equal chain the bound is merely 0, but the
          // loops also visit it backwards, which bounds s[k][i] by 0 as well and, with the
          // antisymmetry check, forces equality.
          if (s[i][j] > 0 || s[j][k] > 0) continue;
          // a ≤ b ≤ c gives a ≤ c, and a < c when either step is strict.
          const int bound = s[i][j] == 0 && s[j][k] == 0 ? 0 : -1;
          ASSERT_LE(s[i][k], bound) << n[i].to_string() << " ≤ " << n[j].to_string() << " ≤ " << n[k].to_string();
        }
      }
    }
  }
}

TEST(NumberCmp, CrossRepresentationCases) {
  // This NaN has its sign bit clear, so negating it sets the bit and moves it below −infinity in
  // the order.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // want is the sign of cmp(a, b). 1e23 has no exact double, so the stored value
  // 99999999999999991611392 is what equals a decimal, while 0.1 equals 0.1dec through its shortest
  // text.
  struct Case {
    Number a, b;
    int want;
  } cases[] = {
      {Number(1), Number(1.0), 0},
      {Number(1), Number(1.5), -1},
      {Number(-1), Number(-1.5), 1},
      {Number(std::int64_t{9007199254740993}), Number(9007199254740992.0), 1},
      {Number(0), Number(-0.0), 0},
      {Number(0.0), Number(-0.0), 0},
      {Number(nan), Number(inf), 1},
      {Number(nan), Number(INT64_MAX), 1},
      {Number(nan), Number(dec("79228162514264337593543950335")), 1},
      {Number(-nan), Number(-inf), -1},
      {Number(-nan), Number(INT64_MIN), -1},
      {Number(nan), Number(nan), 0},
      {Number(nan), Number(fbits(0x7ff8000000000001)), -1},
      {Number(0.1), Number(dec("0.1")), 0},
      {Number(1.5), Number(dec("1.25")), 1},
      {Number(-1.5), Number(dec("-1.25")), -1},
      {Number(1e20), Number(dec("100000000000000000000")), 0},
      // A whole float stands for its exact value, any other for its
      // shortest text: neither equals a decimal that merely rounds to it.
      {Number(9007199254740992.0), Number(dec("9007199254740993")), -1},
      {Number(9007199254740992.0), Number(std::int64_t{9007199254740993}), -1},
      {Number(dec("9007199254740993")), Number(std::int64_t{9007199254740993}), 0},
      {Number(1e23), Number(dec("100000000000000000000000")), -1},
      {Number(1e23), Number(dec("99999999999999991611392")), 0},
      {Number(1e28), Number(dec("10000000000000000000000000000")), -1},
      {Number(1e28), Number(dec("9999999999999999583119736832")), 0},
      {Number(0.1), Number(dec("0.1000000000000000055511151231")), -1},
      {Number(0.1), Number(dec("0.10000")), 0},
      {Number(1e-28), Number(dec("0.0000000000000000000000000001")), 0},
      {Number(1e-29), Number(dec("0.0000000000000000000000000001")), -1},
      {Number(5e-324), Number(dec("0")), 1},
      {Number(-5e-324), Number(dec("-0")), -1},
      {Number(79228162514264337593543950336.0), Number(dec("79228162514264337593543950335")), 1},
      {Number(dec("1.0")), Number(dec("1.00")), 0},
      {Number(dec("-0")), Number(0), 0},
      {Number(inf), Number(dec("79228162514264337593543950335")), 1},
      {Number(9223372036854775808.0), Number(INT64_MAX), 1},
      {Number(-9223372036854775808.0), Number(INT64_MIN), 0},
      {Number(1e300), Number(INT64_MAX), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(Number::cmp(c.a, c.b)), c.want) << c.a.to_string() << " vs " << c.b.to_string();
    EXPECT_EQ(sign(Number::cmp(c.b, c.a)), -c.want) << c.b.to_string() << " vs " << c.a.to_string();
    if (c.want == 0) {
      EXPECT_EQ(sip(c.a), sip(c.b)) << c.a.to_string() << " and " << c.b.to_string();
    }
  }
}

TEST(NumberHash, EqualNumbersFeedOneForm) {
  const Number group[] = {Number(1), Number(1.0), Number(dec("1")), Number(dec("1.000"))};
  for (const auto& n : group) EXPECT_EQ(sip(n), sip(group[0])) << n.to_string();
  EXPECT_EQ(sip(Number(0.0)), sip(Number(-0.0)));
  EXPECT_EQ(sip(Number(dec("-0"))), sip(Number(0)));
  EXPECT_NE(sip(Number(1)), sip(Number(2)));
  EXPECT_NE(sip(Number(0.5)), sip(Number(dec("0.25"))));
}

TEST(NumberDiv, Table) {
  // 7 / −2 is truncated toward zero to −3. With a decimal operand the quotient is a decimal if
  // there is one, otherwise a float NaN. INT64_MIN / −1 is 2^63, printed as its shortest digits
  // padded with zeros.
  struct Case {
    Number a, b;
    std::string want;
  } cases[] = {
      {Number(7), Number(-2), "-3"},
      {Number(1), Number(4.0), "0.25f"},
      {Number(1.0), Number(4), "0.25f"},
      {Number(dec("1")), Number(4), "0.25dec"},
      {Number(1), Number(dec("0.5")), "2dec"},
      // Outside the documented domain, still defined.
      {Number(1), Number(0), "inf"},
      {Number(-1), Number(0), "-inf"},
      {Number(0), Number(0), "NaN"},
      {Number(INT64_MIN), Number(-1), "9223372036854776000f"},
      {Number(dec("1")), Number(0), "NaN"},
      {Number(dec("1")), Number(std::numeric_limits<double>::infinity()), "NaN"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Number::div(c.a, c.b).to_string(), c.want) << c.a.to_string() << " / " << c.b.to_string();
}

TEST(NumberFromText, Table) {
  // An integer text one past INT64_MAX turns into a float rather than failing, and 1e400 overflows
  // to infinity. −0 is all digits after its sign, so it becomes the integer 0 and loses the minus.
  struct Case {
    std::string_view text;
    std::string want;  // empty: no number
  } cases[] = {
      {"42", "42"},
      {"+42", "42"},
      {"-0", "0"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "9223372036854776000f"},
      {"1e3", "1000f"},
      {"1.5", "1.5f"},
      {".5", "0.5f"},
      {"5.", "5f"},
      {"NaN", "NaN"},
      {"Infinity", "inf"},
      {"-inf", "-inf"},
      {"1e400", "inf"},
      {"", ""},
      {"+", ""},
      {" 1", ""},
      {"1 ", ""},
      {"0x10", ""},
      {"1e", ""},
      {"nan(1)", ""},
      {".", ""},
      {"1_000", ""},
  };
  for (const auto& c : cases) {
    auto n = Number::from_text(c.text);
    EXPECT_EQ(n ? n->to_string() : "", c.want) << "'" << c.text << "'";
  }
}

TEST(NumberFixed, Table) {
  // 1.005 is stored slightly below that value, so it rounds down to 1.00 and prints as 1f. 0.125
  // is an exact tie and goes to the even digit, 0.12, as do the decimals 2.345 and 2.355. 100000
  // places run into the cap of 1100.
  struct Case {
    Number n;
    std::int64_t places;
    std::string want;
  } cases[] = {
      {Number(5), 2, "5"},
      {Number(1.005), 2, "1f"},
      {Number(0.125), 2, "0.12f"},
      {Number(2.5), 1, "2.5f"},
      {Number(-0.5), 1, "-0.5f"},
      {Number(dec("2.345")), 2, "2.34dec"},
      {Number(dec("2.355")), 2, "2.36dec"},
      {Number(dec("1.5")), 3, "1.5dec"},
      {Number(dec("-0.001")), 2, "0.00dec"},
      {Number(std::numeric_limits<double>::infinity()), 3, "inf"},
      {Number(0.1), 100000, "0.1f"},
  };
  for (const auto& c : cases) {
    auto r = c.n.fixed(c.places);
    ASSERT_TRUE(r) << c.n.to_string();
    EXPECT_EQ(r->to_string(), c.want) << c.n.to_string() << " to " << c.places;
  }
  // INT64_MIN shows that the bound is checked on the signed value, before any cast to unsigned.
  for (std::int64_t bad : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{INT64_MIN}}) {
    auto r = Number(1.5).fixed(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "Incorrect arguments for function math::fixed(). The second argument must be an integer greater than 0.");
  }
}

TEST(NumberAsUsize, Table) {
  constexpr auto none = std::nullopt;
  // The integer −1 reads as 64 set bits, or UINT64_MAX, while −1.5 and the decimal −0.5 give
  // nothing. 18446744073709551615.9 is truncated before the range check and so still fits.
  struct Case {
    Number n;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {Number(3.9), 3},
      {Number(-1.5), none},
      {Number(-0.0), 0},
      {Number(std::nan("")), none},
      {Number(1e30), UINT64_MAX},
      {Number(-1), UINT64_MAX},
      {Number(7), 7},
      {Number(dec("100000000000000000000")), none},
      {Number(dec("18446744073709551615.9")), UINT64_MAX},
      {Number(dec("18446744073709551616")), none},
      {Number(dec("2.99")), 2},
      {Number(dec("-0.5")), none},
      {Number(dec("-0")), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.n.as_usize(), c.want) << c.n.to_string();
}

TEST(NumberText, Table) {
  EXPECT_EQ(Number(INT64_MIN).to_string(), "-9223372036854775808");
  EXPECT_EQ(Number(1.0).to_string(), "1f");
  EXPECT_EQ(Number(0.1).to_string(), "0.1f");
  EXPECT_EQ(Number(1e-7).to_string(), "0.0000001f");
  EXPECT_EQ(Number(-0.0).to_string(), "-0f");
  EXPECT_EQ(Number(1e21).to_string(), "1000000000000000000000f");
  // 309 digits and the suffix, since no exponent is used.
  EXPECT_EQ(Number(std::numeric_limits<double>::max()).to_string().size(), 310u);
  EXPECT_EQ(Number(dec("1.50")).to_string(), "1.50dec");
}

// Integers exactly, floats by the decimal type's own conversion, a zero
// keeping its sign; what has no decimal is refused as a coercion.
TEST(NumberToDecimal, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  // A want starting with "error: " holds the message of the refusal. An infinity appears there as
  // 1e999f, unlike the bare inf of Number's own text.
  struct Case {
    Value in;
    std::string want;
  } cases[] = {
      {Value(7), "7dec"},
      {Value(std::int64_t{INT64_MIN}), "-9223372036854775808dec"},
      {Value(dec("1.50")), "1.50dec"},
      {Value(0.1), "0.1dec"},
      {Value(-2.5), "-2.5dec"},
      {Value(0.0), "0dec"},
      {Value(-0.0), "-0dec"},
      {Value(1e30), "error: Expected a decimal but found 1000000000000000000000000000000f"},
      {Value(inf), "error: Expected a decimal but found 1e999f"},
      {Value(std::nan("")), "error: Expected a decimal but found NaN"},
      {Value("1"), "error: Expected a decimal but found '1'"},
      {Value(), "error: Expected a decimal but found NONE"},
  };
  for (const auto& c : cases) {
    auto r = Number::to_decimal(c.in);
    EXPECT_EQ(r ? r->to_string() : "error: " + r.error().message(), c.want) << c.in.to_string();
    if (r) {
      EXPECT_TRUE(r->is_decimal());
    }
  }
}

}  // namespace
}  // namespace engine::sql
