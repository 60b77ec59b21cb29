/*
 * Checks the semantic version reader, the ordering and the query functions with tables of input
 * and expected outcome. The reader is tested on acceptance alone. Comparison and the query
 * functions are tested through their rendered results, so values and error messages share one
 * column of text. A failing row does not stop the ones after it, since the checks use EXPECT.
 */
#include "engine/fnc/string/semver.h"

#include <gtest/gtest.h>

namespace engine::fnc::string {
namespace {

// Puts a failure in the same form as a value, so a row can expect either; the error: prefix keeps
// the two apart.
std::string show(const Result<sql::Value>& r) { return r ? r->as_raw_string() : "error: " + r.error().message(); }

TEST(Semver, ReadsOnlyTheStrictGrammar) {
  // The rows probe the edges of the grammar: the largest 64-bit number passes and the next one
  // fails, and a leading zero is allowed in build text but not in a pre-release number. Spaces
  // around a version are not trimmed away.
  const std::pair<std::string_view, bool> rows[] = {
      {"1.2.3", true},         {"0.0.0", true},          {"1.0.0-alpha.1", true},    {"1.0.0+build.5", true},
      {"1.2.3-0", true},       {"1.2.3+007", true},      {"1.2.3-rc.1+b7", true},    {"1.2.3-a-b.--", true},
      {"18446744073709551615.0.0", true},
      {"", false},             {"1.2", false},           {"v1.2.3", false},          {"01.2.3", false},
      {"1.2.3-", false},       {"1.2.3+", false},        {"1.2.3-01", false},        {"1.2.3-alpha..1", false},
      {" 1.2.3", false},       {"1.2.3 ", false},        {"18446744073709551616.0.0", false},
      {"1.2.3.4", false},      {"1.2.3-a+b+c", false},   {"1.2.3-é", false},         {"1..3", false},
      {"-1.2.3", false},       {"1.2.3+a.", false},
  };
  for (auto [text, ok] : rows) EXPECT_EQ(parse_semver(text).has_value(), ok) << text;
}

TEST(Semver, Compare) {
  struct Row {
    std::string_view a, b;
    int want;
  };
  // Many rows concern build text, where leading zeros break ties: 01 ranks above 1 and below 001,
  // yet 001 still ranks below 2 because value is compared first.
  const Row rows[] = {
      {"1.2.3", "1.2.3", 0},          {"1.2.3", "1.10.0", -1},           {"2.0.0", "1.99.99", 1},
      {"1.0.0-alpha", "1.0.0", -1},   {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-2", "1.0.0-10", -1},    {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0+b", "1.0.0+a", 1},      {"1.0.0", "1.0.0+x", -1},          {"1.0.0+01", "1.0.0+1", 1},
      {"1.0.0+0", "1.0.0+00", -1},    {"1.0.0+00", "1.0.0+1", -1},       {"1.0.0+01", "1.0.0+001", -1},
      {"1.0.0+001", "1.0.0+2", -1},   {"1.0.0+1", "1.0.0+a", -1},        {"1.0.0+a", "1.0.0+a.1", -1},
      {"1.0.0-rc+b", "1.0.0", -1},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(show(semver_compare(r.a, r.b)), std::to_string(r.want)) << r.a << " / " << r.b;
    // The swapped call must give the opposite sign, so every row also checks that the order is
    // symmetric; a row expecting 0 expects 0 both ways.
    EXPECT_EQ(show(semver_compare(r.b, r.a)), std::to_string(-r.want)) << r.b << " / " << r.a;
  }
}

TEST(Semver, ReadersAndWriters) {
  // The calls run while the table is built, before the first check. The increment rows show lower
  // numbers being reset and suffixes kept, and the set rows show the other numbers left as they
  // were.
  const std::pair<Result<sql::Value>, std::string_view> rows[] = {
      {semver_major("1.2.3-rc.1+b7"), "1"},
      {semver_patch("0.0.0"), "0"},
      {semver_minor("4.5.6"), "5"},
      {semver_inc_major("1.2.3-rc.1+b7"), "2.0.0-rc.1+b7"},
      {semver_inc_minor("1.2.3"), "1.3.0"},
      {semver_inc_patch("1.2.3"), "1.2.4"},
      {semver_set_minor("1.2.3", 9), "1.9.3"},
      {semver_set_major("1.2.3-beta", 0), "0.2.3-beta"},
      {semver_set_patch("1.2.3+x", 18446744073709551615u), "1.2.18446744073709551615+x"},
      {semver_major("9223372036854775807.0.0"), "9223372036854775807"},
      {semver_major("1.2"), "error: Incorrect arguments for function string::semver::major(). Invalid semantic version"},
      {semver_set_patch("x", 1),
       "error: Incorrect arguments for function string::semver::set::patch(). Invalid semantic version"},
      {semver_compare("x", "y"),
       "error: Incorrect arguments for function string::semver::compare(). Invalid semantic version string for left argument"},
      {semver_compare("1.0.0", "y"),
       "error: Incorrect arguments for function string::semver::compare(). Invalid semantic version string for right argument"},
      // Past the signed range a number cannot be read back, and the largest
      // one cannot be incremented.
      {semver_major("9223372036854775808.0.0"),
       "error: Incorrect arguments for function string::semver::major(). Semantic version number exceeds the integer range"},
      {semver_inc_patch("0.0.18446744073709551615"),
       "error: Incorrect arguments for function string::semver::inc::patch(). Semantic version number cannot be incremented"},
  };
  for (const auto& [got, want] : rows) EXPECT_EQ(show(got), want);
}

}  // namespace
}  // namespace engine::fnc::string
