#pragma once
// Reading, writing and removing values along paths, and the compound
// assignments built on them. Missing data is no failure: a read gives NONE
// and a write or removal changes nothing. Element fan-outs run in element
// order and the first failure ends them. Deep values and long paths never
// overflow the stack: where none is left the operations fail with
// `ComputationDepthExceeded` (pick and compare, which cannot fail, give NONE
// and unordered).
//
// An array position is a number read by Number::as_usize; a float or a
// decimal with a fraction, or a negative one, is no position.
#include <compare>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/sql/path_env.h"
#include "engine/sql/value.h"

namespace engine::sql::path_ops {

using Path = std::span<const Part>;

// ---------------------------------------------------------------- primitives

// The array position a number names, if any.
std::optional<std::uint64_t> position(const Number& n);
// The position inside an array of len elements, if the number names one.
inline std::optional<std::size_t> position(const Number& n, std::size_t len) {
  auto p = position(n);
  if (!p || *p >= len) return std::nullopt;
  return static_cast<std::size_t>(*p);
}
// An index part's number as an object key.
inline std::string index_key(const Number& n) {
  std::string k;
  n.fmt(k);
  return k;
}
inline Part index_part(std::size_t i) { return Part{Part::Index{Number(static_cast<std::int64_t>(i))}}; }
template <class T>
bool is(const Part& p) {
  return std::holds_alternative<T>(p.v);
}

// The part of `v` the plain parts of `path` select (fields, positions,
// first, last, all); NONE where nothing is found or a part needs evaluation.
Value pick(const Value& v, Path path);

// The elements a range covers; nothing when a bound is not a number or lies
// outside the array, or the start passes the end.
std::optional<std::span<const Value>> slice(const Range& r, std::span<const Value> elems);
std::optional<std::span<Value>> slice(const Range& r, std::span<Value> elems);

// A path naming the value: one field part, or for an idiom its field, graph
// and start parts.
Idiom to_idiom(const Value& v);

// The order of `a` and `b` by the values at `path`; the flags choose the
// collated and the digit-run comparison of two strings at the leaf.
std::partial_ordering compare(const Value& a, const Value& b, Path path, bool collate, bool numeric);

// ---------------------------------------------------------------- read

// The value at `path` inside `v`, following record ids and evaluating
// conditions, keys, methods and futures through `env`. `doc` is the current
// document (nullptr: none). Fails with `ComputationDepthExceeded` for a path
// longer than the computation depth, `UnsupportedRepeatRecurse` for a
// misplaced "@", and with the failures of what the path evaluates.
Result<Value> get(const Value& v, PathEnv& env, const Doc* doc, Path path);

// ---------------------------------------------------------------- recursion

struct Bounds {
  std::uint32_t min = 1;
  std::optional<std::uint32_t> max;
};
// The steps a recursive part allows; `InvalidBound` for a zero count or
// minimum and for a maximum above the recursion limit.
Result<Bounds> bounds(const Recurse& r, std::uint32_t limit);

struct RecursionState {
  Bounds bounds;
  std::uint32_t steps = 0;
  const Value* current = nullptr;
  Path path;
  const RecursionPlan* plan = nullptr;
};
// The path repeated on its own result until the bounds end it or nothing new
// comes; `IdiomRecursionLimitExceeded` when an unbounded walk reaches the
// limit.
Result<Value> idiom_recursion(PathEnv& env, const Doc* doc, const RecursionState& state);
// One step of a recursion that builds a tree at its "@" point.
Result<Value> compute_plan(const RecursionPlan& plan, PathEnv& env, const Doc* doc, const RecursionState& state);

// ---------------------------------------------------------------- write

// Stores `nv` at `path`, building the objects the path names on the way.
// A record id on the way fails with `CoerceTo` (an object expected), never
// replaced; places of other kinds keep their value.
Result<void> set(Value& target, PathEnv& env, Path path, Value nv);

// Removes what `path` names. `UnsupportedDestructure` for an aliased entry.
Result<void> del(Value& v, PathEnv& env, Path path);

// "+=", "-=" and "+?=": the value at `path` combined with the operand and
// written back; combinations that do not fit leave it unchanged. Integer
// "+=" and "-=" past the 64-bit range fail with `TryAdd` / `TrySub`.
Result<void> increment(Value& v, PathEnv& env, Path path, Value operand);
Result<void> decrement(Value& v, PathEnv& env, Path path, Value operand);
Result<void> extend(Value& v, PathEnv& env, Path path, Value operand);

}  // namespace engine::sql::path_ops
