/*
 * Checks the path primitives that need no evaluation, mainly through tables of parsed values and
 * expected text. Picks and idioms are compared in printed form, selections through both slice
 * overloads at once, and orderings as one of four symbols. Paths come from parsed text or are put
 * together from parts by hand. No test needs a path environment, as none of the functions under
 * test takes one.
 */
#include <gtest/gtest.h>

#include "engine/sql/fmt.h"
#include "engine/sql/path_test_env.h"

namespace engine::sql::path_ops {
namespace {

using testing::path;
using testing::val;

TEST(PathPick, Table) {
  struct Case {
    const char* value;
    std::vector<Part> path;
    const char* want;
  };
  const Part first{Part::First{}};
  // Its condition is plain true, yet pick does not evaluate conditions, so the object row expects
  // NONE.
  const Part where{Part::Where{Value(true)}};
  // The index rows pin down positions: 1.0 and 1dec name the second element, while -1, -1.5 and
  // 1.9 name none. A field applied to an array reaches its elements, and a miss there keeps its
  // place as NONE.
  const Case cases[] = {
      {"{a: [1, {b: 2}]}", {}, "{ a: [1, { b: 2 }] }"},
      {"[]", {first}, "NONE"},
      {"[]", path("[$]"), "NONE"},
      {"[]", path("[0]"), "NONE"},
      {"[5, 6]", {first}, "5"},
      {"[5, 6]", path("[$]"), "6"},
      {"[5, 6]", path("[-1]"), "NONE"},
      {"[5, 6]", {Part{Part::Index{Number(-1.5)}}}, "NONE"},
      {"[5, 6]", {Part{Part::Index{Number(1.9)}}}, "NONE"},
      {"[5, 6]", {Part{Part::Index{Number(1.0)}}}, "6"},
      {"[5, 6]", {Part{Part::Index{Number(Decimal::from_i64(1))}}}, "6"},
      {"[{a: 1}, 5]", path("a"), "[1, NONE]"},
      {"[[{a: 1}], [{a: 2}, 3]]", path("a"), "[[1], [2, NONE]]"},
      {"{'1': 'x'}", path("[1]"), "'x'"},
      {"{a: 1}", {where}, "NONE"},
      {"{x: {a: 1}, y: {a: 2}, z: 3}", path("[*].a"), "[1, 2, NONE]"},
      {"{a: {b: [1, 2]}}", path("a.b[1]"), "2"},
      {"{a: t:1}", path("a.name"), "NONE"},
      {"'text'", path("a"), "NONE"},
  };
  for (const auto& c : cases) {
    const Value v = val(c.value);
    EXPECT_EQ(pick(v, c.path).to_string(), c.want) << c.value << " " << to_string(Idiom(c.path));
  }
}

Range range(Bound<Value> beg, Bound<Value> end) { return Range{std::move(beg), std::move(end)}; }
// in and ex build an included and an excluded bound, so range(in(1), ex(3)) covers positions 1 and
// 2.
Bound<Value> in(Value v) { return Bound<Value>::included(std::move(v)); }
Bound<Value> ex(Value v) { return Bound<Value>::excluded(std::move(v)); }
Bound<Value> open() { return Bound<Value>::unbounded(); }

TEST(PathSlice, ReadAndWriteSelectTheSame) {
  // An expected none means no selection, while [] is a valid but empty one. An end past the array
  // is refused, not shortened: in(4) fails on four elements where ex(4) takes them all.
  const std::pair<Range, const char*> cases[] = {
      {range(in(1), ex(3)), "[2, 3]"},
      {range(in(1), in(3)), "[2, 3, 4]"},
      {range(in(0), in(4)), "none"},
      {range(in(0), ex(5)), "none"},
      {range(in(0), ex(4)), "[1, 2, 3, 4]"},
      {range(in(3), ex(1)), "none"},
      {range(in(2), ex(2)), "[]"},
      {range(ex(1), open()), "[3, 4]"},
      {range(open(), ex(2)), "[1, 2]"},
      {range(open(), open()), "[1, 2, 3, 4]"},
      {range(in("a"), ex(2)), "none"},
      {range(in(0), ex("b")), "none"},
      {range(in(-1), ex(2)), "none"},
      {range(in(0.5), ex(2)), "none"},
      {range(in(1.0), ex(2.0)), "[2]"},
      {range(ex(Value(std::int64_t(-1))), open()), "none"},
  };
  for (const auto& [r, want] : cases) {
    Array a{1, 2, 3, 4};
    auto read = slice(r, std::span<const Value>(a));
    auto write = slice(r, std::span<Value>(a));
    const std::string got = read ? Value(Array(read->begin(), read->end())).to_string() : "none";
    EXPECT_EQ(got, want) << Value(r).to_string();
    // Has to stop the test on a mismatch, since the lines below dereference both results when read
    // has one.
    ASSERT_EQ(read.has_value(), write.has_value());
    if (read) {
      // Equal addresses prove that both are views of the same storage, which equal contents would
      // not.
      EXPECT_EQ(read->data(), write->data());
      EXPECT_EQ(read->size(), write->size());
    }
  }
}

TEST(PathToIdiom, Table) {
  // The quotes show where a name is more than a plain identifier: the first row is one field
  // called a.b, not a path of two. The date rows cover fractions of none, 3, 6 and 9 digits.
  const std::pair<Value, const char*> cases[] = {
      {Value("a.b"), "`a.b`"},
      {val("$x"), "x"},
      {val("a[WHERE b]->edge[0]"), "a->edge"},
      {val("<future> { 1 }"), "future"},
      {val("math::max(1, 2)"), "`math::max`"},
      {val("fn::foo(1)"), "`fn::foo`"},
      {val("|$a: any| $a"), "`|$a: any| $a`"},
      {val("d'2024-05-06T07:08:09.12Z'"), "`2024-05-06 07:08:09.120 UTC`"},
      {val("d'2024-05-06T07:08:09Z'"), "`2024-05-06 07:08:09 UTC`"},
      {val("d'2024-05-06T07:08:09.0001Z'"), "`2024-05-06 07:08:09.000100 UTC`"},
      {val("d'2024-05-06T07:08:09.000000001Z'"), "`2024-05-06 07:08:09.000000001 UTC`"},
      {Value(12), "`12`"},
      {val("t:1"), "`t:1`"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(to_string(to_idiom(v)), want) << v.to_string();
}

std::string order(const Value& a, const Value& b, const std::vector<Part>& p, bool collate, bool numeric) {
  const auto c = compare(a, b, p, collate, numeric);
  if (c == std::partial_ordering::less) return "<";
  if (c == std::partial_ordering::greater) return ">";
  if (c == std::partial_ordering::equivalent) return "=";
  // Unordered matches none of the tests above.
  return "?";
}

TEST(PathCompare, Paths) {
  struct Case {
    const char* a;
    const char* b;
    std::vector<Part> path;
    const char* want;
  };
  const Part first{Part::First{}};
  // Missing sides sort first and lengths decide last: [1, 3] beats the longer [1, 2, 9] at the
  // second pair. The last two rows have a value the path cannot enter and compare it whole.
  const Case cases[] = {
      {"{a: 1}", "{}", path("a"), ">"},
      {"{}", "{a: 1}", path("a"), "<"},
      {"{}", "{}", path("a"), "="},
      {"{a: 1}", "{a: 2}", path("[*]"), "?"},
      {"{a: 2}", "{a: 1}", path("a"), ">"},
      {"[1, 2]", "[1, 2, 0]", path("[*]"), "<"},
      {"[1, 3]", "[1, 2, 9]", path("[*]"), ">"},
      {"[{a: 1}, {a: 5}]", "[{a: 1}, {a: 2}, {a: 3}]", path("a"), ">"},
      {"[]", "[1]", {first}, "<"},
      {"[2]", "[1, 9]", {first}, ">"},
      {"[]", "[]", path("[$]"), "="},
      {"[1, 9]", "[2, 3]", path("[$]"), ">"},
      {"[1]", "[1, 2]", path("[1]"), "<"},
      {"[1, 3]", "[1, 2]", path("[1]"), ">"},
      {"5", "{a: 1}", path("a"), "<"},
      {"'b'", "'a'", path("a"), ">"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(order(val(c.a), val(c.b), c.path, false, false), c.want) << c.a << " " << c.b;
}

TEST(PathCompare, Strings) {
  struct Case {
    const char* a;
    const char* b;
    bool collate, numeric;
    const char* want;
  };
  // Where two strings map to the same text, as é and e do, the expected order comes from their
  // bytes; the rows with a letter added behind show that the mapped text goes first.
  const Case cases[] = {
      {"a", "B", true, false, "<"},
      {"a", "B", false, false, ">"},
      {"a", "A", true, false, ">"},
      {"-x", "ax", true, false, "<"},
      {"\u00e9", "e", true, false, ">"},
      {"\u00e9a", "eb", true, false, "<"},
      {"\u00c5ngstr\u00f6m", "angstrom", true, false, ">"},
      {"e\u0301", "e", true, false, ">"},
      {"e\u0301x", "ey", true, false, "<"},
      {"\u00c6", "ae", true, false, ">"},
      {"\u00c6a", "aez", true, false, "<"},
      {"\u00df", "ss", true, false, ">"},
      {"stra\u00dfe", "strasse", true, false, ">"},
      {"stra\u00dfa", "strasse", true, false, "<"},
      {"file9", "file10", false, true, "<"},
      {"file9", "file10", false, false, ">"},
      {"a01", "a1", false, true, ">"},
      {"10", "9", false, true, ">"},
      {"01", "1", false, true, ">"},
      {"x2y", "x2z", false, true, "<"},
      {"File9", "file10", true, true, "<"},
      {"file9", "File10", true, true, "<"},
      {"a", "a", true, true, "="},
      {"", "a", false, true, "<"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(order(Value(c.a), Value(c.b), {}, c.collate, c.numeric), c.want)
        << c.a << " " << c.b << " " << c.collate << c.numeric;
  // The flags act on two strings at the end of the path only.
  EXPECT_EQ(order(val("{a: ['a']}"), val("{a: ['B']}"), path("a"), true, false), ">");
  // A string and a number: the flags stand aside and the order between the kinds decides.
  EXPECT_EQ(order(Value("a"), Value(1), {}, true, true), ">");
}

}  // namespace
}  // namespace engine::sql::path_ops
