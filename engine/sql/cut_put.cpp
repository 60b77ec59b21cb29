// In-place removal and storing along plain paths.
#include "engine/sql/clause.h"
#include "engine/sql/fmt.h"
#include "engine/sql/path_ops.h"
#include "engine/sql/stack.h"
#include "engine/sql/value_ops.h"

namespace engine::sql::value_ops {

namespace {

using path_ops::index_key;
using path_ops::position;
void cut_at(Value& v, std::span<const Part> path);

// cut_array and cut_key go down only through here, so the recursion passes deep_or_stop at each
// level. Its result is dropped, and cut itself returns nothing, so callers get no report.
void cut_next(Value& v, std::span<const Part> path) {
  (void)deep_or_stop([&] { cut_at(v, path); });
}

void cut_array(Array& a, std::span<const Part> path) {
  const Part& p = path.front();
  const bool last = path.size() == 1;
  const auto rest = path.subspan(1);
  std::optional<std::size_t> at;
  if (std::holds_alternative<Part::All>(p.v)) {
    if (last) a.clear();
    else
      for (Value& e : a) cut_next(e, rest);
    return;
  }
  if (std::holds_alternative<Part::First>(p.v)) {
    if (!a.empty()) at = 0;
  } else if (std::holds_alternative<Part::Last>(p.v)) {
    if (!a.empty()) at = a.size() - 1;
  } else if (const auto* i = std::get_if<Part::Index>(&p.v)) {
    // A position comes back only for a whole number inside the array: with three elements 1.0
    // gives 1, while 5, -1 and 1.5 give none and the array stays as it is.
    at = position(i->n, a.size());
  } else {
    // A part that picks no position, such as a field, is not used up by the array: each element
    // gets the whole path. Cutting `b` from `[[{ b: 1 }], { b: 2 }]` so passes through the inner
    // array too.
    for (Value& e : a) cut_next(e, path);
    return;
  }
  if (!at) return;
  if (last) a.erase(a.begin() + static_cast<std::ptrdiff_t>(*at));
  else cut_next(a[*at], rest);
}

void cut_key(Object& o, const std::string& key, std::span<const Part> rest) {
  auto it = o.find(key);
  // A missing key ends the walk; unlike put_key, nothing is created on the way.
  if (it == o.end()) return;
  if (rest.empty()) o.erase(it);
  else cut_next(it->second, rest);
}

void cut_at(Value& v, std::span<const Part> path) {
  // The root itself can't be removed, and front() below needs at least one part.
  if (path.empty()) return;
  if (Array* a = v.get_if<Array>()) return cut_array(*a, path);
  Object* o = v.get_if<Object>();
  if (!o) return;
  const Part& p = path.front();
  const auto rest = path.subspan(1);
  if (const auto* f = std::get_if<Part::Field>(&p.v)) return cut_key(*o, f->name, rest);
  // On an object an index is a key in text form: the integer 1 removes `1`, the float 1.0 removes
  // `1f`.
  if (const auto* i = std::get_if<Part::Index>(&p.v)) return cut_key(*o, index_key(i->n), rest);
  if (std::holds_alternative<Part::All>(p.v)) {
    if (rest.empty()) o->clear();
    else
      for (auto& [k, e] : *o) cut_next(e, rest);
  }
}

void put_at(Value& v, std::span<const Part> path, Value x);

void put_next(Value& v, std::span<const Part> path, Value x) {
  (void)deep_or_stop([&] { put_at(v, path, std::move(x)); });
}

// Every element gets its own copy; the last one takes `x` itself.
template <class It, class Get>
void put_each(It begin, It end, Get get, std::span<const Part> path, Value& x) {
  // put_next takes its value by copy, so three elements cost two copies and one move; moving
  // earlier would leave later elements a moved-from value. An empty range leaves `x` unused.
  for (It it = begin; it != end; ++it) {
    if (std::next(it) == end) put_next(get(*it), path, std::move(x));
    else put_next(get(*it), path, x);
  }
}

void put_array(Array& a, std::span<const Part> path, Value x) {
  const Part& p = path.front();
  const auto rest = path.subspan(1);
  std::optional<std::size_t> at;
  auto self = [](Value& e) -> Value& { return e; };
  if (std::holds_alternative<Part::All>(p.v)) {
    put_each(a.begin(), a.end(), self, rest, x);
    return;
  }
  if (std::holds_alternative<Part::First>(p.v)) {
    if (!a.empty()) at = 0;
  } else if (std::holds_alternative<Part::Last>(p.v)) {
    if (!a.empty()) at = a.size() - 1;
  } else if (const auto* i = std::get_if<Part::Index>(&p.v)) {
    at = position(i->n, a.size());
  } else {
    put_each(a.begin(), a.end(), self, path, x);
    return;
  }
  // An array is not grown: storing at `[2]` in `[1]` drops `x`. With no parts left, put_at
  // overwrites the element.
  if (at) put_next(a[*at], rest, std::move(x));
}

void put_key(Object& o, std::string key, std::span<const Part> rest, Value x) {
  auto it = o.find(key);
  if (it != o.end() && !it->second.is_nullish()) return put_next(it->second, rest, std::move(x));
  // A missing or nullish member is built aside and then stored. For `a.b` the fresh object becomes
  // `{ b: 1 }`; when `rest` is empty, `x` replaces it whole.
  Value fresh{Object{}};
  put_next(fresh, rest, std::move(x));
  o.insert_or_assign(std::move(key), std::move(fresh));
}

void put_at(Value& v, std::span<const Part> path, Value x) {
  if (path.empty()) {
    v = std::move(x);
    return;
  }
  // This has to come before the type checks, so that NONE and NULL take the object branch; other
  // scalars stay unchanged.
  if (v.is_nullish()) v = Value(Object{});
  if (Array* a = v.get_if<Array>()) return put_array(*a, path, std::move(x));
  Object* o = v.get_if<Object>();
  if (!o) return;
  const Part& p = path.front();
  const auto rest = path.subspan(1);
  if (const auto* f = std::get_if<Part::Field>(&p.v)) return put_key(*o, f->name, rest, std::move(x));
  if (const auto* i = std::get_if<Part::Index>(&p.v)) return put_key(*o, index_key(i->n), rest, std::move(x));
  // A graph part has no name of its own, so its formatted text, such as `->edge`, serves as the
  // key.
  if (const auto* g = std::get_if<Part::Graph>(&p.v)) {
    std::string key;
    Out out(key);
    fmt(out, *g->g);
    return put_key(*o, std::move(key), rest, std::move(x));
  }
  if (std::holds_alternative<Part::All>(p.v)) {
    put_each(o->begin(), o->end(), [](auto& kv) -> Value& { return kv.second; }, rest, x);
  }
}

}  // namespace

void cut(Value& v, std::span<const Part> path) { cut_at(v, path); }

void put(Value& v, std::span<const Part> path, Value x) { put_at(v, path, std::move(x)); }

}  // namespace engine::sql::value_ops
