/*
 * Checks how the arguments of a built-in function become typed parameters, first one value at a
 * time and then as a whole list matched to a Shape. Inputs are written as query text and parsed by
 * val, then go through into_i64, into_u64, into_f64 or convert. In the first two tables the
 * outcome is compared as text, so a row can hold either a good result or an exact error message.
 * The tests share no state, so a row can be added without touching the others.
 */
#include "engine/fnc/args.h"

#include <gtest/gtest.h>

#include "engine/syn/expr.h"

namespace engine::fnc::args {
namespace {

// Text that does not parse marks the test as failed but does not stop it: the caller gets a
// default Value, so the remaining rows still run.
sql::Value val(std::string_view text) {
  auto v = syn::value(text);
  if (!v) ADD_FAILURE() << text << ": " << v.error().message();
  return v ? std::move(*v) : sql::Value();
}

// A double is printed through sql::Value, which adds the f suffix the table expects, as in 2.5f;
// std::to_string would print 2.500000. The integer readings carry no suffix.
template <class T>
std::string show(const Result<T>& r) {
  if (!r) return "error: " + r.error().message();
  if constexpr (std::is_same_v<T, double>) return sql::Value(*r).to_string();
  else return std::to_string(*r);
}

// The integer and float readings of numbers that count, index and bound
// parameters take.
TEST(NumberReadings, IntegersAndFloats) {
  struct Case {
    const char* in;
    const char* i64;
    const char* u64;
    const char* f64;
  };
  // Floats out of range are clamped while decimals are refused: 1e19 is above the i64 maximum and
  // reads as 9223372036854775807, but 18446744073709551615dec is an error as an i64. The u64
  // reading refuses every negative row, even -0dec, which an i64 reads as 0. A fraction is refused
  // by both integer readings, though 3.00dec passes as 3. As an f64 the largest u64 rounds to 2 to
  // the power 64.
  const Case cases[] = {
      {"5", "5", "5", "5f"},
      {"-1", "-1", "error: Expected a u64 but found -1", "-1f"},
      {"2.0f", "2", "2", "2f"},
      {"2.5f", "error: Expected a i64 but found 2.5f", "error: Expected a u64 but found 2.5f", "2.5f"},
      {"1e19", "9223372036854775807", "10000000000000000000", "10000000000000000000f"},
      {"1e30", "9223372036854775807", "18446744073709551615", "1000000000000000000000000000000f"},
      {"-1e30", "-9223372036854775808", "error: Expected a u64 but found -1000000000000000000000000000000f",
       "-1000000000000000000000000000000f"},
      {"-5.0f", "-5", "error: Expected a u64 but found -5f", "-5f"},
      {"3.00dec", "3", "3", "3f"},
      {"2.5dec", "error: Expected a i64 but found 2.5dec", "error: Expected a u64 but found 2.5dec", "2.5f"},
      {"-3dec", "-3", "error: Expected a u64 but found -3dec", "-3f"},
      {"-0dec", "0", "error: Expected a u64 but found -0dec", "-0f"},
      {"18446744073709551615dec", "error: Expected a i64 but found 18446744073709551615dec", "18446744073709551615",
       "18446744073709552000f"},
      {"'5'", "error: Expected a i64 but found '5'", "error: Expected a u64 but found '5'",
       "error: Expected a f64 but found '5'"},
      {"NONE", "error: Expected a i64 but found NONE", "error: Expected a u64 but found NONE",
       "error: Expected a f64 but found NONE"},
  };
  for (const Case& c : cases) {
    // The text is parsed afresh for each reading, so none depends on what an earlier one did to
    // the value.
    EXPECT_EQ(show(into_i64(val(c.in))), c.i64) << c.in;
    EXPECT_EQ(show(into_u64(val(c.in))), c.u64) << c.in;
    EXPECT_EQ(show(into_f64(val(c.in))), c.f64) << c.in;
  }
}

// Shapes seen from outside a query: how many parameters come back, which
// are absent, and the first error.
TEST(Shapes, AbsentPresentAndFirstError) {
  struct Case {
    Shape shape;
    const char* args;  // an array literal
    const char* want;  // parameters present as 1/0, or the error
  };
  // A NONE that was passed counts as present, unlike an argument left out. A wrong type is
  // reported ahead of a surplus argument: [5, 'a', 'b'] fails on argument 1, while ['a', 'b', 'c']
  // has the right types and so reaches the count error.
  const Case cases[] = {
      {Shape::from_args_opt_value, "[]", "0"},
      {Shape::from_args_opt_value, "[NONE]", "1"},
      {Shape::from_args_value_opt_value, "[1]", "10"},
      {Shape::from_args_value_opt_value, "[1, NONE]", "11"},
      {Shape::from_args_opt_int2, "[10]", "10"},
      {Shape::from_args_opt_number2, "[]", "00"},
      {Shape::from_args_opt_number2, "[1, 2dec]", "11"},
      {Shape::from_args_opt_number2, "[1, 'a', 3]",
       "error: Incorrect arguments for function f(). Argument 2 was the wrong type. Expected a f64 but found 'a'"},
      {Shape::from_args_opt_int_pair, "[1.5f, 2]",
       "error: Incorrect arguments for function f(). Argument 1 was the wrong type. Expected a i64 but found 1.5f"},
      {Shape::from_args_string_opt_string, "[5, 'a', 'b']",
       "error: Incorrect arguments for function f(). Argument 1 was the wrong type. Expected a string but found 5"},
      {Shape::from_args_string_opt_string, "['a', 'b', 'c']",
       "error: Incorrect arguments for function f(). Expected 1 or 2 arguments."},
      {Shape::from_args_opt_datetime, "[5, 1]",
       "error: Incorrect arguments for function f(). Argument 1 was the wrong type. Expected a datetime but found 5"},
      {Shape::from_args_highlight, "[1, 2]", "error: Incorrect arguments for function f(). Expected 3 or 4 arguments."},
      {Shape::from_args_highlight, "[1, 2, 3]", "1110"},
      {Shape::from_args_http_body, "[1, 2, 3, 4]",
       "error: Incorrect arguments for function f(). Expected 1, 2, or 3 arguments."},
      {Shape::from_args_array_value_closure, "[[], NONE, 5]",
       "error: Incorrect arguments for function f(). Argument 3 was the wrong type. Expected a function but found 5"},
      {Shape::from_args_string_array, "[[u'0190d2a8-ff3f-7b4c-a4a7-5a3f0f6c1e2d', 1]]",
       "error: Incorrect arguments for function f(). Argument 1 was the wrong type. Expected a array<string> but "
       "found 1"},
  };
  for (const Case& c : cases) {
    sql::Value list = val(c.args);
    auto r = convert(c.shape, "f", std::move(list.as_array()));
    std::string got;
    // The size is that of the shape's parameters, not of the list passed: [] for two optional
    // numbers gives 00.
    if (!r) got = "error: " + r.error().message();
    else
      for (std::size_t i = 0; i < r->size(); ++i) got += r->has(i) ? "1" : "0";
    EXPECT_EQ(got, c.want) << c.args;
  }
}

// A string parameter takes a datetime or a uuid as its text.
TEST(Shapes, StringTakesDatetimeAndUuidText) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The text keeps the precision of the literal: no fraction, three digits or six. The uuid comes
  // back in lower case.
  const Case cases[] = {
      {"[d'2024-01-02T03:04:05Z']", "2024-01-02T03:04:05Z"},
      {"[d'2024-01-02T03:04:05.500Z']", "2024-01-02T03:04:05.500Z"},
      {"[d'2024-01-02T03:04:05.123456Z']", "2024-01-02T03:04:05.123456Z"},
      {"[u'0190D2A8-FF3F-7B4C-A4A7-5A3F0F6C1E2D']", "0190d2a8-ff3f-7b4c-a4a7-5a3f0f6c1e2d"},
  };
  for (const Case& c : cases) {
    sql::Value list = val(c.in);
    auto r = convert(Shape::from_args_string, "f", std::move(list.as_array()));
    // The next line reads from r, so a failed conversion has to end the test here.
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->get<std::string>(0), c.want);
  }
}

}  // namespace
}  // namespace engine::fnc::args
