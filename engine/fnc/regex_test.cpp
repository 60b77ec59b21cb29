#include "engine/fnc/regex.h"

#include <gtest/gtest.h>

#include <string>

#include "base/memory_account.h"

namespace engine::fnc {
namespace {

TEST(RegexArgument, TextsAndValues) {
  struct Case {
    std::string text;
    const char* subject;
    const char* want;  // "match", "no match" or the start of the error
  };
  const Case cases[] = {
      {"a\\/b", "a/b", "match"},
      {"^a/b$", "a/b", "match"},
      {"^a\\/b$", "a\\/b", "no match"},
      {"[", "", "Invalid regular expression: "},
      {std::string("a\0b", 3), "", "Invalid regular expression: \"regex contained NUL byte\""},
  };
  for (const Case& c : cases) {
    auto r = regex_from_text(c.text);
    const std::string got = r ? (r->is_match(c.subject) ? "match" : "no match") : r.error().message();
    EXPECT_EQ(got.substr(0, std::string_view(c.want).size()), c.want) << c.text;
  }
  auto n = regex_from_value(sql::Value(1));
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message(), "Expected a regex but found 1");
}

TEST(RegexArgument, OnePatternIsCompiledOnce) {
  auto a = regex_from_text("x+y");
  auto b = regex_from_text("x+y");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->compiled, b->compiled);
  auto c = regex_from_text("x\\/y");
  auto d = regex_from_text("x/y");
  ASSERT_TRUE(c && d);
  EXPECT_EQ(c->compiled, d->compiled) << "the cache holds the pattern after its \\/ are read";
}

// A pattern compiled inside a step whose blocks are refused in turn: the
// cache stays whole whichever block is refused, and the pattern compiles
// again afterwards.
TEST(RegexArgument, TheCacheStaysWholeWhicheverBlockIsRefused) {
  bool done = false;
  for (std::uint64_t nth = 1; !done && nth < 1000; ++nth) {
    const std::string pattern = "refused " + std::to_string(nth) + "+";
    base::memory::start_block_trial(nth);
    {
      const base::memory::Refusing scope;
      try {
        done = regex_from_text(pattern).has_value();
      } catch (const std::bad_alloc&) {
      }
    }
    const base::memory::BlockTrial t = base::memory::end_block_trial();
    done = done && !t.refused;
    ASSERT_TRUE(regex_cache_is_whole()) << "block " << nth << " refused";
    auto again = regex_from_text(pattern);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->is_match("refused " + std::to_string(nth)));
  }
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace engine::fnc
