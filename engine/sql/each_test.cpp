/*
 * Checks the path listings by running small values and paths through each, every and
 * resolve_positions and comparing the text of the results. The tables pin down order as well as
 * content, since paths are compared as one joined string. Two further tests look at what text
 * alone does not show: which part type a result keeps, and that the listing order allows values to
 * be cut one by one from a copy.
 */
#include "engine/sql/fmt.h"
#include "engine/sql/value_ops_test.h"

namespace engine::sql::value_ops {
namespace {

using testing::P;
using testing::T;
using testing::V;

TEST(ValueOpsEach, Table) {
  struct Case {
    const char* value;
    Idiom path;
    const char* want;
  };
  // The tags.name row shows an array using up a field part: the result is tags[0], without the
  // name. The WHERE rows show that each does not evaluate the condition; it spreads over an array
  // and finds nothing on a number.
  const Case cases[] = {
      {"{ a: 1 }", P(""), ""},
      {"{ tags: [] }", P("tags[*]"), ""},
      {"{ tags: 5 }", P("tags[*]"), ""},
      {"{ tags: [true, false] }", P("tags[*]"), "tags[0], tags[1]"},
      {"{ tags: [1, 2] }", P("tags[$]"), "tags[$]"},
      {"{ tags: [1, 2] }", P("tags[5]"), ""},
      {"{ tags: [1, 2] }", P("tags[1]"), "tags[1]"},
      {"{ b: 1, a: 2 }", P("[*]"), "a, b"},
      {"{ tags: [{ name: 1 }] }", P("tags.name"), "tags[0]"},
      {"{ a: { b: 1 } }", P("a.c"), ""},
      {"{ a: [{ b: [1, 2] }, { b: [3] }] }", P("a[*].b[*]"), "a[0].b[0], a[0].b[1], a[1].b[0]"},
      {"{ a: [1, 2] }", P("a[WHERE true]"), "a[0], a[1]"},
      {"{ a: 1 }", P("a[WHERE true]"), ""},
  };
  for (const Case& c : cases) {
    auto got = each(V(c.value), c.path.parts);
    // An empty path gives one result with no parts, which is checked by count and parts; the want
    // text of that row is not read.
    if (c.path.parts.empty()) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_TRUE(got[0].parts.empty());
    } else {
      EXPECT_EQ(T(got), c.want) << c.value << " each " << to_string(c.path);
    }
  }
}

// The part of the input path is kept as written: [$] stays [$].
TEST(ValueOpsEach, KeepsInputParts) {
  auto got = each(V("{ tags: [1, 2] }"), P("tags[$]").parts);
  ASSERT_EQ(got.size(), 1u);
  // Part 0 is the field tags and part 1 the position. A listing that resolved it would hold an
  // Index here.
  EXPECT_TRUE(std::holds_alternative<Part::Last>(got[0].parts[1].v));
}

TEST(ValueOpsEvery, Table) {
  struct Case {
    const char* value;
    const char* start;  // nullptr: no start path
    bool steps, arrays;
    const char* want;
  };
  // The first four rows run one value through the four flag settings. Steps decides whether a
  // appears before a.b, arrays whether c[1] and c[0] follow c; c itself appears in all four.
  const Case cases[] = {
      {"{ a: { b: 1 }, c: [1, 2] }", nullptr, true, true, "a, a.b, c, c[1], c[0]"},
      {"{ a: { b: 1 }, c: [1, 2] }", nullptr, false, false, "a.b, c"},
      {"{ a: { b: 1 }, c: [1, 2] }", nullptr, true, false, "a, a.b, c"},
      {"{ a: { b: 1 }, c: [1, 2] }", nullptr, false, true, "a.b, c, c[1], c[0]"},
      {"{}", nullptr, true, true, ""},
      {"{}", nullptr, false, false, ""},
      {"{ a: [] }", nullptr, true, true, "a"},
      {"{ x: [1, 2, 3] }", nullptr, true, true, "x, x[2], x[1], x[0]"},
      {"{ a: {}, b: NONE }", nullptr, true, true, "a, b"},
      {"{ a: {}, b: NONE }", nullptr, false, false, "a, b"},
      {"{ x: [{ a: 1 }, [2]] }", nullptr, true, true, "x, x[1], x[1][0], x[0], x[0].a"},
      {"{ tags: [1] }", "tags[*]", true, true, "tags, tags[0]"},
      {"{ tags: [] }", "tags[*]", true, true, "tags[*]"},
      {"{ a: { b: { c: 1 } } }", "a", true, true, "a, a.b, a.b.c"},
      {"{ a: 1 }", "z", true, true, "z"},
  };
  for (const Case& c : cases) {
    // Declared outside the condition because every receives its address below.
    Idiom start;
    if (c.start) start = P(c.start);
    auto got = every(V(c.value), c.start ? &start : nullptr, c.steps, c.arrays);
    EXPECT_EQ(T(got), c.want) << c.value << " " << c.steps << c.arrays;
  }
}

TEST(ValueOpsResolvePositions, Table) {
  struct Case {
    const char* value;
    Idiom path;
    const char* want;  // path => value, joined by "; "
  };
  // Where each would list nothing, a missing field here still yields its path with NONE. Positions
  // past the end and an empty array yield no pair.
  const Case cases[] = {
      {"{}", P("a.b"), "a.b => NONE"},
      {"{ a: 5 }", P("a.b.c"), "a.b.c => NONE"},
      {"{ a: [{ b: 1 }, {}] }", P("a[*].b"), "a[0].b => 1; a[1].b => NONE"},
      {"{ a: [] }", P("a[*].b"), ""},
      {"{ a: [1, 2] }", P("a[5]"), ""},
      {"{ a: [1, 2] }", P("a[$]"), "a[$] => 2"},
      {"{ a: { '3': 9 } }", P("a[3]"), "a[3] => 9"},
      {"{ a: { b: 1 } }", P("a[3]"), "a[3] => NONE"},
      {"{ b: 1, a: 2 }", P("[*]"), "a => 2; b => 1"},
      {"{ a: [{ b: 1 }] }", P("a.b"), "a[0] => { b: 1 }"},
      {"{ a: 1 }", P("a[WHERE true]"), ""},
  };
  for (const Case& c : cases) {
    std::string got;
    for (const auto& [path, v] : resolve_positions(V(c.value), c.path.parts)) {
      if (!got.empty()) got += "; ";
      got += to_string(path) + " => " + T(v);
    }
    EXPECT_EQ(got, c.want) << c.value << " " << to_string(c.path);
  }
  // With no path to follow, the whole value comes back paired with an empty path.
  auto whole = resolve_positions(V("[1, { a: 2 }]"), {});
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_TRUE(whole[0].first.parts.empty());
  EXPECT_EQ(T(whole[0].second), "[1, { a: 2 }]");
}

// Removing listed paths one after another in list order never shifts a
// position still to be removed: array elements come last first.
TEST(ValueOpsEvery, RemovalInListOrderFindsEachValueInPlace) {
  const Value original = V("{ a: [1, [2, 3], { b: [4, 5] }, 6], c: { d: 7 } }");
  Value v = original;
  std::size_t removed = 0;
  // The list and the expected values come from the original, so the cuts made in v cannot
  // influence either.
  for (const Idiom& p : every(original, nullptr, true, true)) {
    const Value was = pick(original, p.parts);
    // A container is listed ahead of its contents, so cutting it here would take away values whose
    // paths are still to come.
    if (was.is_array() || was.is_object()) continue;
    // With ascending positions this would fail: once a[0] is cut, a[1] would name what used to be
    // a[2].
    EXPECT_EQ(T(pick(v, p.parts)), T(was)) << to_string(p);
    cut(v, p.parts);
    ++removed;
  }
  // The leaves are the numbers 1 to 7, one cut each.
  EXPECT_EQ(removed, 7u);
  // Emptied containers remain. The two blanks in the last braces are the opening and closing marks
  // of plain mode, each with its own blank.
  EXPECT_EQ(T(v), "{ a: [[], { b: [] }], c: {  } }");
}

}  // namespace
}  // namespace engine::sql::value_ops
