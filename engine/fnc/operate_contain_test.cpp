/*
 * Pins down the answers expected of the containment operators, each row pairing an expression with
 * the text of its answer. The expressions pass through the parser and evaluator of
 * operate_test_util.h, so a row covers operand order and negation as well as the operation itself.
 * The cases go from single members through ranges and lists on either side to geometries, and no
 * test depends on another.
 */
#include "engine/fnc/operate_test_util.h"

namespace engine::fnc::operate::testing {
namespace {

// What counts as a member follows the container: a case-sensitive substring for text, an equal
// element or a regex match in either direction for arrays, a key but not a value for objects. An
// array sought in an array is one element, so [1, 2] is expected in [[1, 2]] but not in [1, 2, 3].
TEST(OperateContain, Membership) {
  check({
      {"'abcdef' CONTAINS 'cde'", "true"},
      {"'abc' CONTAINS ''", "true"},
      {"'abc' CONTAINS 'ABC'", "false"},
      {"'abc' CONTAINS 1", "false"},
      {"'abc' CONTAINSNOT 'x'", "true"},
      {"u'0190e1c2-7b3a-7c4e-9a1b-2c3d4e5f6a7b' CONTAINS '7b3a-7c'", "true"},
      {"u'0190e1c2-7b3a-7c4e-9a1b-2c3d4e5f6a7b' CONTAINS '7B3A'", "false"},
      {"[1, 2, 3] CONTAINS 2.0", "true"},
      {"[1, 2, 3] CONTAINS 4", "false"},
      {"['abc'] CONTAINS /b/", "true"},
      {"[/b/] CONTAINS 'abc'", "true"},
      {"[[1, 2]] CONTAINS [1, 2]", "true"},
      {"{ a: 1 } CONTAINS 'a'", "true"},
      {"{ a: 1 } CONTAINS 1", "false"},
      {"5 CONTAINS 5", "false"},
      {"NONE CONTAINS NONE", "false"},
      {"user:a CONTAINS 'a'", "false"},
      {"2 INSIDE [1, 2, 3]", "true"},
      {"[1, 2] INSIDE [1, 2, 3]", "false"},
      {"'b' INSIDE 'abc'", "true"},
      {"'d' NOTINSIDE 'abc'", "true"},
      {"'a' INSIDE { a: 1 }", "true"},
  });
}

// A plain start belongs to the range and a plain end does not: 1 is in 1..3 and 3 is not, while 1>
// leaves the start out and ..= takes the end in.
TEST(OperateContain, Ranges) {
  check({
      {"2 INSIDE (1..3)", "true"},
      {"1 INSIDE (1..3)", "true"},
      {"3 INSIDE (1..3)", "false"},
      {"3 INSIDE (1..=3)", "true"},
      {"0 INSIDE (1..3)", "false"},
      {"1 INSIDE (1>..3)", "false"},
      {"2.5 INSIDE (1..3)", "true"},
      {"'a' INSIDE (1..3)", "false"},
      {"100 INSIDE (1..)", "true"},
      {"-100 INSIDE (..3)", "true"},
      {"(1..3) CONTAINS 2dec", "true"},
  });
}

// An empty list on the right satisfies ALL and NONE but not ANY. A right side that is no list
// gives false for ALL and ANY, and true for NONE.
TEST(OperateContain, SetsWithTheItemsOnTheRight) {
  check({
      {"[1, 2] CONTAINSALL [1, 2]", "true"},
      {"[1, 2] CONTAINSALL [1, 3]", "false"},
      {"[1, 2] CONTAINSALL []", "true"},
      {"5 CONTAINSALL []", "true"},
      {"5 CONTAINSALL [5]", "false"},
      {"[1, 2] CONTAINSALL 1", "false"},
      {"['abc', 'def'] CONTAINSALL [/b/, /e/]", "true"},
      {"[1, 2] CONTAINSANY [3, 2]", "true"},
      {"[1, 2] CONTAINSANY [3]", "false"},
      {"[1, 2] CONTAINSANY []", "false"},
      {"[1, 2] CONTAINSANY 1", "false"},
      {"5 CONTAINSANY [5]", "false"},
      {"[1, 2] CONTAINSNONE [3]", "true"},
      {"[1, 2] CONTAINSNONE [3, 1]", "false"},
      {"[1, 2] CONTAINSNONE 'x'", "true"},
      {"[1, 2] CONTAINSNONE []", "true"},
      {"5 CONTAINSNONE [5]", "true"},
  });
}

// The items must be a list here: 1 ALLINSIDE [1] is expected false although 1 is an element, and 1
// NONEINSIDE [1] true.
TEST(OperateContain, SetsWithTheItemsOnTheLeft) {
  check({
      {"[1, 2] ALLINSIDE [1, 2, 3]", "true"},
      {"[1, 4] ALLINSIDE [1, 2, 3]", "false"},
      {"[] ALLINSIDE [1]", "true"},
      {"[] ALLINSIDE 5", "true"},
      {"1 ALLINSIDE [1]", "false"},
      {"[1] ALLINSIDE 1", "false"},
      {"[4, 1] ANYINSIDE [1, 2]", "true"},
      {"[4] ANYINSIDE [1, 2]", "false"},
      {"[] ANYINSIDE [1]", "false"},
      {"1 ANYINSIDE [1]", "false"},
      {"[4] NONEINSIDE [1, 2]", "true"},
      {"[4, 2] NONEINSIDE [1, 2]", "false"},
      {"1 NONEINSIDE [1]", "true"},
      {"[] NONEINSIDE [1]", "true"},
      {"[1] NONEINSIDE 1", "true"},
  });
}

TEST(OperateContain, Geometries) {
  const std::string square = "{ type: 'Polygon', coordinates: [[[0, 0], [0, 2], [2, 2], [2, 0], [0, 0]]] }";
  // Owns its text, unlike Case: the concatenated strings are temporaries that die once the array
  // is initialised, so a view of them would dangle in the loop below.
  struct Row {
    std::string text;
    std::string_view want;
  };
  // The points lie clearly within or beyond the square, which spans 0 to 2 on both axes; no row
  // fixes the answer for a point on its edge.
  const Row rows[] = {
      {"(1.0, 1.0) INSIDE " + square, "true"},
      {"(3.0, 1.0) INSIDE " + square, "false"},
      {square + " CONTAINS (1.0, 1.0)", "true"},
      {square + " CONTAINS 'a'", "false"},
      {"(1.0, 1.0) OUTSIDE " + square, "false"},
      {"(1.0, 1.0) INTERSECTS " + square, "true"},
      {"(3.0, 1.0) OUTSIDE " + square, "true"},
      {"(3.0, 1.0) INTERSECTS " + square, "false"},
      {"1 OUTSIDE 2", "true"},
      {"1 INTERSECTS 2", "false"},
      {square + " CONTAINSALL [(1.0, 1.0), (0.5, 0.5)]", "true"},
      {square + " CONTAINSALL [(1.0, 1.0), 1]", "false"},
      {square + " CONTAINSANY [(5.0, 5.0), (0.5, 0.5)]", "true"},
      {square + " CONTAINSNONE [(5.0, 5.0)]", "true"},
      {"[(1.0, 1.0), (0.5, 0.5)] ALLINSIDE " + square, "true"},
      {"[(5.0, 5.0), (0.5, 0.5)] ANYINSIDE " + square, "true"},
      {"[(5.0, 5.0)] NONEINSIDE " + square, "true"},
  };
  for (const Row& row : rows) EXPECT_EQ(run(row.text), row.want) << row.text;
}

}  // namespace
}  // namespace engine::fnc::operate::testing
