#include "engine/fnc/regex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "base/memory_account.h"
#include "base/regex/regex.h"
#include "base/resident_test_env.h"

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

// A thousand distinct expressions of a shape that holds much after its
// query, over a megabyte each: each is answered, and the process keeps no
// more than the cache's budget and an expression's own most. Each shape runs
// in a process of its own (a test of its own), so that neither finds the
// other's freed blocks.
struct Shape {
  std::function<std::string(int)> pattern;
  // The text a pattern is matched against, and whether it matches.
  std::function<std::pair<std::string, bool>(int)> subject;
};

void expect_the_cache_within_its_bytes(const Shape& shape) {
  constexpr int kPatterns = 1000;
  constexpr std::uint64_t kSlack = std::uint64_t{64} << 20;
  using base::test::resident_held;
  const std::uint64_t start = resident_held();
  ASSERT_GT(start, 0u);
  std::uint64_t most = 0;
  for (int n = 0; n < kPatterns; ++n) {
    auto re = regex_from_text(shape.pattern(n));
    ASSERT_TRUE(re) << n << ": " << re.error().message();
    const auto [subject, matches] = shape.subject(n);
    ASSERT_EQ(re->is_match(subject), matches) << n;
    most = std::max(most, regex_cache_held());
  }
  EXPECT_LE(most, kRegexCacheBytes + base::regex::Regex::kMemory);
  const std::uint64_t now = resident_held();
  EXPECT_LE(now, start + (kRegexCacheBytes + kSlack) * base::test::kFootprint)
      << (now - start) / 1024 / 1024 << " MiB more than at the start";
}

TEST(RegexArgument, TheCacheHoldsItsBytesWhateverItsProgramsTake) {
  std::string large = "I";
  for (int i = 0; i < 20; ++i) large += "a{1000}";
  expect_the_cache_within_its_bytes({[&](int n) { return large + "b" + std::to_string(n); },
                                     [&](int n) {
                                       const bool matches = n % 100 == 0;
                                       return std::pair{matches ? "I" + std::string(20'000, 'a') + "b" +
                                                                      std::to_string(n)
                                                                : "Ia",
                                                        matches};
                                     }});
}

TEST(RegexArgument, TheCacheHoldsItsBytesWhateverItsAutomataGrowTo) {
  std::mt19937 random(7);
  std::string ab(std::size_t{1} << 16, 'a');
  for (char& c : ab) c = (random() & 1) ? 'a' : 'b';
  // The 13th letter before the end is an "a", so that the text followed by
  // "c" and a pattern's number matches that pattern.
  ab[ab.size() - 13] = 'a';
  expect_the_cache_within_its_bytes({[](int n) { return "(?:a|b)*a(?:a|b){12}c" + std::to_string(n); },
                                     [&](int n) {
                                       const bool matches = n % 100 == 0;
                                       return std::pair{matches ? ab + "c" + std::to_string(n) : ab, matches};
                                     }});
}

}  // namespace
}  // namespace engine::fnc
