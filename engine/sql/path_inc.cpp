// "+=", "-=" and "+?=": a read, a combination by the two kinds, a write.
#include "engine/sql/array_ops.h"
#include "engine/sql/path_ops.h"

namespace engine::sql::path_ops {

namespace {

std::string raw(const Number& n) { return Value(n).as_raw_string(); }

// An initializer list would copy the operand.
Value array_of(Value v) {
  Array a;
  a.push_back(std::move(v));
  return Value(std::move(a));
}

// Integers never wrap: past the 64-bit range is the operator's error, as
// for the same operator in an expression. A decimal meets a float only
// where the float has a decimal value.
Result<Number> combine(const Number& a, const Number& b, bool add) {
  // A lambda, so the operand texts are made just on failure, with the operands in their written
  // order.
  auto failure = [&] { return add ? err::TryAdd(raw(a), raw(b)) : err::TrySub(raw(a), raw(b)); };
  if (a.is_int() && b.is_int()) {
    std::int64_t r = 0;
    // The builtins report overflow and still store a wrapped r, so r may be used only when over is
    // false: 9223372036854775807 + 1 sets over and ends in TryAdd.
    const bool over = add ? __builtin_add_overflow(a.as_int(), b.as_int(), &r)
                          : __builtin_sub_overflow(a.as_int(), b.as_int(), &r);
    if (over) return fail(failure());
    return Number(r);
  }
  // One decimal operand makes the whole combination decimal: 1.5dec + 0.25 turns 0.25 into a
  // decimal and gives 1.75dec. An empty conversion and an empty result both end in the operator's
  // error.
  if (a.is_decimal() || b.is_decimal()) {
    auto dec = [](const Number& n) -> std::optional<Decimal> {
      if (n.is_decimal()) return n.as_decimal();
      if (n.is_int()) return Decimal::from_i64(n.as_int());
      return Decimal::from_f64(n.as_float());
    };
    auto x = dec(a), y = dec(b);
    if (!x || !y) return fail(failure());
    auto r = add ? x->add(*y) : x->sub(*y);
    if (!r) return fail(failure());
    return Number(*r);
  }
  return Number(add ? a.to_float() + b.to_float() : a.to_float() - b.to_float());
}

// The value to write, or nothing to leave the field as it is.
Result<std::optional<Value>> incremented(Value cur, Value op) {
  if (cur.is_number()) {
    if (!op.is_number()) return std::nullopt;
    return Value(TRY(combine(cur.as_number(), op.as_number(), true)));
  }
  if (cur.is_array()) {
    Array a = std::move(cur.as_array());
    if (op.is_array()) return Value(array_ops::append_values(std::move(a), std::move(op.as_array())));
    return Value(array_ops::push_value(std::move(a), std::move(op)));
  }
  if (cur.is_none()) {
    // A missing field counts as 0, so an operand of 5 gives 5. Other operands start an array: 'x'
    // gives ['x'], and an array is taken as it stands.
    if (op.is_number()) return Value(TRY(combine(Number(0), op.as_number(), true)));
    if (op.is_array()) return op;
    return array_of(std::move(op));
  }
  return std::nullopt;
}

Result<std::optional<Value>> decremented(Value cur, Value op) {
  if (cur.is_number()) {
    if (!op.is_number()) return std::nullopt;
    return Value(TRY(combine(cur.as_number(), op.as_number(), false)));
  }
  if (cur.is_array()) {
    Array a = std::move(cur.as_array());
    if (op.is_array()) return Value(array_ops::remove_values(std::move(a), op.as_array()));
    return Value(array_ops::remove_value(std::move(a), op));
  }
  // 0 minus the operand, so 5 gives -5, while -9223372036854775808 has no 64-bit negation and
  // fails with TrySub. Unlike in incremented, a missing field stays missing for any other operand.
  if (cur.is_none() && op.is_number()) return Value(TRY(combine(Number(0), op.as_number(), false)));
  return std::nullopt;
}

Result<std::optional<Value>> extended(Value cur, Value op) {
  if (cur.is_array()) {
    Array a = std::move(cur.as_array());
    a = op.is_array() ? array_ops::append_values(std::move(a), std::move(op.as_array()))
                      : array_ops::push_value(std::move(a), std::move(op));
    // Runs over the whole array, so duplicates that were there before go too: [1, 2, 2] with 3
    // becomes [1, 2, 3]. A missing field given [1, 1, 2] bypasses this and keeps both ones.
    return Value(array_ops::uniq(std::move(a)));
  }
  if (cur.is_none()) {
    if (op.is_array()) return op;
    return array_of(std::move(op));
  }
  return std::nullopt;
}

using Decide = Result<std::optional<Value>> (*)(Value, Value);

Result<void> apply(Value& v, PathEnv& env, Path path, Value operand, Decide decide) {
  Value cur = TRY(get(v, env, nullptr, path));
  auto next = TRY(decide(std::move(cur), std::move(operand)));
  // Leaving before set matters: set would build the objects on the way to a missing field. A
  // failed get or decide has returned by now too, so nothing is written.
  if (!next) return {};
  return set(v, env, path, std::move(*next));
}

}  // namespace

Result<void> increment(Value& v, PathEnv& env, Path path, Value operand) {
  return apply(v, env, path, std::move(operand), incremented);
}
Result<void> decrement(Value& v, PathEnv& env, Path path, Value operand) {
  return apply(v, env, path, std::move(operand), decremented);
}
Result<void> extend(Value& v, PathEnv& env, Path path, Value operand) {
  return apply(v, env, path, std::move(operand), extended);
}

}  // namespace engine::sql::path_ops
