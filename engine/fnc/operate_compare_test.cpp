/*
 * Pins equality, matching and ordering through tables of expressions with their expected texts,
 * then tests the fuzzy matcher behind `~` directly. The matcher tests call fuzzy::shared() and
 * compare its scores, partly against each other and partly as exact numbers. Those numbers are
 * written as sums of their parts, so a failing row points to the bonus or penalty that moved.
 */
#include "engine/fnc/fuzzy.h"
#include "engine/fnc/operate_test_util.h"

namespace engine::fnc::operate::testing {
namespace {

// Numbers compare by value across kinds and datetimes as instants, whatever their offset, but 1 =
// '1' is false: the string is not read as a number.
TEST(OperateCompare, LooseAndExactEquality) {
  check({
      {"1 = 1.0", "true"},
      {"1 == 1.0", "true"},
      {"1 = 1dec", "true"},
      {"1 = '1'", "false"},
      {"1 != '1'", "true"},
      {"NONE = NONE", "true"},
      {"NULL = NULL", "true"},
      {"NONE = NULL", "false"},
      {"true = true", "true"},
      {"1s = 1000ms", "true"},
      {"d'2024-01-01T00:00:00Z' = d'2024-01-01T01:00:00+01:00'", "true"},
      {"{ a: 1 } = { a: 1.0 }", "true"},
      {"{ a: 1 } = { a: 1, b: 2 }", "false"},
      {"[1, 2] = [1, 2]", "true"},
      {"[1, 2] = [2, 1]", "false"},
      {"user:alpha = user:alpha", "true"},
      {"user:alpha = user:beta", "false"},
  });
}

// `==` leaves the expression unapplied, while `!=` is the opposite of `=` and so does apply it.
// Matching respects case: /7B3A/ misses the lower-case uuid.
TEST(OperateCompare, RegularExpressionsMatchTexts) {
  check({
      {"'abc' = /b/", "true"},
      {"/b/ = 'abc'", "true"},
      {"'abc' = /^b/", "false"},
      {"'abc' == /b/", "false"},
      {"'abc' != /b/", "false"},
      {"/b/ = /b/", "true"},
      {"/b/ = /c/", "false"},
      {"[ 'abc' ] = [ /b/ ]", "false"},
      {"user:alpha = /^user:/", "true"},
      {"/^user:al/ = user:alpha", "true"},
      {"user:⟨a b⟩ = /⟨a b⟩/", "true"},
      {"u'0190e1c2-7b3a-7c4e-9a1b-2c3d4e5f6a7b' = /^0190e1c2-/", "true"},
      {"/7B3A/ = u'0190e1c2-7b3a-7c4e-9a1b-2c3d4e5f6a7b'", "false"},
      {"1 = /1/", "false"},
      {"/1/ = 1", "false"},
  });
}

// Only the left array is spread: each element of [[1], [1.0]] is compared with the whole of [1].
TEST(OperateCompare, AllAndAnyEqual) {
  check({
      {"[1, 1] *= 1", "true"},
      {"[1, 2] *= 1", "false"},
      {"[] *= 1", "true"},
      {"[] ?= 1", "false"},
      {"[1, 2] ?= 2", "true"},
      {"[1, 2] ?= 3", "false"},
      {"1 *= 1", "true"},
      {"1 ?= 2", "false"},
      {"['abc', 'xbz'] *= /b/", "true"},
      {"[[1], [1.0]] *= [1]", "true"},
  });
}

// The pattern's characters must appear in order, with gaps allowed. In these rows case is folded
// for ASCII letters but not for others: 'ÄBC' matches 'Äb' and not 'äb'. An empty pattern matches
// even an empty string.
TEST(OperateCompare, FuzzyMatching) {
  check({
      {"'hello world' ~ 'hlo'", "true"},
      {"'Hello' ~ 'hel'", "true"},
      {"'hello' ~ 'HEL'", "true"},
      {"'abc' ~ 'acb'", "false"},
      {"'abc' !~ 'acb'", "true"},
      {"'x' ~ ''", "true"},
      {"'' ~ ''", "true"},
      {"'' ~ 'a'", "false"},
      {"'ab' ~ 'abc'", "false"},
      {"'abc' ~ 1", "false"},
      {"'abc' ~ /b/", "false"},
      {"1 ~ 1", "true"},
      {"1 ~ 1.0", "true"},
      {"user:a ~ /a/", "true"},
      {"'ÄBC' ~ 'äb'", "false"},
      {"'ÄBC' ~ 'Äb'", "true"},
      {"'grüße' ~ 'GRÜ'", "false"},
      {"'grüße' ~ 'GRü'", "true"},
      {"u'0190e1c2-7b3a-7c4e-9a1b-2c3d4e5f6a7b' ~ '0190-7C4E'", "true"},
      {"u'0190e1c2-7b3a-7c4e-9a1b-2c3d4e5f6a7b' ~ 1", "false"},
      {"['apple', 'banana'] ?~ 'ban'", "true"},
      {"['apple', 'banana'] *~ 'a'", "true"},
      {"['apple', 'cherry'] *~ 'a'", "false"},
      {"['apple', 'cherry'] ?~ 'z'", "false"},
      {"[] *~ 'a'", "true"},
      {"[] ?~ 'a'", "false"},
      {"'banana' *~ 'bnn'", "true"},
  });
}

// Different kinds have an order too, NONE before numbers before strings, while numbers of
// different kinds compare by value: 2 >= 2.0 holds and 2 > 2.0 does not.
TEST(OperateCompare, Ordering) {
  check({
      {"NONE < 0", "true"},
      {"2 >= 2.0", "true"},
      {"2 > 2.0", "false"},
      {"1 < 'a'", "true"},
      {"1 < 1.5dec", "true"},
      {"'b' > 'a'", "true"},
      {"[1, 2] < [1, 3]", "true"},
      {"1h <= 60m", "true"},
      {"<int> 1 < <int> 2", "false"},
      {"<int> 1 <= <int> 2", "false"},
      {"<int> 1 > <int> 2", "false"},
      {"<int> 1 >= <int> 2", "false"},
  });
}

TEST(FuzzyMatcher, ScoresFavourTighterMatches) {
  const auto& m = fuzzy::shared();
  EXPECT_EQ(&m, &fuzzy::shared());
  struct Row {
    std::string_view text, pattern;
    bool matches;
  };
  const Row rows[] = {
      {"hello world", "hlo", true}, {"hello", "HEL", true}, {"abc", "acb", false},
      {"x", "", true},              {"", "x", false},       {"ÄBC", "äb", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(m.matches(row.text, row.pattern), row.matches) << row.text << " " << row.pattern;
    // The score must be empty exactly where matches is false; the comparisons below dereference it
    // without a test.
    EXPECT_EQ(m.score(row.text, row.pattern).has_value(), row.matches) << row.text << " " << row.pattern;
  }
  // A run of adjacent characters beats a scattered match, a match at the
  // start of a word beats one inside it, and an exact case beats a folded one.
  EXPECT_GT(*m.score("abcxyz", "abc"), *m.score("axbxcx", "abc"));
  EXPECT_GT(*m.score("foo bar", "b"), *m.score("foobar", "b"));
  EXPECT_GT(*m.score("fooBar", "B"), *m.score("foobar", "b"));
  EXPECT_GT(*m.score("abc", "abc"), *m.score("ABC", "abc"));
  EXPECT_GT(*m.score("ab", "ab"), *m.score("xab", "ab"));
  // The best placement wins, not the tightest run: here the start bonus
  // outweighs the gap.
  EXPECT_EQ(m.score("axxxab", "ab"), 31 + 16 - 7);
  EXPECT_EQ(m.score("zzzzab", "ab"), -1 + 16 + 16 + 4);
}

TEST(FuzzyMatcher, ScoresOfSmallCasesAreExact) {
  // Every alignment starts at −1; match 16 each; the head bonus 8, doubled
  // at the text's first character and carried along a run; 7 after a soft
  // separator; 6 at a camel-case step; a gap of g characters costs 3 + g.
  struct Row {
    std::string_view text, pattern;
    std::int64_t score;
  };
  // In "axb" the a gives 31 and the b 16, less 4 for a gap of one, so 43. A folded case costs 2:
  // "A" against "a" is -1 + 32 - 2 = 29.
  const Row rows[] = {
      {"a", "a", -1 + 16 + 16},
      {"ab", "ab", -1 + 16 + 16 + 16 + 16},
      {"xa", "a", -1 + 16},
      {"axb", "ab", 31 + 16 - 4},
      {"axxb", "ab", 31 + 16 - 5},
      {"A", "a", -1 + 32 - 2},
      {"x-a", "a", -1 + 16 + 7},
      {"xA", "a", -1 + 16 + 6 - 2},
  };
  for (const Row& row : rows) EXPECT_EQ(fuzzy::shared().score(row.text, row.pattern), row.score) << row.text;
}

}  // namespace
}  // namespace engine::fnc::operate::testing
