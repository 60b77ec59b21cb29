// The residual condition of nearest-neighbour searches, and conditions too
// deep for one stack.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/idx/planner/planner_test_env.h"

namespace engine::idx::planner {
namespace {

using testing::PlannerEnv;

// Plans each condition and compares the text of the residual condition kept in the tree. The
// M-tree index has to be defined: `<|3|>` names no distance, so without that index planning would
// end in an error and there would be no tree to look at.
TEST(Rewriter, NearestNeighbourComparisonsBecomeTrue) {
  PlannerEnv env("DEFINE INDEX mt ON v FIELDS embedding MTREE DIMENSION 2");
  env.bind("v", "[1, 2]");
  struct Case {
    std::string where;
    // No value means the tree carries no knn_condition at all, which is not the same as a
    // condition that is just `true`.
    std::optional<std::string> residual;
  };
  for (const Case& c : std::vector<Case>{
           {"embedding <|3|> $v", "true"},
           {"embedding <|3|> $v AND category = 'x'", "true AND category = 'x'"},
           {"category = 'x' OR embedding <|3|> $v", "category = 'x' OR true"},
           {"embedding <|3|> $v OR embedding <|3|> $v", "true OR true"},
           {"embedding <|3,EUCLIDEAN|> $v AND n > 1", "true AND n > 1"},
           {"embedding <|3|> $v AND string::len(<string> (embedding <|3|> $v)) > 0",
            "true AND string::len(<string> (true)) > 0"},
           {"embedding <|3|> $v AND [embedding <|3|> $v, { a: embedding <|3|> $v }]", "true AND [true, { a: true }]"},
           {"tags[WHERE name = 'x'] AND embedding <|3|> $v", "tags[WHERE name = 'x'] AND true"},
           // Parentheses around a value are only parentheses.
           {"(c = 'x' OR c = 'y') AND embedding <|3|> $v", "(c = 'x' OR c = 'y') AND true"},
           // What cannot be carried over leaves the searches without a condition.
           {"->likes->post AND embedding <|3|> $v", std::nullopt},
           {"n = (SELECT * FROM u) AND embedding <|3|> $v", std::nullopt},
           {"n = <future> { 1 } AND embedding <|3|> $v", std::nullopt},
           {"n = { 1; 2 } AND embedding <|3|> $v", std::nullopt},
       }) {
    auto p = env.plan("SELECT * FROM v WHERE " + c.where);
    ASSERT_TRUE(p.tree) << c.where << ": " << p.tree.error().message();
    std::optional<std::string> got;
    if (p.tree->knn_condition) got = p.tree->knn_condition->v.to_string();
    EXPECT_EQ(got, c.residual) << c.where;
  }
  // Without a nearest-neighbour comparison nothing is rewritten.
  auto p = env.plan("SELECT * FROM v WHERE n = 1");
  ASSERT_TRUE(p.tree);
  EXPECT_FALSE(p.tree->knn_condition);
}

// Builds the expression directly as a value, with no SQL text to parse, so the depth a test
// reaches does not hang on what the parser accepts.
sql::Value binary(sql::Value l, sql::Operator o, sql::Value r) {
  return sql::Value(sql::Expression{sql::Expression::Binary{std::move(l), std::move(o), std::move(r)}});
}

// Ten thousand levels, as an AND chain and as nested parentheses, each
// with a nearest-neighbour comparison at the bottom.
TEST(ConditionTree, DeepConditionsEndWithAPlanOrTheDepthError) {
  // ix_a serves each `a = i` leaf and mt the comparison at the bottom, so a finished plan has an
  // index option for every comparison.
  PlannerEnv env("DEFINE INDEX ix_a ON t FIELDS a; DEFINE INDEX mt ON t FIELDS embedding MTREE DIMENSION 2");
  auto q = syn::parse("SELECT * FROM t");
  ASSERT_TRUE(q);
  sql::SelectStatement sel = *std::get<sql::Statement::Select>(q->statements.front().v).v;
  constexpr int kDepth = 10000;
  for (bool parens : {false, true}) {
    sql::Value cond = *syn::expr("embedding <|3|> [1, 2]");
    for (int i = 0; i < kDepth; ++i) {
      sql::Value leaf = binary(sql::Value(*syn::idiom("a")),
                               sql::Operator{sql::Operator::Equal{}}, sql::Value(i));
      if (parens) {
        // The new leaf goes left and the earlier levels right, so the outermost level reads a =
        // 9999, the next a = 9998, which is the order the expected plan text starts with.
        cond = binary(std::move(leaf), sql::Operator{sql::Operator::Or{}}, std::move(cond));
        cond = sql::Value(sql::Subquery{sql::Subquery::Value{std::move(cond)}});
      } else {
        // This chain grows to the left, so the last leaf, a = 9999, ends up as the right operand
        // of the root.
        cond = binary(std::move(cond), sql::Operator{sql::Operator::And{}}, std::move(leaf));
      }
    }
    sel.cond = sql::Cond{std::move(cond)};
    auto p = env.plan("t", sel);
    const std::string got = p.plan_text();
    // A plan and the depth error both pass, since the stack left decides which one comes; any
    // other error fails the test.
    if (got.starts_with("error: ")) {
      EXPECT_EQ(got, "error: Reached excessive computation depth due to functions, subqueries, or futures");
      continue;
    }
    if (parens) {
      EXPECT_TRUE(got.starts_with("multi [ix_a = 9999, ix_a = 9998,")) << got.substr(0, 80);
    } else {
      EXPECT_EQ(got, "index ix_a = 9999");
    }
    ASSERT_TRUE(p.tree->knn_condition);
    // One option for each of the 10000 equalities and one for the nearest-neighbour comparison,
    // 10001 in all.
    EXPECT_EQ(p.tree->index_options.size(), std::size_t(kDepth) + 1);
  }
}

}  // namespace
}  // namespace engine::idx::planner
