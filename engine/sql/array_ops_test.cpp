/*
 * Checks the array operations by comparing the printed form of each result with an expected
 * string, mostly from tables of cases. The short helpers build arrays and nested values and turn
 * results into text. Printing shows order, nesting and number kind at once, which value equality
 * would blur, since 1 equals 1.0.
 */
#include "engine/sql/array_ops.h"

#include <gtest/gtest.h>

namespace engine::sql::array_ops {
namespace {

Array a(std::vector<Value> v) { return Array(std::move(v)); }
Value av(std::vector<Value> v) { return Value(Array(std::move(v))); }
std::string text(Array x) { return Value(std::move(x)).to_string(); }
// A failed result becomes text too, so it shows up as a mismatch instead of being dereferenced.
std::string text(Result<Array> x) { return x ? text(std::move(*x)) : "error: " + x.error().message(); }

TEST(ArrayOps, Uniq) {
  // The first of several equal values survives with its own kind: 0 before 0.0 prints as 0, while
  // 0.0 before -0.0 prints as 0f. NONE and NULL stay distinct.
  const std::pair<Array, std::string_view> cases[] = {
      {a({1, 2, 1, 3, 2}), "[1, 2, 3]"},
      {a({0, 0.0}), "[0]"},
      {a({1, 1.0, Value(Decimal::from_i64(1))}), "[1]"},
      {a({0.0, -0.0}), "[0f]"},
      {a({}), "[]"},
      {a({av({1}), av({1})}), "[[1]]"},
      {a({"a", "b", "a", Value(), Value(), Value(Null{})}), "['a', 'b', NONE, NULL]"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(text(uniq(in)), want) << text(in);
}

TEST(ArrayOps, PairwiseOperations) {
  using Op = Result<Array> (*)(Array, Array);
  // The lambdas give operations with differing parameters and return types one signature, so a
  // single table can drive them.
  const Op comb = [](Array x, Array y) { return combine(x, y); };
  const Op comp = [](Array x, Array y) { return complement(std::move(x), y); };
  const Op inter = [](Array x, Array y) { return intersect(std::move(x), std::move(y)); };
  const Op diff = [](Array x, Array y) { return difference(std::move(x), std::move(y)); };
  const Op rem = [](Array x, Array y) -> Result<Array> { return remove_values(std::move(x), y); };
  const Op app = [](Array x, Array y) -> Result<Array> { return append_values(std::move(x), std::move(y)); };
  struct Case {
    const char* name;
    Op op;
    Array x, y;
    std::string_view want;
  };
  // Repeated values tell the operations apart: complement drops both 2s of [1, 2, 2, 3], while
  // remove_values takes one 1 from [1, 1, 2] per element given. Intersecting [1, 2] with [2.0]
  // prints 2, the left operand's element.
  const Case cases[] = {
      {"combine", comb, a({1, 2}), a({3, 4}), "[[1, 3], [1, 4], [2, 3], [2, 4]]"},
      {"combine", comb, a({1, 2}), a({}), "[]"},
      {"combine", comb, a({}), a({1}), "[]"},
      {"complement", comp, a({1, 2, 2, 3}), a({2}), "[1, 3]"},
      {"complement", comp, a({1}), a({1.0}), "[]"},
      {"complement", comp, a({1, 1}), a({}), "[1, 1]"},
      {"difference", diff, a({1, 1}), a({1}), "[1]"},
      {"difference", diff, a({1}), a({1, 1}), "[1]"},
      {"difference", diff, a({}), a({1, 2}), "[1, 2]"},
      {"difference", diff, a({1, 2, 2}), a({2, 3}), "[1, 2, 3]"},
      {"intersect", inter, a({1, 2}), a({2.0}), "[2]"},
      {"intersect", inter, a({2, 2, 3}), a({2}), "[2]"},
      {"intersect", inter, a({2, 2}), a({2, 2, 4}), "[2, 2]"},
      {"remove_values", rem, a({1, 1, 2}), a({1}), "[1, 2]"},
      {"remove_values", rem, a({1, 2, 1}), a({1, 1, 3}), "[2]"},
      {"append_values", app, a({1}), a({2, av({3})}), "[1, 2, [3]]"},
  };
  // The operands are passed as copies, so the failure message can still print them whole.
  for (const auto& c : cases)
    EXPECT_EQ(text(c.op(c.x, c.y)), c.want) << c.name << " " << text(c.x) << " " << text(c.y);
}

TEST(ArrayOps, CombineLengthIsTheProduct) {
  // Unequal lengths make the product, 12, differ from the sum and from either square.
  const Array x = a({1, 2, 3}), y = a({"a", "b", "c", "d"});
  EXPECT_EQ(combine(x, y)->size(), 12u);
}

TEST(ArrayOps, FlattenAndTranspose) {
  const std::pair<Array, std::string_view> flat[] = {
      {a({1, av({2, av({3})}), 4}), "[1, 2, [3], 4]"},
      {a({av({}), av({1})}), "[1]"},
      {a({1, 2}), "[1, 2]"},
  };
  for (const auto& [in, want] : flat) EXPECT_EQ(text(flatten(in)), want) << text(in);
  // A plain 3 beside [1, 2] lands in the first row only, and two empty arrays give no rows at all.
  const std::pair<Array, std::string_view> tr[] = {
      {a({av({1, 2, 3}), av({4})}), "[[1, 4], [2], [3]]"},
      {a({av({1, 2}), av({3})}), "[[1, 3], [2]]"},
      {a({av({1, 2}), 3}), "[[1, 3], [2]]"},
      {a({1, 2}), "[[1, 2]]"},
      {a({av({}), av({})}), "[]"},
      {a({}), "[]"},
  };
  for (const auto& [in, want] : tr) EXPECT_EQ(text(transpose(in)), want) << text(in);
}

TEST(ArrayOps, SingleElementEdits) {
  EXPECT_EQ(text(remove_value(a({1, 2, 1}), 1)), "[2, 1]");
  EXPECT_EQ(text(remove_value(a({2}), 3)), "[2]");
  // The integer 1 removes the float 1.0, as removal goes by value equality.
  EXPECT_EQ(text(remove_value(a({1.0}), 1)), "[]");
  EXPECT_EQ(text(push_value(a({1}), av({2}))), "[1, [2]]");
}

TEST(ArrayOps, Concat) {
  std::vector<Array> three;
  three.push_back(a({1}));
  // The empty array in the middle adds nothing and leaves no gap.
  three.push_back(a({}));
  three.push_back(a({2}));
  EXPECT_EQ(concat(std::move(three))->to_string(), "[1, 2]");
  std::vector<Array> one;
  // A lone argument keeps its nested [1], since concat joins only the outer arrays.
  one.push_back(a({av({1}), "x"}));
  EXPECT_EQ(concat(std::move(one))->to_string(), "[[1], 'x']");
  auto none = concat({});
  // Stops the test here if a value came back, because the next line reads the error.
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "Incorrect arguments for function array::concat(). Expected at least one argument");
}

}  // namespace
}  // namespace engine::sql::array_ops
