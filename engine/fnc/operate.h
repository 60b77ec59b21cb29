#pragma once
// The operations behind the operators of expressions. Arithmetic takes its
// operands over and gives a new value or the operator's error; the tests
// read their operands and never fail. `==` and the ordering operators are
// the value model's own (sql::Value::eq, sql::Value::partial_cmp).
#include "engine/sql/value.h"

namespace engine::fnc::operate {

// ---------------------------------------------------------------- logic

// `!`: the negated truthiness, as a Bool.
sql::Value not_(const sql::Value& v);
// `OR` and `?:`: the left value when truthy, else the right one.
sql::Value or_(sql::Value l, sql::Value r);
// `AND`: the left value when not truthy, else the right one.
sql::Value and_(sql::Value l, sql::Value r);

// ---------------------------------------------------------------- arithmetic

// Unary `-`: TryNeg for a non-number and for the least integer.
Result<sql::Value> try_neg(sql::Value v);
// `+`: numbers, two strings, durations, a duration and a datetime. TryAdd
// for any other pair (arrays and objects included) and for an integer
// overflow; ArithmeticOverflow past the duration or datetime range.
Result<sql::Value> try_add(sql::Value l, sql::Value r);
// `-`: numbers, durations, a datetime less a duration, two datetimes.
// ArithmeticNegativeOverflow for a negative duration; TrySub otherwise.
Result<sql::Value> try_sub(sql::Value l, sql::Value r);
// `*`: numbers only; TryMul otherwise.
Result<sql::Value> try_mul(sql::Value l, sql::Value r);
// `/`: the quotient of two numbers; NaN for any failure or non-number.
sql::Value div(sql::Value l, sql::Value r);
// `**`: numbers only; TryPow otherwise.
Result<sql::Value> try_pow(sql::Value l, sql::Value r);
// `%`: numbers only; TryRem for a zero divisor, an overflow or a non-number.
Result<sql::Value> try_rem(sql::Value l, sql::Value r);

// The number forms, for aggregation and the math functions, with the same
// errors as the operators: TryAdd, TrySub, TryMul, TryDiv and TryPow name
// both numbers.
Result<sql::Number> try_add(const sql::Number& l, const sql::Number& r);
Result<sql::Number> try_sub(const sql::Number& l, const sql::Number& r);
Result<sql::Number> try_mul(const sql::Number& l, const sql::Number& r);
Result<sql::Number> try_div(const sql::Number& l, const sql::Number& r);
Result<sql::Number> try_pow(const sql::Number& base, const sql::Number& exponent);

// ---------------------------------------------------------------- equality and matching

// `=`: structural equality, plus a regular expression on either side
// matched against a string, a uuid's text or a record id's text.
bool loose_equal(const sql::Value& l, const sql::Value& r);
// `*=` and `?=`: every (some) element of a left array loosely equals the
// right value; a non-array left value is compared whole.
bool all_equal(const sql::Value& l, const sql::Value& r);
bool any_equal(const sql::Value& l, const sql::Value& r);
// `~`: a string (or a uuid's text) fuzzily holds the right string; any
// other left value is compared with loose_equal.
bool like(const sql::Value& l, const sql::Value& r);
bool all_like(const sql::Value& l, const sql::Value& r);
bool any_like(const sql::Value& l, const sql::Value& r);

// ---------------------------------------------------------------- containment

// `CONTAINS` (and `INSIDE` with the operands exchanged).
bool contains(const sql::Value& container, const sql::Value& item);
// `CONTAINSALL`, `CONTAINSANY`, `CONTAINSNONE`: the right value is the
// array of items looked for in the left one.
bool contains_all(const sql::Value& l, const sql::Value& r);
bool contains_any(const sql::Value& l, const sql::Value& r);
bool contains_none(const sql::Value& l, const sql::Value& r);
// `ALLINSIDE`, `ANYINSIDE`, `NONEINSIDE`: the left value is the array of
// items looked for in the right one.
bool all_inside(const sql::Value& l, const sql::Value& r);
bool any_inside(const sql::Value& l, const sql::Value& r);
bool none_inside(const sql::Value& l, const sql::Value& r);
// `OUTSIDE`: true unless both are geometries that intersect.
bool outside(const sql::Value& l, const sql::Value& r);
// `INTERSECTS`: both geometries, and they intersect.
bool intersects(const sql::Value& l, const sql::Value& r);

}  // namespace engine::fnc::operate
