/*
 * Applies a binary operator to two values by visiting the operator's variant and picking, at
 * compile time for each alternative, a function of fnc::operate or a comparison of the values.
 * Arithmetic and the logical operators take operands over, while the tests read them in place and
 * wrap a bool. An alternative without a branch here ends in the error that invalid_operator
 * builds, so a caller has to deal with such operators before it calls operate.
 */
#pragma once
// The operators of binary expressions on their two evaluated operands: one
// dispatch for the evaluator and for conditions prepared ahead. Operands
// passed as values are taken over; passed as references they are copied
// where an operation takes its operands. The logical short cuts and the
// index-backed operators are the caller's. Internal to evaluation.
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/fnc/operate.h"
#include "engine/sql/operator.h"

namespace engine::eval::detail {

// The default argument is evaluated where invalid_operator is called, so the error carries that
// place and not this one.
inline Error invalid_operator(const sql::Operator& o, std::source_location at = std::source_location::current()) {
  std::string t;
  o.fmt(t);
  return err::unreachable("Invalid operator '" + t + "' encountered", at);
}

// With rvalue operands the chosen branch may move from them, so the caller must not read l or r
// afterwards.
template <class L, class R>
Result<sql::Value> operate(const sql::Operator& o, L&& l, R&& r) {
  namespace op = fnc::operate;
  using O = sql::Operator;
  using sql::Value;
  // Called by the four ordering operators alone. The ordering is partial: a pair may be neither
  // less, equivalent nor greater, and then all four operators give false.
  auto cmp = [&] { return l.partial_cmp(r); };
  // Each instantiation keeps one branch, so an operand is forwarded at most once. The return type
  // is spelled out because the branches return a Value, a Result or a failure. Inside and
  // NotInside are contains with the operands swapped: 2 inside [1, 2] asks whether [1, 2] contains
  // 2.
  return std::visit(
      [&]<class T>(const T&) -> Result<Value> {
        // Both operands are evaluated by now, so or_ and and_ choose between finished values. Nco
        // takes over just the operand it returns: the right one when the left is nullish.
        if constexpr (std::is_same_v<T, O::Or> || std::is_same_v<T, O::Tco>) return op::or_(Value(std::forward<L>(l)), Value(std::forward<R>(r)));
        else if constexpr (std::is_same_v<T, O::And>) return op::and_(Value(std::forward<L>(l)), Value(std::forward<R>(r)));
        else if constexpr (std::is_same_v<T, O::Nco>) return l.is_nullish() ? Value(std::forward<R>(r)) : Value(std::forward<L>(l));
        else if constexpr (std::is_same_v<T, O::Add>) return op::try_add(Value(std::forward<L>(l)), Value(std::forward<R>(r)));
        else if constexpr (std::is_same_v<T, O::Sub>) return op::try_sub(Value(std::forward<L>(l)), Value(std::forward<R>(r)));
        else if constexpr (std::is_same_v<T, O::Mul>) return op::try_mul(Value(std::forward<L>(l)), Value(std::forward<R>(r)));
        else if constexpr (std::is_same_v<T, O::Div>) return op::div(Value(std::forward<L>(l)), Value(std::forward<R>(r)));
        else if constexpr (std::is_same_v<T, O::Pow>) return op::try_pow(Value(std::forward<L>(l)), Value(std::forward<R>(r)));
        else if constexpr (std::is_same_v<T, O::Rem>) return op::try_rem(Value(std::forward<L>(l)), Value(std::forward<R>(r)));
        else if constexpr (std::is_same_v<T, O::Equal>) return Value(op::loose_equal(l, r));
        else if constexpr (std::is_same_v<T, O::Exact>) return Value(l.eq(r));
        else if constexpr (std::is_same_v<T, O::NotEqual>) return Value(!op::loose_equal(l, r));
        else if constexpr (std::is_same_v<T, O::AllEqual>) return Value(op::all_equal(l, r));
        else if constexpr (std::is_same_v<T, O::AnyEqual>) return Value(op::any_equal(l, r));
        else if constexpr (std::is_same_v<T, O::Like>) return Value(op::like(l, r));
        else if constexpr (std::is_same_v<T, O::NotLike>) return Value(!op::like(l, r));
        else if constexpr (std::is_same_v<T, O::AllLike>) return Value(op::all_like(l, r));
        else if constexpr (std::is_same_v<T, O::AnyLike>) return Value(op::any_like(l, r));
        else if constexpr (std::is_same_v<T, O::LessThan>) return Value(cmp() == std::partial_ordering::less);
        else if constexpr (std::is_same_v<T, O::LessThanOrEqual>) {
          const auto c = cmp();
          // Not written as "not greater", which would turn an unordered pair into true.
          return Value(c == std::partial_ordering::less || c == std::partial_ordering::equivalent);
        } else if constexpr (std::is_same_v<T, O::MoreThan>) return Value(cmp() == std::partial_ordering::greater);
        else if constexpr (std::is_same_v<T, O::MoreThanOrEqual>) {
          const auto c = cmp();
          // An unordered pair fails both tests, so this is not the negation of LessThan.
          return Value(c == std::partial_ordering::greater || c == std::partial_ordering::equivalent);
        } else if constexpr (std::is_same_v<T, O::Contain>) return Value(op::contains(l, r));
        else if constexpr (std::is_same_v<T, O::NotContain>) return Value(!op::contains(l, r));
        else if constexpr (std::is_same_v<T, O::ContainAll>) return Value(op::contains_all(l, r));
        else if constexpr (std::is_same_v<T, O::ContainAny>) return Value(op::contains_any(l, r));
        else if constexpr (std::is_same_v<T, O::ContainNone>) return Value(op::contains_none(l, r));
        else if constexpr (std::is_same_v<T, O::Inside>) return Value(op::contains(r, l));
        else if constexpr (std::is_same_v<T, O::NotInside>) return Value(!op::contains(r, l));
        else if constexpr (std::is_same_v<T, O::AllInside>) return Value(op::all_inside(l, r));
        else if constexpr (std::is_same_v<T, O::AnyInside>) return Value(op::any_inside(l, r));
        else if constexpr (std::is_same_v<T, O::NoneInside>) return Value(op::none_inside(l, r));
        else if constexpr (std::is_same_v<T, O::Outside>) return Value(op::outside(l, r));
        else if constexpr (std::is_same_v<T, O::Intersects>) return Value(op::intersects(l, r));
        else return fail(invalid_operator(o));  // Neg, Not, Inc, Dec, Ext; the index-backed ones
      },
      o.v);
}

}  // namespace engine::eval::detail
