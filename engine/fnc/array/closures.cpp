// The array functions with a per-element check: a closure called for each
// element, else equality with the check value, else (any and all without a
// check) the element's own truth. Elements go one at a time, in order; a
// closure loop stops at the statement's deadline or on cancellation.
#include "engine/fnc/builtin.h"
#include "engine/sql/value_ops.h"

namespace engine::fnc::body {

namespace {

using sql::Array;
using sql::Value;

// Checked before each closure call: a long array of slow closures must
// not outlive its query.
Result<void> live(const Call& c) {
  if (!c.ctx || !*c.ctx) return {};
  if (const ctx::Done d = (*c.ctx)->done(); d != ctx::Done::None) return fail(ctx::stop_error(d));
  return {};
}

// The element evaluated in the caller's environment; a RETURN inside gives
// its value. The element is the call's own, so data is taken as it is.
Result<Value> evaluated(Call& c, Value& v) {
  if (!c.host) return fail(err::Unreachable("an array closure without an evaluator"));
  return c.host->compute_owned(std::move(v));
}

Value at(std::size_t i) { return Value(static_cast<std::int64_t>(i)); }

// One closure call with `args`, after the liveness check.
Result<Value> call(Call& c, const sql::Closure& f, std::vector<Value> args) {
  TRY(live(c));
  return call_closure(c, f, std::move(args));
}

template <class... V>
std::vector<Value> list(V&&... v) {
  std::vector<Value> out;
  out.reserve(sizeof...(V));
  (out.push_back(std::forward<V>(v)), ...);
  return out;
}

// How a check decides for one element (the element evaluated first when
// a closure decides, and handed back for find and filter).
struct Check {
  const sql::Closure* closure = nullptr;
  const Value* equal = nullptr;  // null with no closure: the element's truth
  bool with_position = false;

  // Whether element `i` passes; `e` becomes the evaluated element.
  Result<bool> pass(Call& c, Value& e, std::size_t i) const {
    if (closure) {
      e = TRY(evaluated(c, e));
      Value copy = TRY(e.try_copy());
      Value r = with_position ? TRY(call(c, *closure, list(std::move(copy), at(i))))
                              : TRY(call(c, *closure, list(std::move(copy))));
      return sql::value_ops::is_truthy(r);
    }
    if (equal) return e.eq(*equal);
    return sql::value_ops::is_truthy(e);
  }
};

Check check_of(const Value* v, bool with_position) {
  Check k;
  k.with_position = with_position;
  if (v && v->is(sql::ValueKind::Closure)) k.closure = &v->get<sql::Closure>();
  else k.equal = v;
  return k;
}

const Value* optional_check(Args& a) { return a.has(1) ? &a.get<Value>(1) : nullptr; }

Result<Value> any(Call& c, Args& a) {
  Array& arr = a.get<Array>(0);
  const Check k = check_of(optional_check(a), false);
  for (std::size_t i = 0; i < arr.size(); ++i)
    if (TRY(k.pass(c, arr[i], i))) return Value(true);
  return Value(false);
}

Result<Value> all(Call& c, Args& a) {
  Array& arr = a.get<Array>(0);
  const Check k = check_of(optional_check(a), false);
  for (std::size_t i = 0; i < arr.size(); ++i)
    if (!TRY(k.pass(c, arr[i], i))) return Value(false);
  return Value(true);
}

Result<Value> find_index(Call& c, Args& a) {
  Array& arr = a.get<Array>(0);
  const Check k = check_of(&a.get<Value>(1), true);
  for (std::size_t i = 0; i < arr.size(); ++i)
    if (TRY(k.pass(c, arr[i], i))) return at(i);
  return Value();
}

}  // namespace

Result<Value> array_any(Call& c, Args& a) { return any(c, a); }
Result<Value> array_some(Call& c, Args& a) { return any(c, a); }
Result<Value> array_includes(Call& c, Args& a) { return any(c, a); }
Result<Value> array_all(Call& c, Args& a) { return all(c, a); }
Result<Value> array_every(Call& c, Args& a) { return all(c, a); }
Result<Value> array_find_index(Call& c, Args& a) { return find_index(c, a); }
Result<Value> array_index_of(Call& c, Args& a) { return find_index(c, a); }

Result<Value> array_find(Call& c, Args& a) {
  Array& arr = a.get<Array>(0);
  const Check k = check_of(&a.get<Value>(1), false);
  for (std::size_t i = 0; i < arr.size(); ++i)
    if (TRY(k.pass(c, arr[i], i))) return std::move(arr[i]);
  return Value();
}

Result<Value> array_filter(Call& c, Args& a) {
  Array& arr = a.get<Array>(0);
  const Check k = check_of(&a.get<Value>(1), false);
  Array out;
  if (k.closure) out.reserve(arr.size());
  for (std::size_t i = 0; i < arr.size(); ++i)
    if (TRY(k.pass(c, arr[i], i))) out.push_back(std::move(arr[i]));
  return Value(std::move(out));
}

Result<Value> array_filter_index(Call& c, Args& a) {
  Array& arr = a.get<Array>(0);
  const Check k = check_of(&a.get<Value>(1), true);
  Array out;
  if (k.closure) out.reserve(arr.size());
  for (std::size_t i = 0; i < arr.size(); ++i)
    if (TRY(k.pass(c, arr[i], i))) out.push_back(at(i));
  return Value(std::move(out));
}

Result<Value> array_map(Call& c, Args& a) {
  Array& arr = a.get<Array>(0);
  const sql::Closure& f = a.get<sql::Closure>(1);
  Array out;
  out.reserve(arr.size());
  for (std::size_t i = 0; i < arr.size(); ++i) {
    Value e = TRY(evaluated(c, arr[i]));
    out.push_back(TRY(call(c, f, list(std::move(e), at(i)))));
  }
  return Value(std::move(out));
}

// Positions count from 0 at the second element: the first one seeds the
// accumulator without a call.
Result<Value> array_reduce(Call& c, Args& a) {
  Array& arr = a.get<Array>(0);
  const sql::Closure& f = a.get<sql::Closure>(1);
  if (arr.empty()) return Value();
  Value acc = std::move(arr[0]);
  for (std::size_t i = 1; i < arr.size(); ++i)
    acc = TRY(call(c, f, list(std::move(acc), std::move(arr[i]), at(i - 1))));
  return acc;
}

Result<Value> array_fold(Call& c, Args& a) {
  Array& arr = a.get<Array>(0);
  Value acc = a.take<Value>(1);
  const sql::Closure& f = a.get<sql::Closure>(2);
  for (std::size_t i = 0; i < arr.size(); ++i) acc = TRY(call(c, f, list(std::move(acc), std::move(arr[i]), at(i))));
  return acc;
}

}  // namespace engine::fnc::body
