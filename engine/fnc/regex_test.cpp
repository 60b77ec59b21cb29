#include "engine/fnc/regex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/block_cache.h"
#include "base/memory_account.h"
#include "base/regex/regex.h"
#include "base/resident_test_env.h"
#include "engine/sql/kept.h"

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

// Hundreds of distinct expressions of a shape that holds much after its
// query, the sizes a served page may send, matched from four threads at
// once: each is answered, the cache turns over many times, and once what
// its evictions freed has gone back to the system the process keeps no
// more than the cache's budget and, for each thread, what its last match
// may have added since the cache last looked and the small blocks it keeps.
// Each shape runs in a process of its own (a test of its own), so that
// neither finds the other's freed blocks.
struct Shape {
  std::function<std::string(int)> pattern;
  // The text a pattern is matched against, and whether it matches.
  std::function<std::pair<const std::string*, bool>(int)> subject;
  // Enough to turn the cache over many times: its budget holds two
  // expressions at their most.
  int patterns = 400;
};

void expect_the_cache_within_its_bytes(const Shape& shape) {
  constexpr int kThreads = 4;
  using base::test::resident_held;
  const std::uint64_t start = resident_held();
  ASSERT_GT(start, 0u);
  std::atomic<std::uint64_t> most{0};
  std::atomic<int> next{0};
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int n; (n = next.fetch_add(1)) < shape.patterns;) {
        auto re = regex_from_text(shape.pattern(n));
        if (!re) {
          failures[t] = std::to_string(n) + ": " + re.error().message();
          return;
        }
        const auto [subject, matches] = shape.subject(n);
        if (re->is_match(*subject) != matches) {
          failures[t] = std::to_string(n) + ": the match answered otherwise";
          return;
        }
        const std::uint64_t held = regex_cache_held();
        for (std::uint64_t m = most.load(); held > m && !most.compare_exchange_weak(m, held);) {
        }
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
  EXPECT_LE(most.load(), sql::kept::kRegexBytes + kThreads * base::regex::Regex::kMemory);
  // What the evictions freed goes back on a thread of its own.
  base::test::settle_give_backs();
  const std::uint64_t now = resident_held();
  EXPECT_LE(now, start + (sql::kept::kRegexBytes + kThreads * (base::regex::Regex::kMemory + base::blocks::kThreadBytes)) *
                             base::test::kFootprint)
      << (now - start) / 1024 / 1024 << " MiB more than at the start";
}

// A program of about 600,000 instructions each.
TEST(RegexArgument, TheCacheHoldsItsBytesWhateverItsProgramsTake) {
  std::string large;
  for (int i = 0; i < 600; ++i) large += "a{1000}";
  const std::string no = "Ia";
  std::vector<std::string> yes(10);
  for (int i = 0; i < 10; ++i) yes[i] = "I" + std::to_string(i * 100) + std::string(600'000, 'a');
  expect_the_cache_within_its_bytes({[&](int n) { return "I" + std::to_string(n) + large; },
                                     [&](int n) {
                                       const bool matches = n % 100 == 0;
                                       return std::pair{matches ? &yes[n / 100] : &no, matches};
                                     }});
}

// An automaton that grows to its most on a megabyte of text.
TEST(RegexArgument, TheCacheHoldsItsBytesWhateverItsAutomataGrowTo) {
  std::mt19937 random(7);
  std::string ab(std::size_t{1} << 20, 'a');
  for (char& c : ab) c = (random() & 1) ? 'a' : 'b';
  const std::string no = ab;
  // The 19th letter before the end is an "a", so that the text followed by
  // "c" and a pattern's number matches that pattern.
  ab[ab.size() - 19] = 'a';
  std::vector<std::string> yes(10);
  for (int i = 0; i < 10; ++i) yes[i] = ab + "c" + std::to_string(i * 100);
  expect_the_cache_within_its_bytes({[](int n) { return "(?:a|b)*a(?:a|b){18}c" + std::to_string(n); },
                                     [&](int n) {
                                       const bool matches = n % 100 == 0;
                                       return std::pair{matches ? &yes[n / 100] : &no, matches};
                                     },
                                     // Each match grows its automaton over the whole megabyte, about
                                     // two seconds of a core: 120 still turn the cache over 60 times.
                                     120});
}

}  // namespace
}  // namespace engine::fnc
