/*
 * Turns an operator expression into text that a test can compare. run parses it and passes the
 * value to answer, which unwraps subqueries, applies unary operators and gives binary ones to
 * answer_binary; that calls answer again for each operand, until a value is neither a subquery of
 * a value nor an expression. An error in any operand travels up through TRY to run, which writes
 * it out, so check only ever compares strings. Nothing is kept between calls.
 */
#pragma once
// Reads an operator expression of literals and answers it with the
// operations alone: the operands (nested expressions and parentheses
// included) are answered first, left before right, with the short cuts of
// the logical operators. The answer is the MarqueeQL text of the value, or
// "error: " and the message.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/fnc/operate.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/value_ops.h"
#include "engine/syn/expr.h"

namespace engine::fnc::operate::testing {

// Declared ahead because answer and answer_binary call each other.
inline Result<sql::Value> answer(const sql::Value& v);

// Works in two stages: the left operand alone may settle a logical operator, and only then is the
// right one answered and the operation picked by the operator's type.
inline Result<sql::Value> answer_binary(const sql::Expression::Binary& b) {
  using O = sql::Operator;
  // An error on the left returns from here, before any short cut is tried and before the right
  // operand is touched.
  sql::Value l = TRY(answer(b.l));
  const auto& o = b.o.v;
  if (std::holds_alternative<O::Or>(o) || std::holds_alternative<O::Tco>(o)) {
    if (sql::value_ops::is_truthy(l)) return l;
  } else if (std::holds_alternative<O::And>(o)) {
    if (!sql::value_ops::is_truthy(l)) return l;
  } else if (std::holds_alternative<O::Nco>(o)) {
    if (!l.is_nullish()) return l;
  }
  // Logical operators get this far only when the left did not decide, so their branches below all
  // end up with the right operand. Answering it any earlier would let its errors spoil expressions
  // such as true OR followed by an overflowing sum.
  sql::Value r = TRY(answer(b.r));
  // The lambda is instantiated for each operator type and keeps just the matching branch, so at
  // most one operation moves from l and r. INSIDE and NOTINSIDE have no operation of their own: 2
  // INSIDE [1, 2, 3] calls contains with the array first. An operator without a branch gives an
  // error, not a value.
  return std::visit(
      [&](const auto& op) -> Result<sql::Value> {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, O::Or> || std::is_same_v<T, O::Tco>) return or_(std::move(l), std::move(r));
        else if constexpr (std::is_same_v<T, O::And>) return and_(std::move(l), std::move(r));
        else if constexpr (std::is_same_v<T, O::Nco>) return r;
        else if constexpr (std::is_same_v<T, O::Add>) return try_add(std::move(l), std::move(r));
        else if constexpr (std::is_same_v<T, O::Sub>) return try_sub(std::move(l), std::move(r));
        else if constexpr (std::is_same_v<T, O::Mul>) return try_mul(std::move(l), std::move(r));
        else if constexpr (std::is_same_v<T, O::Div>) return div(std::move(l), std::move(r));
        else if constexpr (std::is_same_v<T, O::Pow>) return try_pow(std::move(l), std::move(r));
        else if constexpr (std::is_same_v<T, O::Rem>) return try_rem(std::move(l), std::move(r));
        else if constexpr (std::is_same_v<T, O::Equal>) return sql::Value(loose_equal(l, r));
        else if constexpr (std::is_same_v<T, O::Exact>) return sql::Value(l.eq(r));
        else if constexpr (std::is_same_v<T, O::NotEqual>) return sql::Value(!loose_equal(l, r));
        else if constexpr (std::is_same_v<T, O::AllEqual>) return sql::Value(all_equal(l, r));
        else if constexpr (std::is_same_v<T, O::AnyEqual>) return sql::Value(any_equal(l, r));
        else if constexpr (std::is_same_v<T, O::Like>) return sql::Value(like(l, r));
        else if constexpr (std::is_same_v<T, O::NotLike>) return sql::Value(!like(l, r));
        else if constexpr (std::is_same_v<T, O::AllLike>) return sql::Value(all_like(l, r));
        else if constexpr (std::is_same_v<T, O::AnyLike>) return sql::Value(any_like(l, r));
        else if constexpr (std::is_same_v<T, O::LessThan>) return sql::Value(l.partial_cmp(r) < 0);
        else if constexpr (std::is_same_v<T, O::LessThanOrEqual>) return sql::Value(l.partial_cmp(r) <= 0);
        else if constexpr (std::is_same_v<T, O::MoreThan>) return sql::Value(l.partial_cmp(r) > 0);
        else if constexpr (std::is_same_v<T, O::MoreThanOrEqual>) return sql::Value(l.partial_cmp(r) >= 0);
        else if constexpr (std::is_same_v<T, O::Contain>) return sql::Value(contains(l, r));
        else if constexpr (std::is_same_v<T, O::NotContain>) return sql::Value(!contains(l, r));
        else if constexpr (std::is_same_v<T, O::ContainAll>) return sql::Value(contains_all(l, r));
        else if constexpr (std::is_same_v<T, O::ContainAny>) return sql::Value(contains_any(l, r));
        else if constexpr (std::is_same_v<T, O::ContainNone>) return sql::Value(contains_none(l, r));
        else if constexpr (std::is_same_v<T, O::Inside>) return sql::Value(contains(r, l));
        else if constexpr (std::is_same_v<T, O::NotInside>) return sql::Value(!contains(r, l));
        else if constexpr (std::is_same_v<T, O::AllInside>) return sql::Value(all_inside(l, r));
        else if constexpr (std::is_same_v<T, O::AnyInside>) return sql::Value(any_inside(l, r));
        else if constexpr (std::is_same_v<T, O::NoneInside>) return sql::Value(none_inside(l, r));
        else if constexpr (std::is_same_v<T, O::Outside>) return sql::Value(outside(l, r));
        else if constexpr (std::is_same_v<T, O::Intersects>) return sql::Value(intersects(l, r));
        else return fail(err::Unreachable("the operator has no operation here"));
      },
      o);
}

// Follows nested subqueries and expressions by recursion and leaves its argument unchanged, since
// v is const and results are new values.
inline Result<sql::Value> answer(const sql::Value& v) {
  if (const auto* s = v.get_if<sql::Subquery>()) {
    // Only a subquery that wraps a plain value is opened; another kind is no expression either, so
    // it comes back as it stands.
    if (const auto* inner = std::get_if<sql::Subquery::Value>(&s->v)) return answer(inner->v);
  }
  const auto* e = v.get_if<sql::Expression>();
  if (!e) return v;
  if (const auto* u = std::get_if<sql::Expression::Unary>(&e->v)) {
    sql::Value x = TRY(answer(u->v));
    if (std::holds_alternative<sql::Operator::Neg>(u->o.v)) return try_neg(std::move(x));
    if (std::holds_alternative<sql::Operator::Not>(u->o.v)) return not_(x);
    // Unary operators other than negation and NOT give the operand back, so +'abc' is 'abc'.
    return x;
  }
  // Relies on an expression being either unary or binary: std::get throws if it holds anything
  // else.
  return answer_binary(std::get<sql::Expression::Binary>(e->v));
}

// The text of the answer to `text`.
inline std::string run(std::string_view text) {
  // A text that does not parse gets a prefix of its own, so it cannot pass for an expected
  // evaluation error.
  auto v = syn::expr(text);
  if (!v) return "parse error: " + v.error().message();
  auto r = answer(*v);
  if (!r) return "error: " + r.error().message();
  return r->to_string();
}

// Holds views only, so the texts must outlive the check call; string literals do.
struct Case {
  std::string_view text;
  std::string_view want;
};

// A differing case is reported with its expression and the remaining ones still run.
inline void check(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(run(c.text), c.want) << c.text;
}

}  // namespace engine::fnc::operate::testing
