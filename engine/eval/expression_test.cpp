/*
 * Evaluates expression texts and compares the printed value or error with the expected text. The
 * first two tests go through Env::show, which takes an expression from text to printed result.
 * Operators in positions where they are refused are built as trees by binary() or by hand and
 * given to compute. The last test evaluates each case with and without a current record, since the
 * answers can differ.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/eval/eval_test_util.h"

namespace engine::eval {
namespace {

using testing::Env;
using testing::text;
using testing::val;

TEST(Expression, LogicShortCircuitsAndOperands) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      // The right operand is not evaluated once the left decides.
      {"true OR fn::fail()", "true"},
      {"false AND fn::fail()", "false"},
      {"1 ?? fn::fail()", "1"},
      {"1 ?: fn::fail()", "1"},
      {"false OR fn::fail()", "error: An error occurred: called"},
      {"0 OR 'x'", "'x'"},
      {"'' AND 1", "''"},
      {"1 AND 2", "2"},
      {"NONE ?? 2", "2"},
      {"NULL ?? NONE", "NONE"},
      {"false ?? 2", "false"},
      {"0 ?: 5", "5"},
      {"!0", "true"},
      {"!'a'", "false"},
      {"!NONE", "true"},
      {"+'abc'", "'abc'"},
      {"-(1 + 2)", "-3"},
      // A RETURN in an operand is the operand's value.
      {"{ RETURN 2 } * 3", "6"},
      // The left operand fails first.
      {"fn::fail() + fn::other()", "error: An error occurred: called"},
  };
  for (const Case& c : cases) {
    Env env;
    EXPECT_EQ(env.show(c.in), c.want) << c.in;
  }
}

TEST(Expression, EachOperatorReachesItsOperation) {
  struct Case {
    const char* in;
    const char* want;
  };
  // An int overflow is an error rather than a wrapped number, while 1 / 0 gives NaN. For *~ each
  // element has to match and for ?~ one is enough, so ['ab', 'cd'] against 'b' is false for the
  // first and true for the second.
  const Case cases[] = {
      {"9223372036854775807 + 1", "error: Cannot perform addition with '9223372036854775807' and '1'"},
      {"1 + 2", "3"},
      {"5 - 7", "-2"},
      {"3 * 4", "12"},
      {"1 / 0", "NaN"},
      {"2 ** 10", "1024"},
      {"7 % 4", "3"},
      {"1 = 1.0", "true"},
      {"1 == 1.0", "true"},
      {"1 != 2", "true"},
      {"[1, 1] *= 1", "true"},
      {"[1, 2] ?= 2", "true"},
      {"'abc' ~ 'ac'", "true"},
      {"'abc' !~ 'ac'", "false"},
      {"['ab', 'cd'] *~ 'b'", "false"},
      {"['ab', 'cd'] ?~ 'b'", "true"},
      {"1 < 2", "true"},
      {"2 <= 2", "true"},
      {"1 > 2", "false"},
      {"'b' >= 'a'", "true"},
      {"[1, 2] CONTAINS 2", "true"},
      {"[1, 2] CONTAINSNOT 2", "false"},
      {"[1, 2, 3] CONTAINSALL [1, 3]", "true"},
      {"[1, 2, 3] CONTAINSANY [4, 3]", "true"},
      {"[1, 2, 3] CONTAINSNONE [4, 5]", "true"},
      {"2 INSIDE [1, 2]", "true"},
      {"3 NOTINSIDE [1, 2]", "true"},
      {"[1, 2] ALLINSIDE [1, 2, 3]", "true"},
      {"[1, 9] ANYINSIDE [1, 2, 3]", "true"},
      {"[8, 9] NONEINSIDE [1, 2, 3]", "true"},
      {"(0, 0) INTERSECTS { type: 'Polygon', coordinates: [[[-1, -1], [1, -1], [1, 1], [-1, 1], [-1, -1]]] }",
       "true"},
      {"(5, 5) OUTSIDE { type: 'Polygon', coordinates: [[[-1, -1], [1, -1], [1, 1], [-1, 1], [-1, -1]]] }",
       "true"},
  };
  for (const Case& c : cases) {
    Env env;
    EXPECT_EQ(env.show(c.in), c.want) << c.in;
  }
}

// Puts the operator straight into the tree, so the parser has no chance to refuse it; just the
// operands are parsed from text.
sql::Value binary(const char* l, sql::Operator o, const char* r) {
  return sql::Value(sql::Expression{sql::Expression::Binary{val(l), std::move(o), val(r)}});
}

TEST(Expression, OperatorsOutOfPlace) {
  Env env;
  using O = sql::Operator;
  auto show = [&](const sql::Value& v) { return text(compute(v, env.ctx, env.opt, nullptr)); };
  // Unary: refused before the operand runs.
  const sql::Value unary(sql::Expression{sql::Expression::Unary{O{O::Inc{}}, val("fn::fail()")}});
  // Had the operand run, the message would end in "called" instead.
  EXPECT_THAT(show(unary), ::testing::EndsWith(": Invalid operator '+=' encountered"));
  // Binary: after both operands ran.
  EXPECT_THAT(show(binary("1", O{O::Ext{}}, "fn::fail()")), ::testing::HasSubstr("An error occurred: called"));
  // 1 and 2 evaluate without error, so the message can only come from the operator. Its expected
  // name is taken from the operator's own fmt.
  for (O o : {O{O::Inc{}}, O{O::Dec{}}, O{O::Ext{}}, O{O::Neg{}}, O{O::Not{}}}) {
    std::string t;
    o.fmt(t);
    EXPECT_THAT(show(binary("1", o, "2")), ::testing::EndsWith(": Invalid operator '" + t + "' encountered")) << t;
  }
}

// Without a record nothing answers them: false. A record no executor
// answers for is not silently false: a full-text match asks its table's
// index (here there is none to ask), a nearest-neighbour condition fails.
TEST(Expression, IndexBackedOperatorsWithoutAnIndex) {
  Env env;
  const Doc record{val("{ id: t:1, v: [1, 2] }"), sql::Thing{"t", sql::Id(1)}};
  // The message quotes the condition between these two pieces, so each case puts its own text in
  // the middle.
  const std::string knn = "error: Feature not yet implemented: answering the nearest-neighbour condition '";
  const std::string outside = "' outside the WHERE clause of a statement over its table";
  struct Case {
    const char* in;
    std::string with_record;
    std::string without;
  };
  const Case cases[] = {
      {"v @@ 'x'", "error: There was no suitable index supporting the expression 'v @@ 'x''", "false"},
      {"v @1@ 'x'", "error: There was no suitable index supporting the expression 'v @1@ 'x''", "false"},
      {"v <|2|> [1, 2]", knn + "v <|2|> [1, 2]" + outside, "false"},
      {"v <|2,10|> [1, 2]", knn + "v <|2,10|> [1, 2]" + outside, "false"},
      // Both operands are evaluated first: their errors are returned.
      {"fn::fail() @@ 'x'", "error: An error occurred: called", "error: An error occurred: called"},
      {"v <|2|> fn::fail()", "error: An error occurred: called", "error: An error occurred: called"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env.show(c.in, &record), c.with_record) << c.in;
    EXPECT_EQ(env.show(c.in), c.without) << c.in << " without a document";
  }
}

}  // namespace
}  // namespace engine::eval
