// Deep expressions end with the depth error, never a stack overflow, even
// with a depth budget too large to stop them first.
#include <gtest/gtest.h>

#include <limits>

#include "engine/eval/eval_test_util.h"

namespace engine::eval {
namespace {

using testing::Env;
using testing::text;
using sql::Value;

constexpr int kLevels = 100000;
const std::string kDepthError =
    "error: Reached excessive computation depth due to functions, subqueries, or futures";

// Wraps 1 in n arrays from the inside out, so n = 2 gives [[1]]. The loop moves the value built so
// far into the next level, so building needs neither recursion nor deep copies.
Value nested_arrays(int n) {
  Value v(1);
  for (int i = 0; i < n; ++i) {
    sql::Array a;
    a.push_back(std::move(v));
    v = Value(std::move(a));
  }
  return v;
}

// Nests in the right operand: n = 2 gives 1 + (1 + 1). The left operand is always the plain 1, so
// the depth lies on one side.
Value nested_sums(int n) {
  Value v(1);
  for (int i = 0; i < n; ++i)
    v = Value(sql::Expression{sql::Expression::Binary{Value(1), sql::Operator{sql::Operator::Add{}}, std::move(v)}});
  return v;
}

Value nested_casts(int n) {
  Value v(1);
  for (int i = 0; i < n; ++i) v = Value(sql::Cast{sql::Kind{sql::Kind::Any{}}, std::move(v)});
  return v;
}

TEST(Deep, BuiltValuesEndWithTheDepthError) {
  struct Case {
    const char* what;
    Value v;
  };
  Case cases[] = {
      {"arrays", nested_arrays(kLevels)},
      {"sums", nested_sums(kLevels)},
      {"casts", nested_casts(kLevels)},
  };
  for (Case& c : cases) {
    // A new environment per case, so the budget raised below does not carry over into the next
    // case's run under the default one.
    Env env;
    EXPECT_EQ(text(compute(c.v, env.ctx, env.opt, nullptr)), kDepthError) << c.what << " under the default budget";
    // A budget that cannot stop them: the stack guard must.
    env.opt.dive = std::numeric_limits<std::uint32_t>::max();
    auto r = compute(c.v, env.ctx, env.opt, nullptr);
    // A computed value is accepted as well: this run has to return, and only if it fails must the
    // failure be the depth error.
    if (!r) {
      EXPECT_EQ(text(r), kDepthError) << c.what;
    }
  }
}

TEST(Deep, ParsedExpressionsEndWithAnError) {
  // Two levels would read (1 + (1 + 1)): each opening adds one bracket, and as many are closed at
  // the end.
  std::string sum;
  for (int i = 0; i < kLevels; ++i) sum += "(1 + ";
  sum += "1";
  sum += std::string(kLevels, ')');
  auto v = syn::expr(sum);
  Env env;
  // Either stage may stop the text. If the parser accepts it, evaluation must give the depth
  // error; if not, the parser must say why.
  if (v) {
    EXPECT_EQ(text(compute(*v, env.ctx, env.opt, nullptr)), kDepthError);
  } else {
    EXPECT_FALSE(v.error().message().empty()) << "the parser refuses what it cannot hold";
  }
}

}  // namespace
}  // namespace engine::eval
