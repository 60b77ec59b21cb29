// The path write: a loop down the path, with nested writes (fan-out,
// conditions) as deep() levels.
#include "engine/sql/clause.h"
#include "engine/sql/fmt.h"
#include "engine/sql/path_ops.h"
#include "engine/sql/payload.h"
#include "engine/sql/stack.h"
#include "engine/sql/join.h"
#include "engine/sql/value_ops.h"

namespace engine::sql::path_ops {

namespace {

// Declared ahead because each() and where() start a new write for every element they reach.
Result<void> write(Value& target, PathEnv& env, Path path, Value nv);

// The printed form of the step is the object key, so both finding a key and creating one must go
// through here to agree.
std::string graph_key(const Graph& g) {
  std::string s;
  Out o(s);
  fmt(o, g);
  return s;
}

// The key a part names in a new object, or nothing where the building stops.
Result<std::optional<std::string>> nested_key(const Part& p, PathEnv& env) {
  // A literal index becomes its text, so `[1]` names the key "1" in a new object.
  if (const auto* f = std::get_if<Part::Field>(&p.v)) return f->name;
  if (const auto* i = std::get_if<Part::Index>(&p.v)) return i->n.to_string();
  if (const auto* g = std::get_if<Part::Graph>(&p.v)) return graph_key(*g->g);
  if (const auto* e = std::get_if<Part::Value>(&p.v)) {
    const Value k = TRY(env.compute(e->v, nullptr));
    if (k.is_strand()) return k.as_strand();
    if (k.is_number() || k.is(ValueKind::Range)) return k.to_string();
    if (const Thing* t = k.get_if<Thing>()) return t->to_string();
  }
  // Reached by parts such as `[*]` or a condition, and by computed keys of another kind, such as a
  // boolean.
  return std::optional<std::string>();
}

// The new value as the innermost of a chain of objects named by `path`,
// built from the last part; nothing when a part names no key.
Result<std::optional<Value>> nested(PathEnv& env, Path path, Value nv) {
  // For b.c and the value 1 this makes {c: 1} and then {b: {c: 1}}. An empty path returns the
  // value itself. When a part names no key, the value is already used up and the caller drops the
  // write.
  for (std::size_t i = path.size(); i-- > 0;) {
    auto key = TRY(nested_key(path[i], env));
    if (!key) return std::optional<Value>();
    Object o;
    o.emplace(std::move(*key), std::move(nv));
    nv = Value(std::move(o));
  }
  return std::optional<Value>(std::move(nv));
}

// Every element gets a copy of its own, since a write consumes the value it is given.
Result<void> each(std::span<Value> elems, PathEnv& env, Path path, const Value& nv) {
  TRY(try_join_all_buffered(elems, [&](Value& e) -> Result<void> {
    TRY(env.check());
    return write(e, env, path, TRY(nv.try_copy()));
  }));
  return {};
}

Result<void> where(Array& a, const Value& cond, PathEnv& env, Path rest, Value nv) {
  auto holds = [&](const Value& e) -> Result<bool> {
    TRY(env.check());
    const Doc elem{TRY(e.try_copy()), std::nullopt};
    return value_ops::is_truthy(TRY(env.compute(cond, &elem)));
  };
  // Matches are copied out, written to as an array, and moved back to the positions kept in `at`.
  // With n = 1, 2, 3 and `[WHERE n >= 2][1]`, `at` is {1, 2}, so the write lands on a[2].
  if (!rest.empty() && is<Part::Index>(rest.front())) {
    // The position counts among the matching elements only.
    Array matched;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (TRY(holds(a[i]))) {
        matched.push_back(TRY(a[i].try_copy()));
        at.push_back(i);
      }
    }
    Value m(std::move(matched));
    TRY(write(m, env, rest, std::move(nv)));
    // Still an array: the path begins with an index, so the write goes to an element and cannot
    // replace the whole.
    Array& changed = m.as_array();
    for (std::size_t i = 0; i < at.size() && i < changed.size(); ++i) a[at[i]] = std::move(changed[i]);
    return {};
  }
  // With nothing left in the path, the matching element itself is replaced. Conditions and writes
  // alternate, so an error later on leaves earlier matches written.
  for (Value& e : a) {
    if (!TRY(holds(e))) continue;
    TRY(write(e, env, rest, TRY(nv.try_copy())));
  }
  return {};
}

Result<void> write(Value& target, PathEnv& env, Path path, Value nv) {
  return deep([&]() -> Result<void> {
    // Plain steps just move this pointer down, so a long path of fields stays within one deep()
    // level.
    Value* place = &target;
    for (std::size_t i = 0;; ++i) {
      if (i == path.size()) {
        *place = std::move(nv);
        return {};
      }
      const Path rest = path.subspan(i + 1);
      // A projection such as `language.name` over a link replaces the link
      // by an object of the projected fields.
      if (place->is_nullish() || place->is_thing()) {
        // The current part is included because the object built here takes the place of the null
        // or link itself. For NONE and a.b = 1 that gives {a: {b: 1}}. If no object can be built,
        // the old value stays.
        if (auto built = TRY(nested(env, path.subspan(i), std::move(nv)))) *place = std::move(*built);
        return {};
      }
      const Part& p = path[i];
      if (Object* o = place->get_if<Object>()) {
        if (const auto* f = std::get_if<Part::Field>(&p.v)) {
          // One walk down the map finds the field or the place it goes.
          auto it = o->lower_bound(f->name);
          if (it == o->end() || it->first != f->name) {
            // Here the field name is the key, so only the parts after it are built. Nothing is
            // inserted when one of them names no key.
            if (auto built = TRY(nested(env, rest, std::move(nv)))) o->emplace_hint(it, f->name, std::move(*built));
            return {};
          }
          place = &it->second;
          continue;
        }
        std::string key;
        if (const auto* n = std::get_if<Part::Index>(&p.v)) {
          key = n->n.to_string();
        } else if (const auto* g = std::get_if<Part::Graph>(&p.v)) {
          key = graph_key(*g->g);
        } else if (const auto* e = std::get_if<Part::Value>(&p.v)) {
          const Value k = TRY(env.compute(e->v, nullptr));
          // Any computed value serves as a key for lookup through its text, a wider choice than
          // nested_key() makes for the parts that follow.
          key = k.is_strand() ? k.as_strand() : k.to_string();
        } else if (is<Part::All>(p)) {
          // Each field's value is written to on its own with the rest of the path; an empty object
          // stays empty.
          TRY(try_join_all_buffered(*o, [&](auto& field) -> Result<void> {
            TRY(env.check());
            return write(field.second, env, rest, TRY(nv.try_copy()));
          }));
          return {};
        } else {
          // Parts such as a condition or a method have no meaning on an object, so the write ends
          // without a change or an error.
          return {};
        }
        auto it = o->find(key);
        if (it == o->end()) {
          if (auto built = TRY(nested(env, rest, std::move(nv)))) o->emplace(std::move(key), std::move(*built));
          return {};
        }
        place = &it->second;
        continue;
      }
      if (Array* a = place->get_if<Array>()) {
        std::optional<std::uint64_t> at;
        if (is<Part::All>(p)) return each(*a, env, rest, nv);
        // The part is passed on unused, so each element resolves it: `x` = 5 on [{x: 1}, {x: 2}]
        // sets both.
        if (is<Part::Field>(p) || is<Part::Graph>(p)) return each(*a, env, path.subspan(i), nv);
        if (const auto* w = std::get_if<Part::Where>(&p.v)) return where(*a, w->cond, env, rest, std::move(nv));
        if (is<Part::First>(p)) {
          // On an empty array the position stays unset, and the write ends below.
          if (!a->empty()) at = 0;
        } else if (is<Part::Last>(p)) {
          if (!a->empty()) at = a->size() - 1;
        } else if (const auto* n = std::get_if<Part::Index>(&p.v)) {
          at = position(n->n);
        } else if (const auto* e = std::get_if<Part::Value>(&p.v)) {
          const Value k = TRY(env.compute(e->v, nullptr));
          if (const Number* num = k.get_if<Number>()) {
            at = position(*num);
          } else if (const Range* r = k.get_if<Range>()) {
            // The slice is a view of this array's own elements, so writing to them changes the
            // array. A range that gives no slice writes nothing.
            if (auto s = slice(*r, std::span<Value>(*a))) return each(*s, env, rest, nv);
            return {};
          }
        }
        // A write does not extend an array: position 5 in [1, 2] leaves it unchanged. Parts that
        // set no position end here too.
        if (!at || *at >= a->size()) return {};
        place = &(*a)[*at];
        continue;
      }
      // Other kinds hold nothing to write into; a key expression still runs.
      if (const auto* e = std::get_if<Part::Value>(&p.v)) TRY(env.compute(e->v, nullptr));
      return {};
    }
  });
}

}  // namespace

// Entry point for callers. It consumes the new value, and writes made before an error are not
// rolled back.
Result<void> set(Value& target, PathEnv& env, Path path, Value nv) { return write(target, env, path, std::move(nv)); }

}  // namespace engine::sql::path_ops
