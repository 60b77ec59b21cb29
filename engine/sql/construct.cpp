// Truthiness, record ids from results, changed fields and flattening.
#include "engine/sql/array_ops.h"
#include "engine/sql/stack.h"
#include "engine/sql/value_ops.h"

namespace engine::sql::value_ops {

// Containers and text count by size, not content: [NONE] and a single space are true, [] and {}
// are false. Negative zero compares equal to 0.0 and so is false.
bool is_truthy(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Bool: return v.as_bool();
    case ValueKind::Number: {
      const Number& n = v.as_number();
      if (n.is_int()) return n.as_int() != 0;
      if (n.is_float()) return n.as_float() != 0.0;  // NaN is true
      return !n.as_decimal().is_zero();
    }
    case ValueKind::Strand: return !v.as_strand().empty();
    case ValueKind::Duration: return !v.as_duration().is_zero();
    case ValueKind::Datetime:
    case ValueKind::Uuid:
    case ValueKind::Geometry:
    case ValueKind::Thing: return true;
    case ValueKind::Array: return !v.as_array().empty();
    case ValueKind::Object: return !v.as_object().empty();
    // NONE, NULL, bytes, tables, patterns and unevaluated expressions end here, so even bytes with
    // content are false.
    default: return false;
  }
}

std::optional<Thing> rid(Value v) {
  // One-element arrays may nest as deep as they like: a loop, not a walk.
  const Value* at = &v;
  // For [[{ id: t:2 }]] this steps in twice and stops at the object, whose id is the answer. An
  // array of no or several elements has no single record and ends the search.
  while (const Array* a = at->get_if<Array>()) {
    if (a->size() != 1) return std::nullopt;
    at = &a->front();
  }
  if (const Thing* t = at->get_if<Thing>()) return *t;
  if (const Object* o = at->get_if<Object>()) return o->rid();
  return std::nullopt;
}

// Keeps its own list of values still to visit, so depth costs heap and not stack. The list holds
// pointers into v, which stays unchanged throughout.
Result<void> check_computed(const Value& v) {
  std::vector<const Value*> todo{&v};
  while (!todo.empty()) {
    const Value* at = todo.back();
    todo.pop_back();
    switch (at->kind()) {
      case ValueKind::None:
      case ValueKind::Null:
      case ValueKind::Bool:
      case ValueKind::Number:
      case ValueKind::Strand:
      case ValueKind::Duration:
      case ValueKind::Datetime:
      case ValueKind::Uuid:
      case ValueKind::Geometry:
      case ValueKind::Bytes:
      case ValueKind::Thing: break;
      // Pushed last first, so the first failing element is the one found.
      case ValueKind::Array:
        for (auto it = at->as_array().rbegin(); it != at->as_array().rend(); ++it) todo.push_back(&*it);
        break;
      case ValueKind::Object:
        for (auto it = at->as_object().rbegin(); it != at->as_object().rend(); ++it) todo.push_back(&it->second);
        break;
      case ValueKind::Range: {
        const Range& r = at->get<Range>();
        // The end goes in before the start so that the start is checked first; an open bound has
        // no value and adds nothing.
        if (const Value* e = r.end.value()) todo.push_back(e);
        if (const Value* b = r.beg.value()) todo.push_back(b);
        break;
      }
      default: return fail(err::NonComputed());
    }
  }
  return {};
}

// Builds an object with the new value of each added or changed key and NONE for each removed one:
// { a: 1, b: 2 } to { a: 1, c: 3 } gives { b: NONE, c: 3 }. Unless both sides are objects, the new
// value is the whole answer.
Value changed(const Value& old, const Value& now) {
  const Object* a = old.get_if<Object>();
  const Object* b = now.get_if<Object>();
  if (!a || !b) return now;
  Value out{Object{}};
  auto store = [&](const std::string& k, Value x) {
    // A single field part keeps a key such as 'a.b' in one piece.
    const Part p{Part::Field{k}};
    put(out, std::span<const Part>(&p, 1), std::move(x));
  };
  for (const auto& [k, _] : *a)
    if (!b->contains(k)) store(k, Value());
  for (const auto& [k, x] : *b) {
    auto it = a->find(k);
    if (it == a->end()) {
      store(k, x);
    } else if (it->second.is_object() && x.is_object()) {
      // Two objects differ exactly when their changes are not empty; asking
      // equality first would compare every level again below it.
      auto inner = base::stack::deep([&] { return changed(it->second, x); });
      if (!inner) store(k, x);  // no stack left: stored whole, still a correct change
      else if (!inner->as_object().empty()) store(k, std::move(*inner));
    } else if (!it->second.eq(x)) {
      // Arrays land here whole, without a diff of their elements, and 1 against 1.0 counts as
      // equal and is left out.
      store(k, x);
    }
  }
  return out;
}

// Removes one level of nesting only: [1, [2, [3]]] becomes [1, 2, [3]].
Result<Value> flatten(Value v) {
  if (Array* a = v.get_if<Array>()) return Value(TRY(array_ops::flatten(std::move(*a))));
  return v;
}

// Wider than the member of the same name: an array of only NONE and NULL counts too, and so does
// an empty one. It looks one level deep, so [[]] does not count.
bool is_nullish(const Value& v) {
  if (v.is_nullish()) return true;
  const Array* a = v.get_if<Array>();
  if (!a) return false;
  for (const Value& e : *a)
    if (!e.is_nullish()) return false;
  return true;
}

// Drops elements before flattening, so a NULL inside a mixed inner array survives: [1, NONE, [2,
// NULL], [NULL]] keeps 1 and [2, NULL], then becomes [1, 2, NULL].
Result<Value> flatten_non_nullish(Value v) {
  Array* a = v.get_if<Array>();
  if (!a) return v;
  Array kept;
  kept.reserve(a->size());
  for (Value& e : *a)
    if (!is_nullish(e)) kept.push_back(std::move(e));
  return Value(TRY(array_ops::flatten(std::move(kept))));
}

}  // namespace engine::sql::value_ops
