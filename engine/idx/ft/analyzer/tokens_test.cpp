/*
 * Checks the tokenizer through its visible results: the token texts for each splitter and some
 * combinations, the character and byte positions, and the errors for ranges outside the text. Most
 * tests go through tokenize, while the range test builds Tokens by hand to get offsets that do not
 * fit.
 */
#include "engine/idx/ft/analyzer/tokens.h"

#include <gtest/gtest.h>

#include "engine/idx/ft/analyzer/analyzer_test_env.h"
#include "engine/sql/value.h"

namespace engine::idx::ft {
namespace {

using fixture::placed;
using fixture::texts;
using T = sql::Tokenizer;
using fixture::Strings;

TEST(Tokenize, SplitsWhereATokenizerSaysAndAroundInvalidCharacters) {
  struct Case {
    std::vector<T> tokenizers;
    std::string text;
    Strings tokens;
  };
  // With Punct a mark opens the token that follows it, hence ".bar"; in "(foo)" the first mark
  // splits before anything has been gathered, so it stays with "foo". In the last case the literal
  // is broken after \xff because c and d are hex digits and would be read as part of the escape.
  const std::vector<Case> cases = {
      {{T::Blank, T::Punct, T::Camel}, "snippet_analyzer camelCase", {"snippet", "_analyzer", "camel", "Case"}},
      {{T::Camel}, "parseXMLDocument", {"parse", "XMLDocument"}},
      {{T::Camel}, "version2Beta", {"version2", "Beta"}},
      {{T::Camel}, "ABC", {"ABC"}},
      {{T::Punct}, "foo.bar()", {"foo", ".bar", "(", ")"}},
      {{T::Punct}, "(foo)", {"(foo", ")"}},
      {{T::Punct}, "snake_case_name", {"snake", "_case", "_name"}},
      {{T::Class}, "abc123def", {"abc", "123", "def"}},
      {{T::Class}, "hello, world", {"hello", ",", "world"}},
      {{}, "hello world", {"hello", "world"}},
      {{T::Blank}, "hello world", {"hello", "world"}},
      {{T::Blank}, "", {}},
      {{T::Blank, T::Class}, " \t€ 😀 — ", {}},
      {{}, "a a", {"a", "a"}},
      // Bytes that are not UTF-8 belong to no token.
      {{}, "ab\xff" "cd\xe2\x82", {"ab", "cd"}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(tokenize(c.tokenizers, c.text)), c.tokens) << c.text;
}

TEST(Tokenize, PositionsCountCharactersAndBytes) {
  // The ï takes two bytes, so "café" starts at character 6 but at byte 7, and its é moves the byte
  // end to 12.
  EXPECT_EQ(placed(tokenize({}, "naïve café")), (Strings{"naïve (0,0,5) [0,6]", "café (6,6,10) [7,12]"}));
  EXPECT_EQ(placed(tokenize({}, "a€b")), (Strings{"a (0,0,1) [0,1]", "b (2,2,3) [4,5]"}));
  const Tokens t = tokenize({}, "naïve");
  EXPECT_EQ(t.list().at(0).len, 5u);
}

TEST(Tokens, ARangeOutsideTheTextFailsAndIntoValueKeepsOrder) {
  // The first range ends past the 3 bytes; the second is empty but starts at the size, which is
  // refused as well.
  Tokens t("abc", {TextToken{.byte_start = 1, .byte_end = 4}, TextToken{.byte_start = 3, .byte_end = 3}});
  EXPECT_EQ(texts(t), (Strings{"error: A value can't be analyzed: Unable to extract the token. The offset position "
                               "(1,4) is out of range (3).",
                               "error: A value can't be analyzed: Unable to extract the token. The offset position "
                               "(3,3) is out of range (3)."}));
  // The conversion stops at the first bad token, so only the (1,4) message comes back.
  auto v = t.into_value();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(),
            "A value can't be analyzed: Unable to extract the token. The offset position (1,4) is out of range (3).");
  auto a = tokenize({}, "a a").into_value();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->to_string(), "['a', 'a']");
}

}  // namespace
}  // namespace engine::idx::ft
