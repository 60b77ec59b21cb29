#pragma once
// Shared by coercion and conversion: a refusal keeps the refused value by
// ownership until the outermost call turns it into the error, so an either
// can hand the value to its next alternative without copying it.
#include <expected>
#include <optional>
#include <string_view>

#include "base/describe.h"
#include "engine/sql/array_ops.h"
#include "engine/sql/fmt.h"
#include "engine/sql/payload.h"
#include "engine/sql/stack.h"
#include "engine/sql/value.h"

namespace engine::sql::kind_detail {

// The position of a kind alternative, for the switches over kinds.
template <class T>
inline constexpr std::size_t kind_index = base::describe::index_of<Kind::Variant, T>;
// The switches name every alternative; a new kind needs its case in each.
static_assert(std::variant_size_v<Kind::Variant> == 23);

struct Refusal {
  Value from;
  // Set for errors that are not refusals; they pass through unchanged.
  std::optional<Error> error;
};
template <class T>
using Step = std::expected<T, Refusal>;

inline std::unexpected<Refusal> refuse(Value v) { return std::unexpected(Refusal{std::move(v), std::nullopt}); }
inline std::unexpected<Refusal> pass(Error e) { return std::unexpected(Refusal{Value(), std::move(e)}); }
}  // namespace engine::sql::kind_detail

namespace engine::sql {
// A step that runs out of stack passes the depth error on.
template <class T>
struct NoRoom<kind_detail::Step<T>> {
  static kind_detail::Step<T> make() { return kind_detail::pass(err::ComputationDepthExceeded()); }
};
}  // namespace engine::sql

namespace engine::sql::kind_detail {

// Whether a refusal by this kind may hand back only a part of the value
// (a set or array element): an either must then try it on a copy.
bool may_split(const Kind& k);

// The individual tests; on refusal the value comes back untouched.
Step<Value> coerce_step(Value v, const Kind& k);
Step<Value> to_bool(Value v);
Step<Value> to_datetime(Value v);
Step<Value> to_decimal(Value v, bool parse);
Step<Value> to_duration(Value v);
Step<Value> to_float(Value v, bool parse);
Step<Value> to_int(Value v, bool parse);
Step<Value> to_number(Value v);
Step<Value> to_point(Value v);
Step<Value> to_string(Value v, bool any);
Step<Value> to_uuid(Value v);
Step<Value> to_array(Value v);

// The element loop of set and array kinds, in the array's own storage: the
// first refused element ends it (the rest are dropped), then a set drops
// repeats of the converted elements, then the length is checked.
template <class F>
Step<Value> each_element(Array a, const Kind& whole, F&& step) {
  const auto* set = std::get_if<Kind::Set>(&whole.v);
  const auto* array = std::get_if<Kind::Array>(&whole.v);
  const Kind& inner = set ? *set->inner : *array->inner;
  const std::optional<std::uint64_t> max = set ? set->max : array->max;
  for (Value& el : a) {
    Step<Value> r = step(std::move(el), inner);
    if (!r) return r;
    el = std::move(*r);
  }
  if (set) a = array_ops::uniq(std::move(a));
  if (max && a.size() > *max) return pass(err::LengthInvalid(sql::to_string(whole), a.size()));
  return Value(std::move(a));
}

// An either kind: the first alternative that takes the value. A refused
// value comes back whole, so only alternatives that may split it (and hand
// back a single element) need their own copy.
template <class F>
Step<Value> first_alternative(Value v, const Kind::Either& either, F&& step) {
  return deep([&]() -> Step<Value> {
    for (const Kind& alt : either.kinds) {
      const bool split = may_split(alt);
      Step<Value> r = split ? step(Value(v), alt) : step(std::move(v), alt);
      if (r || r.error().error) return r;
      if (!split) v = std::move(r.error().from);
    }
    return refuse(std::move(v));
  });
}

// The outermost call's error: a refusal names the kind given to that call.
template <class E>
Result<Value> finish(Step<Value> r, const Kind& k, E&& make) {
  if (r) return std::move(*r);
  if (r.error().error) return fail(std::move(*r.error().error));
  return fail(make(payload(std::move(r.error().from)), sql::to_string(k)));
}

}  // namespace engine::sql::kind_detail
