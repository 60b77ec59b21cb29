/*
 * Checks the logical operators twice over: as parsed expressions, where the evaluator may skip the
 * right operand, and as direct calls of or_ and and_, where both operands are already values.
 */
#include <limits>

#include "engine/fnc/operate_test_util.h"

namespace engine::fnc::operate::testing {
namespace {

TEST(OperateLogic, TruthinessDecidesWhichOperandIsKept) {
  check({
      {"0 OR 'x'", "'x'"},
      {"0 OR 5", "5"},
      {"'' AND 1", "''"},
      {"1 AND 0", "0"},
      {"0 ?: 5", "5"},
      {"'' ?: 'x'", "'x'"},
      {"NONE ?? 2", "2"},
      {"NULL ?? 5", "5"},
      {"NULL ?? NONE", "NONE"},
      {"false ?? 2", "false"},
      {"0 ?? 5", "0"},
      {"!0", "true"},
      {"!'a'", "false"},
      {"!NONE", "true"},
      {"![]", "true"},
      {"!{ a: 1 }", "false"},
      {"!0.0", "true"},
      {"!-0.0", "true"},
      {"!0dec", "true"},
      {"!1s", "false"},
      {"!0s", "true"},
      {"+'abc'", "'abc'"},
  });
}

// The sum is one past the largest signed 64-bit integer, so an evaluator that worked out both
// sides first would give an error text here.
TEST(OperateLogic, TheDecidingOperandEndsTheExpression) {
  // The right operands would fail if they were answered.
  check({
      {"true OR 9223372036854775807 + 1", "true"},
      {"false AND 9223372036854775807 + 1", "false"},
      {"1 ?? (9223372036854775807 + 1)", "1"},
  });
}

TEST(OperateLogic, OrAndAndGiveOneOfTheirOperands) {
  struct Row {
    sql::Value l, r;
    sql::Value want_or, want_and;
  };
  // The NaN row expects NaN to be truthy: OR keeps it and AND goes on to 2.
  const Row rows[] = {
      {sql::Value(1), sql::Value("b"), sql::Value(1), sql::Value("b")},
      {sql::Value(sql::Null{}), sql::Value("b"), sql::Value("b"), sql::Value(sql::Null{})},
      {sql::Value(std::numeric_limits<double>::quiet_NaN()), sql::Value(2), sql::Value(std::numeric_limits<double>::quiet_NaN()), sql::Value(2)},
  };
  for (const Row& row : rows) {
    // Compared as text, so that the NaN row does not depend on NaN being equal to itself. The
    // operands are passed as copies, which leaves the row intact for the second check.
    EXPECT_EQ(or_(row.l, row.r).to_string(), row.want_or.to_string()) << row.l.to_string();
    EXPECT_EQ(and_(row.l, row.r).to_string(), row.want_and.to_string()) << row.l.to_string();
  }
}

}  // namespace
}  // namespace engine::fnc::operate::testing
