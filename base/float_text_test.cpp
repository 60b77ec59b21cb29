/*
 * Pins the exact text that append produces under the JSON and debug layouts, mainly at the window
 * edges, and checks that a float and its widened double each get their own shortest digits.
 */
#include "base/float_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace base::float_text {
namespace {

std::string json(double x) {
  std::string s;
  append(s, x, kJson);
  return s;
}
std::string debug(double x) {
  std::string s;
  append(s, x, kDebug);
  return s;
}

TEST(FloatText, LayoutAroundTheWindow) {
  struct Case {
    double x;
    const char* json;
    const char* debug;
  };
  // 0.00001 sits on the inclusive lower edge of kJson but below that of kDebug, so its two texts
  // differ. 9999999999999998.0 is the last double before 1e16, where both layouts switch to an
  // exponent.
  const Case cases[] = {
      {0.0, "0.0", "0.0"},
      {-0.0, "-0.0", "-0.0"},
      {1.0, "1.0", "1.0"},
      {0.25, "0.25", "0.25"},
      {123.5, "123.5", "123.5"},
      {1e15, "1000000000000000.0", "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0", "9999999999999998.0"},
      {1e16, "1e16", "1e16"},
      {0.00001, "0.00001", "1e-5"},
      {9.5e-6, "9.5e-6", "9.5e-6"},
      {0.0001, "0.0001", "0.0001"},
      {9.9999e-5, "0.000099999", "9.9999e-5"},
      {-2.5e300, "-2.5e300", "-2.5e300"},
      {1.5e-7, "1.5e-7", "1.5e-7"},
      {123456789.5, "123456789.5", "123456789.5"},
      {std::numeric_limits<double>::denorm_min(), "5e-324", "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308", "1.7976931348623157e308"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json(c.x), c.json) << c.json;
    EXPECT_EQ(debug(c.x), c.debug) << c.debug;
  }
}

TEST(FloatText, SinglesUseTheirOwnDigits) {
  std::string s;
  append(s, 1.2f, kJson);
  EXPECT_EQ(s, "1.2");
  // append adds to the string, so earlier text has to be cleared.
  s.clear();
  append(s, static_cast<double>(1.2f), kJson);
  EXPECT_EQ(s, "1.2000000476837158");
  s.clear();
  append(s, 0.75f, kJson);
  EXPECT_EQ(s, "0.75");
}

}  // namespace
}  // namespace base::float_text
