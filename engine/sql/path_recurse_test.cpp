/*
 * Checks how a path repeats itself, first by calling bounds() on repeat counts and then by
 * evaluating whole paths. The records kept in memory link to each other, so one repetition of
 * `.link` moves from a record to the next one. read() turns a result, value or error, into text,
 * and the tables compare that text with an expected string. chain() supplies the three-record list
 * the walks share, to which the tests add cycles and longer chains.
 */
#include <gtest/gtest.h>

#include "engine/sql/path_test_env.h"

namespace engine::sql::path_ops {
namespace {

using testing::path;
using testing::TestEnv;
using testing::text;
using testing::val;

// The path runs without a surrounding document. An error comes back as text with an "error: "
// prefix, so one string comparison covers success and failure.
std::string read(TestEnv& env, std::string_view value, std::string_view p) {
  const Value v = val(value);
  return text(get(v, env, nullptr, path(p)));
}

TEST(PathRecursion, Bounds) {
  using R = Recurse;
  // The limit itself is allowed: 1..256 passes while 300 fails. A maximum below the minimum is
  // accepted as well, so 3..1 comes back unchanged.
  const std::pair<Recurse, std::string> cases[] = {
      {R{R::Fixed{0}}, "Found 0 for bound but expected at least 1."},
      {R{R::Range{0, std::nullopt}}, "Found 0 for bound but expected at least 1."},
      {R{R::Range{1, 300}}, "Found 300 for bound but expected 256 at most."},
      {R{R::Fixed{300}}, "Found 300 for bound but expected 256 at most."},
      {R{R::Range{1, 256}}, "1..256"},
      {R{R::Range{std::nullopt, std::nullopt}}, "1.."},
      {R{R::Range{3, 1}}, "3..1"},
      {R{R::Fixed{4}}, "4..4"},
  };
  for (const auto& [r, want] : cases) {
    auto b = bounds(r, 256);
    // A missing maximum prints as nothing, which makes an open range read "1..". A failure shows
    // its bare message here, without the prefix that text() adds.
    const std::string got = b ? std::to_string(b->min) + ".." + (b->max ? std::to_string(*b->max) : "")
                              : b.error().message();
    EXPECT_EQ(got, want);
  }
}

// n:a -> n:b -> n:c by their link fields.
TestEnv chain(std::string_view last_link) {
  TestEnv env;
  env.records["n:a"] = val("{id: n:a, name: 'a', link: n:b}");
  env.records["n:b"] = val("{id: n:b, name: 'b', link: n:c}");
  // last_link lands right after the name, so it must be empty or begin with a comma. When it is
  // empty, n:c has no link and a third step from n:a finds NONE.
  env.records["n:c"] = val("{id: n:c, name: 'c'" + std::string(last_link) + "}");
  return env;
}

TEST(PathRecursion, Walks) {
  struct Case {
    const char* value;
    const char* path;
    const char* want;
  };
  TestEnv env = chain("");
  env.records["s:1"] = val("{id: s:1, link: s:1}");
  env.records["m:1"] = val("{id: m:1, link: m:2}");
  env.records["m:2"] = val("{id: m:2, link: m:1}");
  // This chain is longer than the limit of 256, so an open walk from e:0 hits the limit before it
  // reaches the end.
  for (int i = 0; i < 300; ++i)
    env.records["e:" + std::to_string(i)] = val("{link: e:" + std::to_string(i + 1) + "}");
  // A step that returns its own input ends the walk, so s:1 started from itself completes no step
  // and gives NONE. The two-record cycle is not noticed that way: an odd count such as 5 lands on
  // m:2, an even one such as 256 lands back on m:1, and an open range runs into the limit.
  const Case cases[] = {
      {"n:a", ".{2}.link", "n:c"},
      {"n:a", ".{3}.link", "NONE"},
      {"n:a", ".{1..}.link", "n:c"},
      {"n:a", ".{3..}.link", "NONE"},
      // The inner path repeats; the parts after it apply once, at the end.
      {"n:a", ".{2}(.link).name", "'c'"},
      {"{ x: n:a }", ".{2}(.link)", "NONE"},
      {"{ id: s:1, link: s:1 }", ".{1..}.link", "s:1"},
      {"s:1", ".{1..}.link", "NONE"},
      {"m:1", ".{1..}.link", "error: Exceeded the idiom recursion limit of 256."},
      {"m:1", ".{1..5}.link", "m:2"},
      {"m:1", ".{1..256}.link", "m:1"},
      {"e:0", ".{1..}.link", "error: Exceeded the idiom recursion limit of 256."},
      {"e:0", ".{..255}.link", "e:255"},
      {"n:a", ".{3..1}.link", "n:b"},
      {"{a: [[1, NONE], NONE, [NONE, NULL], 2]}", ".{1}.a", "[1, NONE, 2]"},
      {"n:a", ".{0}.link", "error: Found 0 for bound but expected at least 1."},
      {"n:a", ".{1..300}.link", "error: Found 300 for bound but expected 256 at most."},
  };
  for (const auto& c : cases) EXPECT_EQ(read(env, c.value, c.path), c.want) << c.value << c.path;

  // Where the chain ends in an empty array, so does the walk.
  TestEnv empty = chain(", link: []");
  // The third step reads the link of n:c. The empty array it finds is the result, where a missing
  // link gives NONE.
  EXPECT_EQ(read(empty, "n:a", ".{3}.link"), "[]");
}

TEST(PathRecursion, UnboundedWalkStopsAtTheLimit) {
  // 255 new values are allowed; the 256th fails.
  TestEnv env;
  for (int i = 0; i < 300; ++i)
    env.records["e:" + std::to_string(i)] = val("{link: e:" + std::to_string(i + 1) + "}");
  // With its link gone, e:255 is the last value, reached after 255 steps. Giving it a link again
  // below makes step 256 yield another new value, which fails.
  env.records["e:255"] = val("{}");
  EXPECT_EQ(read(env, "e:0", ".{1..}.link"), "e:255");
  env.records["e:255"] = val("{link: e:256}");
  env.records["e:256"] = val("{}");
  EXPECT_EQ(read(env, "e:0", ".{1..}.link"), "error: Exceeded the idiom recursion limit of 256.");
  env.recursion_limit = 10;
  EXPECT_EQ(read(env, "e:0", ".{1..}.link"), "error: Exceeded the idiom recursion limit of 10.");
}

TEST(PathRecursion, TreesAtTheRepeatPoint) {
  TestEnv env = chain("");
  struct Case {
    const char* value;
    const char* path;
    const char* want;
  };
  // `@` marks where the path starts over on the value reached so far, and the bounds limit how
  // deep the tree grows. With 1..2 the third level stays the bare id n:c; with 1..3 it is expanded
  // and its own missing link shows as NONE.
  const Case cases[] = {
      {"n:a", ".{1..3}.{ name, next: link.@ }",
       "{ name: 'a', next: { name: 'b', next: { name: 'c', next: NONE } } }"},
      {"n:a", ".{1..2}.{ name, next: link.@ }", "{ name: 'a', next: { name: 'b', next: n:c } }"},
      {"[n:b, n:c]", ".{1..}.{ name, next: link.@ }",
       "[{ name: 'b', next: { name: 'c', next: NONE } }, { name: 'c', next: NONE }]"},
      // Below the minimum an empty recursion gives NONE, not an entry.
      {"n:b", ".{3..}.{ name, next: link.@ }", "NONE"},
      {"NONE", ".{1..}.{ name, next: link.@ }", "NONE"},
      {"n:a", ".{1..}.link.@", "n:c"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(env, c.value, c.path), c.want) << c.value << c.path;
}

}  // namespace
}  // namespace engine::sql::path_ops
