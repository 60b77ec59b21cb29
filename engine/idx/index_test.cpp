/*
 * Feeds a table of column paths and value arrays to EntryCombinations and compares the text and
 * order of what next() yields until it runs out.
 */
#include "engine/idx/index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/syn/expr.h"

namespace engine::idx {
namespace {

// Columns and their values in, the combinations' text out, in order.
struct Case {
  std::vector<std::string> cols;
  std::string values;  // an array, one element per column
  std::vector<std::string> want;
};

TEST(EntryCombinations, ExpandsColumnsOneStepAtATime) {
  // The result is a walk, not a cross product: lengths 3 and 2 give 3 + 2 - 1 = 4 combinations,
  // since the first column stays on 'a3' while the second moves.
  const std::vector<Case> cases = {
      {{"a", "b"}, "[['a1', 'a2'], ['b1', 'b2']]", {"['a1', 'b1']", "['a2', 'b1']", "['a2', 'b2']"}},
      {{"a", "b"},
       "[['a1', 'a2', 'a3'], ['b1', 'b2']]",
       {"['a1', 'b1']", "['a2', 'b1']", "['a3', 'b1']", "['a3', 'b2']"}},
      {{"a"}, "[[]]", {"[NULL]"}},
      {{"a"}, "[NONE]", {"[NONE]"}},
      {{"a…"}, "[[1, 2]]", {"[[1, 2]]"}},
      {{"a"}, "[[1, 1]]", {"[1]", "[1]"}},
      // Surplus values are dropped.
      {{"a"}, "[1, 2, 3]", {"[1]"}},
  };
  for (const Case& c : cases) {
    sql::Idioms cols;
    for (const auto& p : c.cols) cols.v.push_back(*syn::idiom(p));
    auto v = syn::value(c.values);
    ASSERT_TRUE(v) << c.values;
    // Must outlive gen, whose cursors point into these arrays instead of copying them.
    Values values(v->as_array().begin(), v->as_array().end());
    EntryCombinations gen(values, cols);
    std::vector<std::string> got;
    while (auto combo = gen.next()) got.push_back(sql::Value(*combo).to_string());
    EXPECT_EQ(got, c.want) << c.values;
  }
}

}  // namespace
}  // namespace engine::idx
