#include "base/regex/regex.h"

#include <gtest/gtest.h>

namespace {

TEST(Regex, CompilesMatchesAndReportsErrors) {
  auto re = base::regex::Regex::compile("a/b+");
  ASSERT_TRUE(re);
  EXPECT_EQ(re->pattern(), "a/b+");
  EXPECT_TRUE(re->is_match("xxa/bbb"));
  EXPECT_FALSE(re->is_match("ab"));
  auto bad = base::regex::Regex::compile("a(b");
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().empty());
  // Matching stays linear where backtracking engines explode.
  auto evil = base::regex::Regex::compile("(a+)+$");
  ASSERT_TRUE(evil);
  EXPECT_FALSE(evil->is_match(std::string(5000, 'a') + "!"));
}

}  // namespace
