#include "base/regex/regex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/memory_account.h"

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

namespace {

// The most bytes compiling `pattern` held at once, to within a grain.
std::uint64_t compile_peak(const std::string& pattern) {
  auto account = base::memory::Account::make(UINT64_MAX, nullptr);
  (void)base::regex::Regex::compile(pattern, account.get());
  return static_cast<std::uint64_t>(account->peak());
}

std::string repeated(std::string_view unit, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += unit;
  return out;
}

// The estimate from the text holds the compile's real peak from above, and
// not by more than a few times, over counted repeats of literals, groups,
// classes and nested counts; the compile itself is the oracle.
TEST(Regex, TheExpansionEstimateBoundsTheCompilesPeak) {
  const std::string cases[] = {
      repeated("(a{2,100})", 8 << 10),   repeated("a{1000}", 2 << 10),        repeated("[a-z]{50}", 4 << 10),
      repeated("(?:ab|cd){20,}", 2 << 10), repeated("((a{10}){10})", 2 << 10), repeated("x\\d{30}", 2 << 10),
      repeated("(?P<n>\\w{40})", 1 << 10), repeated("\\p{Greek}{20}", 1 << 10), repeated("\\pL{20}", 64),
      repeated("[^\\p{Han}x]{9}", 128),  repeated("[[:alpha:]0-9_-]{8,12}", 2 << 10), "(?i)" + repeated("ab{30}", 2 << 10),
      repeated("\\pN{9}", 64),
  };
  for (const std::string& p : cases) {
    ASSERT_TRUE(base::regex::Regex::compile(p)) << p.substr(0, 40);
    const std::uint64_t peak = compile_peak(p), estimate = base::regex::Regex::expansion(p);
    std::printf("%-16s peak %8llu KiB, estimate %8llu KiB\n", p.substr(0, 16).c_str(),
                static_cast<unsigned long long>(peak >> 10), static_cast<unsigned long long>(estimate >> 10));
    EXPECT_GE(estimate + base::memory::kGrain, peak) << p.substr(0, 40);
    EXPECT_LE(estimate, peak * 6 + (std::uint64_t{1} << 20)) << p.substr(0, 40);
  }
  // Plain patterns cost about their text.
  EXPECT_LT(base::regex::Regex::expansion("^[a-z]+@example\\.com$"), 8u << 10);
  // Millions of nested groups are read without the call stack (they ended
  // the process), each a node or two, and open groups end with the text.
  const std::size_t deep = 4'000'000;
  const std::string nested = std::string(deep, '(') + "a" + std::string(deep, ')');
  EXPECT_GE(base::regex::Regex::expansion(nested), deep * 96);
  EXPECT_LE(base::regex::Regex::expansion(nested), 2 * deep * 96 + 96);
  EXPECT_EQ(base::regex::Regex::expansion(std::string(deep, '(')), base::regex::Regex::expansion(nested) - 96);
}

}  // namespace
