/*
 * Runs short texts through the JSON parser and checks the tree or the error message that comes
 * back. The cases cover the nesting limit, repeated keys and the position given for broken text.
 * Each test builds its own input and shares no state with the others.
 */
#include "sdk/json/parse.h"

#include <gtest/gtest.h>

#include <string>

namespace sdk::json {
namespace {

// The innermost pair is empty, so n is the exact depth: 2 gives "[[]]".
std::string nested(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }

TEST(JsonParse, NestingStopsPast1024Levels) {
  EXPECT_TRUE(parse(nested(1024)));
  for (std::size_t n : {std::size_t(1025), std::size_t(100000)}) {
    auto r = parse(nested(n));
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().message(), "Serialization error: nesting exceeds 1024 levels");
  }
  // Objects count as levels too, and an unclosed text still fails on depth first.
  std::string objects;
  for (int i = 0; i < 1025; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse(objects).error().message(), "Serialization error: nesting exceeds 1024 levels");
}

TEST(JsonParse, RepeatedKeyKeepsTheLastValueAtTheFirstPlace) {
  auto r = parse(R"({"a":1,"b":2,"a":[3]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(to_text(*r), R"({"a":[3],"b":2})");
  // Past the point where keys are indexed.
  std::string text = "{";
  // Writes k0 to k39 in order, so entry i belongs to key ki. Repeating k3 and k39 afterwards must
  // leave 40 entries and change only those two values.
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k3\":\"last\",\"k39\":null}";
  auto big = parse(text);
  ASSERT_TRUE(big);
  ASSERT_EQ(big->as_object().size(), 40u);
  EXPECT_EQ(big->as_object().entries()[3].second, Json("last"));
  EXPECT_TRUE(big->as_object().entries()[39].second.is_null());
}

TEST(JsonParse, BadTextNamesWhere) {
  auto r = parse("{\n  \"a\": tru }");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("Serialization error: parse error at line 2, column ")) << r.error().message();
  EXPECT_FALSE(parse(""));
  EXPECT_FALSE(parse("[1] [2]"));
}

}  // namespace
}  // namespace sdk::json
