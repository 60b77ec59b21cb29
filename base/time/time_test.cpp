/*
 * Checks spans, instants and their text forms, mostly through tables of literal inputs and
 * expected results that a loop runs through one call under test. Expected values are built by the
 * helpers `d` and `at`, which go through `from_parts` and `from_ymd_hms`, so a break in either
 * factory shows up across many tests. Failure is an expected value like the others: a `nullopt`
 * row compares directly with an optional result. The tests share no mutable state and need no
 * order.
 */
#include "base/time/time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/describe_debug.h"

namespace base::time {
namespace {

// Calendar conversion, text and offsets are checked against Python's datetime
// by the oracle test; these cover what Python cannot say.

using D = Duration;
// Stays optional so it compares directly with the checked operations. A caller that needs a plain
// span dereferences it, which requires that the carry from `n` does not overflow the seconds.
std::optional<D> d(std::uint64_t s, std::uint64_t n) { return D::from_parts(s, n); }

TEST(Duration, CheckedArithmetic) {
  struct Case {
    const char* what;
    std::optional<D> got, want;
  };
  // In the first row 2'500'000'000 ns carries 2 s, so 1 s becomes 3 s and 500'000'000 ns remain.
  // UINT64_MAX / 2 + 1 is 2^63, and doubling it lands one past the largest second count.
  // Multiplying 1 ns by UINT64_MAX fits the type, yet the nanosecond product is far wider than 32
  // bits and must carry into the seconds.
  const Case cases[] = {
      {"parts carry", d(1, 2'500'000'000), d(3, 500'000'000)},
      {"parts overflow", d(UINT64_MAX, 1'000'000'000), std::nullopt},
      {"add carries nanos", D::from_millis(1500).checked_add(D::from_millis(600)), d(2, 100'000'000)},
      {"add overflow", D::max().checked_add(D::from_nanos(1)), std::nullopt},
      {"sub borrows", D::from_secs(2).checked_sub(D::from_nanos(1)), d(1, 999'999'999)},
      {"sub equal", D::from_secs(2).checked_sub(D::from_secs(2)), D()},
      {"sub negative", D::from_nanos(5).checked_sub(D::from_nanos(6)), std::nullopt},
      {"mul", D::from_millis(1500).checked_mul(3), d(4, 500'000'000)},
      {"mul overflow", D::from_secs(UINT64_MAX / 2 + 1).checked_mul(2), std::nullopt},
      {"mul by huge k", D::from_nanos(1).checked_mul(UINT64_MAX), D::from_nanos(UINT64_MAX)},
      {"div truncates", D::from_secs(1).checked_div(3), d(0, 333'333'333)},
      {"div by zero", D::from_secs(1).checked_div(0), std::nullopt},
      {"from nanos", D::from_nanos(1'500'000'000), d(1, 500'000'000)},
      {"from micros", D::from_micros(2'000'001), d(2, 1000)},
      {"from u128 beyond max", D::from_nanos_u128(D::max().as_nanos() + 1), std::nullopt},
      {"from u128 max", D::from_nanos_u128(D::max().as_nanos()), D::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Duration, FromFloatSeconds) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double secs;
    std::optional<D> want;
  };
  // 2.9999999999 lies 0.1 ns below 3, so its fraction rounds to a full 1e9 ns and has to carry to
  // keep the nanoseconds below one second. 18446744073709551616.0 is 2^64, the first whole second
  // count too large; UINT64_MAX itself has no exact double.
  const Case cases[] = {
      {1.5, d(1, 500'000'000)},
      {0.1, d(0, 100'000'000)},
      {-0.0, D()},
      {2.9999999999, d(3, 0)},  // rounds into the next second
      {1e-10, D()},
      {-1e-9, std::nullopt},
      {std::nan(""), std::nullopt},
      {inf, std::nullopt},
      {18446744073709551616.0, std::nullopt},
      {9007199254740992.0, D::from_secs(9007199254740992ull)},
  };
  for (const Case& c : cases) EXPECT_EQ(D::from_secs_f64(c.secs), c.want) << c.secs;
  EXPECT_DOUBLE_EQ(D::from_millis(2500).as_secs_f64(), 2.5);
  // The cast comes before the multiplication, since the product would wrap in 64 bits. The 999 is
  // 999'999'999 ns cut to whole milliseconds.
  EXPECT_EQ(D::max().as_millis(), static_cast<unsigned __int128>(UINT64_MAX) * 1000 + 999);
}

TEST(Duration, OrderAndDebug) {
  // Seconds are compared before nanoseconds, so the larger nanosecond field on the left must not
  // win.
  EXPECT_LT(D::from_nanos(999'999'999), D::from_secs(1));
  EXPECT_LT(D::from_secs(1), *d(1, 1));
  EXPECT_EQ(base::debug_text(*d(1, 5)), "1.000000005s");
  EXPECT_EQ(base::debug_text(D::max()), "18446744073709551615.999999999s");
}

// For dates that must exist: `value()` throws on an invalid one, so a mistyped expectation fails
// the test instead of passing as `nullopt`. Passing 60 for `s` yields a leap second.
DateTime at(std::int64_t y, std::uint32_t mo, std::uint32_t d, std::uint32_t h = 0,
            std::uint32_t mi = 0, std::uint32_t s = 0, std::uint32_t n = 0) {
  return DateTime::from_ymd_hms(y, mo, d, h, mi, s, n).value();
}

TEST(DateTime, Validity) {
  EXPECT_TRUE(DateTime::from_ymd_hms(2024, 2, 29, 0, 0, 0));
  EXPECT_FALSE(DateTime::from_ymd_hms(2023, 2, 29, 0, 0, 0));
  EXPECT_FALSE(DateTime::from_ymd_hms(1900, 2, 29, 0, 0, 0));
  EXPECT_TRUE(DateTime::from_ymd_hms(2000, 2, 29, 0, 0, 0));
  EXPECT_FALSE(DateTime::from_ymd_hms(2024, 4, 31, 0, 0, 0));
  EXPECT_FALSE(DateTime::from_ymd_hms(2024, 13, 1, 0, 0, 0));
  EXPECT_FALSE(DateTime::from_ymd_hms(2024, 1, 1, 24, 0, 0));
  EXPECT_FALSE(DateTime::from_ymd_hms(2024, 1, 1, 0, 0, 61));
  // One year past `kMaxYear`; the next line is the last second before `kMinYear` begins.
  EXPECT_FALSE(DateTime::from_ymd_hms(262143, 1, 1, 0, 0, 0));
  EXPECT_FALSE(DateTime::from_ymd_hms(-262144, 12, 31, 23, 59, 59));
  EXPECT_TRUE(DateTime::from_parts(2024, 1, 1, 86399, 1'999'999'999));
  EXPECT_FALSE(DateTime::from_parts(2024, 1, 1, 86400, 0));
  EXPECT_FALSE(DateTime::from_parts(2024, 1, 1, 0, 2'000'000'000));
  // `from_unix` takes no leap second form, so 1e9 nanoseconds is refused here although
  // `from_parts` accepts it.
  EXPECT_FALSE(DateTime::from_unix(0, 1'000'000'000));
  EXPECT_EQ(DateTime::min().to_rfc3339(), "-262143-01-01T00:00:00Z");
  EXPECT_EQ(DateTime::max().to_rfc3339(), "+262142-12-31T23:59:59.999999999Z");
  EXPECT_EQ(DateTime::min().unix_secs(), DateTime::kMinUnixSecs);
  EXPECT_EQ(DateTime::max().unix_secs(), DateTime::kMaxUnixSecs);
}

TEST(DateTime, Texts) {
  struct Case {
    DateTime t;
    const char* want;
  };
  // The fraction's length follows the value: 1500 ns is 1.5 microseconds and needs nine digits,
  // while 10'000 ns is exact in six.
  const Case cases[] = {
      {at(2024, 1, 1), "2024-01-01T00:00:00Z"},
      {at(2024, 1, 1, 0, 0, 0, 1500), "2024-01-01T00:00:00.000001500Z"},
      {at(2024, 1, 1, 0, 0, 0, 250'000'000), "2024-01-01T00:00:00.250Z"},
      {at(2024, 3, 1, 12, 0, 0, 10'000), "2024-03-01T12:00:00.000010Z"},
      {at(2024, 1, 1, 0, 0, 0, 1'000'000), "2024-01-01T00:00:00.001Z"},
      {at(2024, 1, 1, 0, 0, 0, 1'000), "2024-01-01T00:00:00.000001Z"},
      {at(2024, 1, 1, 0, 0, 0, 1), "2024-01-01T00:00:00.000000001Z"},
      {at(999, 12, 31, 23, 59, 59), "0999-12-31T23:59:59Z"},
      {at(-1, 1, 1), "-0001-01-01T00:00:00Z"},
      {at(-44, 3, 15), "-0044-03-15T00:00:00Z"},
      {at(0, 1, 1), "0000-01-01T00:00:00Z"},
      {at(9999, 12, 31, 23, 59, 59), "9999-12-31T23:59:59Z"},
      {at(10000, 1, 1), "+10000-01-01T00:00:00Z"},
      {at(2016, 12, 31, 23, 59, 60, 500'000'000), "2016-12-31T23:59:60.500Z"},
      {DateTime::epoch(), "1970-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.t.to_rfc3339(), c.want);
    EXPECT_EQ(base::debug_text(c.t), c.want);
    // Reading the text back must restore the same fields, including the leap second row, whose
    // nanos are 1'500'000'000.
    EXPECT_EQ(DateTime::parse_rfc3339(c.want), c.t) << c.want;
  }
}

TEST(DateTime, ParseFailures) {
  const std::string_view range = "input is out of range", none = "no possible date and time matching input",
                         bad = "input contains invalid characters", early = "premature end of input",
                         trailing = "trailing input";
  struct Case {
    const char* text;
    std::string_view want;
  };
  // The row with offset +00:01 has valid local fields, but moving it to UTC goes one minute below
  // the minimum. A five-digit year needs a sign. After the decimal point, a non-digit is an
  // invalid character, whereas the end of the text is premature.
  const Case cases[] = {
      {"2024-13-01T00:00:00Z", range},     {"2024-01-01T24:00:00Z", range},
      {"2024-01-01T00:00:61Z", range},     {"2024-01-01T00:00:00+24:00", range},
      {"+262143-01-01T00:00:00Z", range},  {"-262143-01-01T00:00:00+00:01", range},
      {"2024-02-30T00:00:00Z", none},      {"2023-02-29T00:00:00Z", none},
      {"2024-01-01X00:00:00Z", bad},       {"20x4-01-01T00:00:00Z", bad},
      {"12024-01-01T00:00:00Z", bad},      {"2024-01-01T00:00:00.Z", bad},
      {"2024-01-01T00:00:00+0100", bad},   {"", early},
      {"2024-01-01", early},               {"2024-01-01T00:00:00", early},
      {"2024-01-01T00:00:00.", early},     {"2024-01-01T00:00:00Zx", trailing},
  };
  for (const Case& c : cases) {
    auto r = DateTime::parse_rfc3339(c.text);
    // Stops here on an unexpected success, because the next line reads the error.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.want) << c.text;
  }
}

TEST(DateTime, UnixCounts) {
  EXPECT_EQ(DateTime::from_unix_nanos(INT64_MAX).to_rfc3339(), "2262-04-11T23:47:16.854775807Z");
  EXPECT_EQ(DateTime::from_unix_nanos(INT64_MIN).to_rfc3339(), "1677-09-21T00:12:43.145224192Z");
  // The floored seconds are -9223372037, and that times 1e9 is already below INT64_MIN. The sum
  // fits only once 145'224'192 ns are added back, so the conversion cannot form the product in 64
  // bits first.
  EXPECT_EQ(DateTime::from_unix_nanos(INT64_MIN).unix_nanos(), INT64_MIN);
  EXPECT_EQ(DateTime::from_unix_millis(-1)->to_rfc3339(), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(DateTime::from_unix_micros(1)->to_rfc3339(), "1970-01-01T00:00:00.000001Z");
  EXPECT_EQ(DateTime::from_unix(-1)->to_rfc3339(), "1969-12-31T23:59:59Z");
  EXPECT_EQ(DateTime::from_unix_millis(-1)->unix_secs(), -1);
  EXPECT_EQ(DateTime::from_unix_millis(-1)->unix_millis(), -1);
  EXPECT_EQ(DateTime::from_unix_micros(-1)->unix_micros(), -1);
  EXPECT_FALSE(DateTime::from_unix_millis(INT64_MAX));
  // The first microsecond past the range, and the next line the last one within it. Both products
  // stay below INT64_MAX, so the refusal comes from the calendar limit.
  EXPECT_FALSE(DateTime::from_unix_micros(DateTime::kMaxUnixSecs * 1'000'000 + 1'000'000));
  EXPECT_TRUE(DateTime::from_unix_micros(DateTime::kMaxUnixSecs * 1'000'000 + 999'999));
  EXPECT_FALSE(DateTime::max().unix_nanos());
  EXPECT_FALSE(at(2262, 4, 12).unix_nanos());
}

TEST(DateTime, CalendarReaders) {
  EXPECT_EQ(at(2024, 1, 1).weekday(), 1u);
  EXPECT_EQ(at(2024, 1, 7).weekday(), 7u);
  // An ISO week belongs to the year of its Thursday. This Friday follows Thursday 2020-12-31, so
  // it falls in 2020; Monday 2024-12-30 below precedes Thursday 2025-01-02.
  EXPECT_EQ(at(2021, 1, 1).iso_week(), (IsoWeek{2020, 53}));
  EXPECT_EQ(at(2024, 12, 31).ordinal(), 366u);
  EXPECT_EQ(at(2024, 12, 30).iso_week(), (IsoWeek{2025, 1}));
  EXPECT_TRUE(at(2000, 6, 1).is_leap_year());
  EXPECT_FALSE(at(1900, 6, 1).is_leap_year());
  EXPECT_EQ(at(2024, 5, 6, 7, 8, 9).hour(), 7u);
  EXPECT_EQ(at(2024, 5, 6, 7, 8, 9).minute(), 8u);
  EXPECT_EQ(at(2024, 5, 6, 7, 8, 9).second(), 9u);
  // The years differ in sign alone, so a packing that lost the sign would make them collide.
  EXPECT_NE(at(-1, 12, 31).packed_date(), at(1, 12, 31).packed_date());
}

TEST(DateTime, LeapSecondOrder) {
  DateTime before = at(2016, 12, 31, 23, 59, 59, 999'999'999);
  DateTime leap = at(2016, 12, 31, 23, 59, 60);
  DateTime after = at(2017, 1, 1);
  EXPECT_LT(before, leap);
  EXPECT_LT(leap, after);
  EXPECT_TRUE(leap.is_leap_second());
  EXPECT_EQ(leap.second(), 59u);
  // The leap second is held as second 86399 plus 1e9 ns. Adding 500 ms gives 1.5e9 ns, which
  // carries one second into the next day.
  EXPECT_EQ(leap.checked_add(D::from_millis(500))->to_rfc3339(), "2017-01-01T00:00:00.500Z");
  // The distance is zero although `leap` sorts before `after`, so a zero span does not imply equal
  // instants.
  EXPECT_EQ(after.since(leap), D());
}

TEST(DateTime, AddDuration) {
  EXPECT_EQ(at(2024, 12, 31, 23, 59, 59).checked_add(D::from_secs(1)), at(2025, 1, 1));
  EXPECT_EQ(at(2024, 1, 1).checked_sub(D::from_secs(86400)), at(2023, 12, 31));
  EXPECT_FALSE(at(2024, 1, 1).checked_add(*D::from_millis(1ull << 63).checked_mul(1)));
  EXPECT_EQ(DateTime::max().checked_add(D()), DateTime::max());
  EXPECT_FALSE(DateTime::min().checked_sub(D::from_nanos(1)));
  // The span's seconds exceed the int64 range, so they must be checked before any signed addition.
  EXPECT_FALSE(DateTime::max().checked_add(D::max()));
  EXPECT_FALSE(at(2024, 1, 1).since(at(2024, 1, 2)));
  EXPECT_EQ(at(2024, 1, 2).since(at(2024, 1, 1)), D::from_secs(86400));
}

TEST(DateTime, NowIsRecent) {
  DateTime n = DateTime::now();
  // Depends on the machine's clock being set later than the start of 2020.
  EXPECT_GT(n, at(2020, 1, 1));
  EXPECT_LT(n.subsec_nanos(), kNanosPerSec);
}

}  // namespace
}  // namespace base::time
