/*
 * Pins the arithmetic operators in two ways. The table tests hand check a list of expressions,
 * each with the text expected for its value or with its message after "error: ". Where an operand
 * is built in C++, such as NaN or the greatest duration, or where the `/` operator would hide the
 * error, the tests call the functions directly and read the Result. Messages are compared word for
 * word, so kind suffixes and operand order are pinned as well.
 */
#include <cmath>
#include <limits>

#include "engine/fnc/operate_test_util.h"

namespace engine::fnc::operate::testing {
namespace {

// 4611686018427387904 is 2^62: doubled it is one past the greatest integer and fails, but times -2
// it lands exactly on the least one. Division truncates towards zero, so -7 / 2 is -3 and -7 % 3
// is -1. A failed `/` shows as NaN, a failed `%` as an error.
TEST(OperateArith, Integers) {
  check({
      {"9223372036854775807 + 1", "error: Cannot perform addition with '9223372036854775807' and '1'"},
      {"-9223372036854775807 - 2", "error: Cannot perform subtraction with '-9223372036854775807' and '2'"},
      {"4611686018427387904 * 2", "error: Cannot perform multiplication with '4611686018427387904' and '2'"},
      {"4611686018427387904 * -2", "-9223372036854775808"},
      {"2 + 3 * 4 - 1", "13"},
      {"7 / 2", "3"},
      {"-7 / 2", "-3"},
      {"1 / 0", "NaN"},
      {"(-9223372036854775807 - 1) / -1", "NaN"},
      {"7 % 0", "error: Cannot perform remainder with '7' and '0'"},
      {"(-9223372036854775807 - 1) % -1", "error: Cannot perform remainder with '-9223372036854775808' and '-1'"},
      {"-7 % 3", "-1"},
      {"7 % -3", "1"},
      {"-(-9223372036854775807 - 1)", "error: Cannot negate the value '-9223372036854775808'"},
      {"-(5)", "-5"},
  });
}

// The rows fix the order of promotion: a float beats an integer, and a decimal beats both.
// Division by zero depends on the kind: 1.0 / 0 is infinite, printed as 1e999f, whereas 1dec / 0
// is NaN through div's fallback.
TEST(OperateArith, FloatsAndPromotion) {
  check({
      {"9223372036854775807 + 1.0", "9223372036854776000f"},
      {"1 + 1.5", "2.5f"},
      {"1.5 + 1", "2.5f"},
      {"1 + 1.5dec", "2.5dec"},
      {"1.5dec + 1", "2.5dec"},
      {"0.1 + 0.2dec", "0.3dec"},
      {"3 * 1.5", "4.5f"},
      {"7.0 / 2", "3.5f"},
      {"1.0 / 0", "1e999f"},
      {"-1.0 / 0", "-1e999f"},
      {"0.0 / 0", "NaN"},
      {"5.5 % 2", "1.5f"},
      {"-5.5 % 2", "-1.5f"},
      {"1.5dec - 2", "-0.5dec"},
      {"1.5dec * 2.0", "3.0dec"},
      {"7dec / 2", "3.5dec"},
      {"1dec / 3", "0.3333333333333333333333333333dec"},
      {"1dec / 0", "NaN"},
      {"7.5dec % 2", "1.5dec"},
      {"1dec % 0", "error: Cannot perform remainder with '1dec' and '0'"},
      {"1dec % 0dec", "error: Cannot perform remainder with '1' and '0'"},
      {"-(1.5dec)", "-1.5dec"},
      {"-(1.5)", "-1.5f"},
      {"79228162514264337593543950335dec + 1dec",
       "error: Cannot perform addition with '79228162514264337593543950335' and '1'"},
      {"79228162514264337593543950335dec + 1",
       "error: Cannot perform addition with '79228162514264337593543950335dec' and '1'"},
      {"79228162514264337593543950335dec * 1.5",
       "error: Cannot perform multiplication with '79228162514264337593543950335dec' and '1.5f'"},
  });
}

// The decimal `one` on one side makes number_op take its decimal branch, which must not drop back
// to float arithmetic: that would give a result for each of these floats.
TEST(OperateArith, AFloatWithoutDecimalValueNeverMeetsADecimal) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const sql::Value one(sql::Decimal::from_i64(1));
  struct Row {
    double f;
    std::string_view name;
  };
  // 1e30 is the finite case: an ordinary double that, like the infinities, has no decimal value
  // here.
  for (const Row& row : {Row{nan, "NaN"}, Row{inf, "inf"}, Row{-inf, "-inf"}, Row{1e30, "1e30f"}}) {
    auto sum = try_add(sql::Value(row.f), one);
    ASSERT_FALSE(sum.has_value()) << row.name;
    EXPECT_EQ(sum.error().message(), "Cannot perform addition with '" + sql::Value(row.f).to_string() + "' and '1dec'");
    EXPECT_FALSE(try_sub(one, sql::Value(row.f)).has_value()) << row.name;
    EXPECT_FALSE(try_mul(one, sql::Value(row.f)).has_value()) << row.name;
    EXPECT_FALSE(try_rem(one, sql::Value(row.f)).has_value()) << row.name;
    // div has no error to return; the same failed conversion comes out as a float NaN.
    EXPECT_TRUE(std::isnan(div(one, sql::Value(row.f)).as_number().as_float())) << row.name;
  }
}

// The integer rows sit on int_pow's edges: 2 ** 62 fits and 2 ** 63 does not, while (-2) ** 63 is
// the least integer. 4294967296 is the first exponent past the bound, yet (-1) ** 4294967296000 is
// 1 because the base -1 is settled before it. With other kinds the base decides: 2 ** 0.5dec is a
// float, 4dec ** 0.5 a decimal.
TEST(OperateArith, Powers) {
  check({
      {"2 ** 62", "4611686018427387904"},
      {"2 ** 63", "error: Cannot raise the value '2' with '63'"},
      {"(-2) ** 63", "-9223372036854775808"},
      {"2 ** -1", "error: Cannot raise the value '2' with '-1'"},
      {"3 ** 4294967296", "error: Cannot raise the value '3' with '4294967296'"},
      {"(-1) ** -3", "-1"},
      {"(-1) ** 4294967296000", "1"},
      {"1 ** -5", "1"},
      {"0 ** 0", "1"},
      {"0 ** 5", "0"},
      {"0 ** -1", "error: Cannot raise the value '0' with '-1'"},
      {"5 ** 0", "1"},
      {"2 ** 0.5", "1.4142135623730951f"},
      {"2.0 ** 3", "8f"},
      {"2 ** 0.5dec", "1.4142135623730951f"},
      {"2dec ** 10", "1024dec"},
      {"2dec ** -1", "0.5dec"},
      {"0dec ** -1", "error: Cannot raise the value '0' with '-1'"},
      {"4dec ** 0.5", "2dec"},
      {"4dec ** 0.5dec", "2dec"},
      {"(-8dec) ** 0.5", "error: Cannot raise the value '-8' with '0.5'"},
      {"'a' ** 2", "error: Cannot raise the value 'a' with '2'"},
  });
}

// Quotes tell the two ways of naming apart: 'a' + 1 reports a bare a, while `-'a'` reports the
// string with its own quotes inside the message's.
TEST(OperateArith, StringsArraysAndOtherKinds) {
  check({
      {"'a' + 'b'", "'ab'"},
      {"'' + ''", "''"},
      {"'a' + 1", "error: Cannot perform addition with 'a' and '1'"},
      {"[1] + [2]", "error: Cannot perform addition with '[1]' and '[2]'"},
      {"{ a: 1 } + { b: 2 }", "error: Cannot perform addition with '{ a: 1 }' and '{ b: 2 }'"},
      {"NONE + 1", "error: Cannot perform addition with 'NONE' and '1'"},
      {"'a' - 'a'", "error: Cannot perform subtraction with 'a' and 'a'"},
      {"'a' * 2", "error: Cannot perform multiplication with 'a' and '2'"},
      {"'a' / 1", "NaN"},
      {"1 / 'a'", "NaN"},
      {"'a' % 2", "error: Cannot perform remainder with 'a' and '2'"},
      {"-'a'", "error: Cannot negate the value ''a''"},
      {"-true", "error: Cannot negate the value 'true'"},
  });
}

// The subtraction from 2024-03-01 lands on the leap day. Order matters for `-` alone: 1d plus a
// datetime works, 1d less a datetime is refused by kind, and an earlier datetime less a later one
// fails as negative.
TEST(OperateArith, DurationsAndDatetimes) {
  check({
      {"1h + 30m", "1h30m"},
      {"1h - 30m", "30m"},
      {"1s500ms + 700ms", "2s200ms"},
      {"1h - 2h", "error: Failed to compute: \"1h - 2h\", as the operation results in a negative value."},
      {"d'2024-01-01T00:00:00Z' + 1d", "d'2024-01-02T00:00:00Z'"},
      {"1d + d'2024-01-01T00:00:00Z'", "d'2024-01-02T00:00:00Z'"},
      {"d'2024-03-01T00:00:00Z' - 1d", "d'2024-02-29T00:00:00Z'"},
      {"1d - d'2024-01-02T00:00:00Z'", "error: Cannot perform subtraction with '1d' and '2024-01-02T00:00:00Z'"},
      {"d'2024-01-02T00:00:00Z' - d'2024-01-01T00:00:00Z'", "1d"},
      {"d'2024-01-01T00:00:00Z' - d'2024-01-01T00:00:00Z'", "0ns"},
      {"d'2024-01-01T00:00:00Z' - d'2024-01-02T00:00:00Z'",
       "error: Failed to compute: \"d'2024-01-01T00:00:00Z' - d'2024-01-02T00:00:00Z'\", as the operation results in a "
       "negative value."},
      {"d'2024-01-01T00:00:00Z' + 'x'", "error: Cannot perform addition with '2024-01-01T00:00:00Z' and 'x'"},
      {"1h * 2", "error: Cannot perform multiplication with '1h' and '2'"},
  });
}

TEST(OperateArith, DurationAndDatetimeRanges) {
  using sql::Value;
  const auto max = sql::Duration::max();
  const auto dt = sql::Datetime::from_unix(0).value();
  struct Row {
    Result<Value> got;
    std::string want;
  };
  const std::string maxt = Value(max).to_string();
  // The third row is one nanosecond past what fits_millis accepts. In the datetime rows the
  // message names the duration first, although it is the right operand of the call.
  const Row rows[] = {
      {try_add(Value(max), Value(sql::Duration::from_secs(1))),
       "Failed to compute: \"" + maxt + " + 1s\", as the operation results in an arithmetic overflow."},
      {try_add(Value(dt), Value(max)),
       "Failed to compute: \"" + maxt + " + d'1970-01-01T00:00:00Z'\", as the operation results in an arithmetic overflow."},
      {try_add(Value(dt), Value(*sql::Duration::from_parts(9'223'372'036'854'775, 807'000'001))),
       "Failed to compute: \"" + Value(*sql::Duration::from_parts(9'223'372'036'854'775, 807'000'001)).to_string() +
           " + d'1970-01-01T00:00:00Z'\", as the operation results in an arithmetic overflow."},
      {try_sub(Value(sql::Datetime::min()), Value(sql::Duration::from_secs(1))),
       "Failed to compute: \"1s - " + Value(sql::Datetime::min()).to_string() +
           "\", as the operation results in a negative value."},
  };
  for (const Row& row : rows) {
    ASSERT_FALSE(row.got.has_value()) << row.want;
    EXPECT_EQ(row.got.error().message(), row.want);
  }
}

// Here 7 / 0 is an error, not the NaN of the `/` operator, as div is what drops it. The decimal
// row mixes kinds, so '7dec' keeps its suffix.
TEST(OperateArith, NumberFormsNameBothNumbers) {
  auto q = try_div(sql::Number(7), sql::Number(0));
  ASSERT_FALSE(q.has_value());
  EXPECT_EQ(q.error().message(), "Cannot perform division with '7' and '0'");
  auto d = try_div(sql::Number(sql::Decimal::from_i64(7)), sql::Number(0));
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().message(), "Cannot perform division with '7dec' and '0'");
  EXPECT_EQ(sql::Value(*try_div(sql::Number(7), sql::Number(2.0))).to_string(), "3.5f");
  EXPECT_EQ(sql::Value(*try_pow(sql::Number(3), sql::Number(3))).to_string(), "27");
}

}  // namespace
}  // namespace engine::fnc::operate::testing
