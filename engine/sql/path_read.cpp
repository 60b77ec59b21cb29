// The path read: every nested read is one deep() level, so deep values and
// long paths run out of room as the depth error, never as a crash.
#include "engine/cnf/settings.h"
#include "engine/sql/clause.h"
#include "engine/sql/path_ops.h"
#include "engine/sql/stack.h"
#include "engine/sql/join.h"
#include "engine/sql/value_ops.h"

namespace engine::sql::path_ops {

std::uint32_t PathEnv::max_computation_depth() const { return cnf::MAX_COMPUTATION_DEPTH.get(); }
// The setting is 64 bits wide, so anything above UINT32_MAX is held at UINT32_MAX. A bare cast
// would turn 4294967296 into 0, and every recursion with a maximum would then be refused.
std::uint32_t PathEnv::idiom_recursion_limit() const {
  const std::uint64_t n = cnf::IDIOM_RECURSION_LIMIT.get();
  return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
}

namespace detail {
// The read of a path that starts with a recursive part.
Result<Value> get_recursive(const Value& v, PathEnv& env, const Doc* doc, Path path);
}  // namespace detail

namespace {

Result<Value> read(const Value& v, PathEnv& env, const Doc* doc, Path path);

// Goes on reading from NONE instead of returning it, because a method later in the path still has
// to run: `[10].is_none()` on [1, 2, 3] answers true. Where these functions return a plain
// Value(), the read ends and no later method is called.
Result<Value> none_with(PathEnv& env, const Doc* doc, Path rest) { return read(Value(), env, doc, rest); }

// Every element read with `path`, in order; the first failure ends it.
Result<Value> each(std::span<const Value> elems, PathEnv& env, const Doc* doc, Path path) {
  std::vector<Value> out = TRY(try_join_all_buffered(elems, [&](const Value& e) -> Result<Value> {
    TRY(env.check());
    return read(e, env, doc, path);
  }));
  return Value(Array(std::move(out)));
}

// Calls the method on `v` first and looks for a field of that name only after InvalidFunction, so
// a real method wins over a field. The rest of the path reads whatever the call returned.
Result<Value> method(const Value& v, const Part::Method& m, PathEnv& env, const Doc* doc, Path rest) {
  auto r = env.call_method(doc, TRY(v.try_copy()), m.name, m.args);
  // An object's field may hold the function a method name calls.
  if (!r && r.error().is(err::Kind::InvalidFunction)) {
    if (const Object* o = v.get_if<Object>()) {
      if (auto it = o->find(m.name); it != o->end()) {
        auto called = env.call_function(doc, Function{Function::Anonymous{TRY(it->second.try_copy()), m.args}});
        // If the field cannot be called either, `r` keeps the first error, so `{f: 3}.f(7)`
        // reports the missing method. Any other failure of the field's function is returned as it
        // is.
        if (called) r = std::move(called);
        else if (!called.error().is(err::Kind::InvalidFunction)) return called;
      }
    }
  }
  if (!r) return r;
  return read(*r, env, doc, rest);
}

Result<Value> where(const Array& a, const Value& cond, PathEnv& env, const Doc* doc, Path rest) {
  Array kept;
  for (const Value& e : a) {
    TRY(env.check());
    // The element is the document of its own condition, so `n >= 2` reads n from the element and
    // not from the outer `doc`. It carries no id, so a document part read against `elem` gives
    // NONE.
    const Doc elem{TRY(e.try_copy()), std::nullopt};
    const Value r = TRY(env.compute(cond, &elem));
    if (value_ops::is_truthy(r)) kept.push_back(TRY(e.try_copy()));
  }
  // The rest reads the kept elements as one array: `[WHERE n >= 2][0]` over n = 1, 2, 3 gives { n:
  // 2 }. With no match it reads [].
  return read(Value(std::move(kept)), env, doc, rest);
}

Result<Value> fan_out(const Array& a, PathEnv& env, const Doc* doc, Path path) {
  // A `[*]` right after the first part is read together with it inside each element, so what
  // follows sees the outer array. Over [{a: [1, 2]}, {a: [3]}], `a[*][0]` builds [[1, 2], [3]] and
  // picks [1, 2]; with k = 1 the `[*]` would spread over the outer array and give [1, 3].
  const std::size_t k = path.size() >= 2 && is<Part::All>(path[1]) ? 2 : 1;
  Value out = TRY(each(a, env, doc, path.first(k)));
  // Each element answers a graph step with its own list, and the next step or condition needs one
  // flat list: [[p:2, p:3], [p:3]] becomes [p:2, p:3, p:3]. A last step has no path[1], so its
  // answer stays nested.
  if (path.size() >= 2 && is<Part::Graph>(path[0]) && (is<Part::Graph>(path[1]) || is<Part::Where>(path[1])))
    out = TRY(value_ops::flatten(std::move(out)));
  if (path.size() == k) return out;
  return read(out, env, doc, path.subspan(k));
}

Result<Value> read_array(const Value& v, PathEnv& env, const Doc* doc, Path path) {
  const Array& a = v.as_array();
  const Path rest = path.subspan(1);
  return std::visit(
      [&]<class P>(const P& part) -> Result<Value> {
        if constexpr (std::is_same_v<P, Part::All> || std::is_same_v<P, Part::Flatten>) {
          return each(a, env, doc, rest);
        } else if constexpr (std::is_same_v<P, Part::First>) {
          return a.empty() ? none_with(env, doc, rest) : read(a.front(), env, doc, rest);
        } else if constexpr (std::is_same_v<P, Part::Last>) {
          return a.empty() ? none_with(env, doc, rest) : read(a.back(), env, doc, rest);
        } else if constexpr (std::is_same_v<P, Part::Index>) {
          auto at = position(part.n);
          if (at && *at < a.size()) return read(a[*at], env, doc, rest);
          return none_with(env, doc, rest);
        } else if constexpr (std::is_same_v<P, Part::Where>) {
          return where(a, part.cond, env, doc, rest);
        } else if constexpr (std::is_same_v<P, Part::Value>) {
          const Value key = TRY(env.compute(part.v, doc));
          if (const Number* n = key.get_if<Number>()) {
            auto at = position(*n);
            if (at && *at < a.size()) return read(a[*at], env, doc, rest);
            // A computed number outside the array ends the read, unlike a literal index:
            // `[$ten].is_none()` gives NONE and the method is not called.
            return Value();
          }
          if (const Range* r = key.get_if<Range>()) {
            auto s = slice(*r, std::span<const Value>(a));
            if (!s) return Value();
            // A range picks several elements, so the rest is read in each of them. 1..3 over [1,
            // 2, 3, 4] leaves [2, 3], the end excluded.
            return each(*s, env, doc, rest);
          }
          return none_with(env, doc, rest);
        } else if constexpr (std::is_same_v<P, Part::Method>) {
          return method(v, part, env, doc, rest);
        } else if constexpr (std::is_same_v<P, Part::Optional>) {
          return read(v, env, doc, rest);
        } else {
          return fan_out(a, env, doc, path);
        }
      },
      path.front().v);
}

Result<Value> field(const Object& o, const std::string& key, PathEnv& env, const Doc* doc, Path rest) {
  auto it = o.find(key);
  if (it == o.end()) return none_with(env, doc, rest);
  return read(it->second, env, doc, rest);
}

// A copy of an array or object id, so the rest of the path reads inside the
// key instead of the record.
Result<Value> id_field(const Object& o, PathEnv& env, const Doc* doc, Path rest) {
  auto it = o.find("id");
  if (it == o.end()) return none_with(env, doc, rest);
  if (const Thing* t = it->second.get_if<Thing>()) {
    if (const auto* arr = std::get_if<Box<Array>>(&t->id.v)) return read(Value(Array(**arr)), env, doc, rest);
    if (const auto* obj = std::get_if<Box<Object>>(&t->id.v)) return read(Value(Object(**obj)), env, doc, rest);
  }
  return read(it->second, env, doc, rest);
}

// Turns each entry into a small path of its own, reads it from the same `v` and stores the answer
// under the entry's name; a repeated name keeps the last answer. `rest` then reads the new object,
// not `v`.
Result<Value> destructure(const Value& v, const Part::Destructure& d, PathEnv& env, const Doc* doc, Path rest) {
  Object out;
  for (const DestructurePart& entry : d.parts) {
    TRY(env.check());
    std::vector<Part> p;
    std::visit(
        [&]<class E>(const E& e) {
          if constexpr (std::is_same_v<E, DestructurePart::All>) {
            p = {Part{Part::Field{e.name}}, Part{Part::All{}}};
          } else if constexpr (std::is_same_v<E, DestructurePart::Field>) {
            p = {Part{Part::Field{e.name}}};
          } else if constexpr (std::is_same_v<E, DestructurePart::Aliased>) {
            p = e.path.parts;
          } else {
            p = {Part{Part::Field{e.name}}, Part{Part::Destructure{e.parts}}};
          }
        },
        entry.v);
    out.insert_or_assign(entry.name(), TRY(read(v, env, doc, p)));
  }
  return read(Value(std::move(out)), env, doc, rest);
}

Result<Value> read_object(const Value& v, PathEnv& env, const Doc* doc, Path path) {
  const Object& o = v.as_object();
  const Path rest = path.subspan(1);
  return std::visit(
      [&]<class P>(const P& part) -> Result<Value> {
        if constexpr (std::is_same_v<P, Part::Field>) {
          // A bare `id` must answer the whole record id, such as t:[1, 2], so the key is opened
          // only when more path follows.
          if (part.name == "id" && !rest.empty()) return id_field(o, env, doc, rest);
          return field(o, part.name, env, doc, rest);
        } else if constexpr (std::is_same_v<P, Part::Index>) {
          return field(o, part.n.to_string(), env, doc, rest);
        } else if constexpr (std::is_same_v<P, Part::Value>) {
          const Value key = TRY(env.compute(part.v, doc));
          std::string name;
          if (key.is_strand()) name = key.as_strand();
          else if (const Thing* t = key.get_if<Thing>()) name = t->to_string();
          else return none_with(env, doc, rest);
          auto it = o.find(name);
          // A string or record key that is missing ends the read, while a key of another type goes
          // on with NONE.
          if (it == o.end()) return Value();
          return read(it->second, env, doc, rest);
        } else if constexpr (std::is_same_v<P, Part::All>) {
          Array vals;
          vals.reserve(o.size());
          for (const auto& [k, e] : o) vals.push_back(TRY(e.try_copy()));
          return read(Value(std::move(vals)), env, doc, rest);
        } else if constexpr (std::is_same_v<P, Part::Graph>) {
          // The graph step has not been taken yet, so the record id is read with `path`, not
          // `rest`.
          if (auto id = o.rid()) return read(Value(std::move(*id)), env, doc, path);
          return none_with(env, doc, rest);
        } else if constexpr (std::is_same_v<P, Part::Destructure>) {
          return destructure(v, part, env, doc, rest);
        } else if constexpr (std::is_same_v<P, Part::Method>) {
          return method(v, part, env, doc, rest);
        } else if constexpr (std::is_same_v<P, Part::Optional>) {
          return read(v, env, doc, rest);
        } else {
          return Value();
        }
      },
      path.front().v);
}

Result<Value> read_geometry(const Value& v, PathEnv& env, const Doc* doc, Path path) {
  const Geometry& g = v.get<Geometry>();
  const Path rest = path.subspan(1);
  const Part& p = path.front();
  const bool collection = std::holds_alternative<Collection>(g.v);
  if (const auto* f = std::get_if<Part::Field>(&p.v)) {
    if (f->name == "type") return read(Value(g.type_name()), env, doc, rest);
    if (f->name == (collection ? "geometries" : "coordinates")) return read(g.as_coordinates(), env, doc, rest);
    return Value();
  }
  // The destructure stays in the path, and read_object carries it out on the geometry's object
  // form.
  if (is<Part::Destructure>(p)) return read(Value(g.as_object()), env, doc, path);
  if (const auto* m = std::get_if<Part::Method>(&p.v)) return method(v, *m, env, doc, rest);
  if (is<Part::Optional>(p)) return read(v, env, doc, rest);
  return Value();
}

Result<Value> read_thing(const Value& v, PathEnv& env, const Doc* doc, Path path) {
  const Part& p = path.front();
  if (is<Part::Graph>(p)) return env.traverse(v.get<Thing>(), path);
  // Methods and `?` work on the id itself, without fetching the record. The parts left over need
  // its content, so read_record gets the uncut path.
  if (const auto* m = std::get_if<Part::Method>(&p.v)) return method(v, *m, env, doc, path.subspan(1));
  if (is<Part::Optional>(p)) return read(v, env, doc, path.subspan(1));
  return env.read_record(v.get<Thing>(), path);
}

// Takes the values without a branch of their own, NONE and NULL among them. An ordinary part finds
// nothing here, so the read jumps to the next method and drops the parts between:
// `'abc'.x.y.is_none()` calls is_none on NONE without reading y.
Result<Value> read_other(const Value& v, PathEnv& env, const Doc* doc, Path path) {
  const Part& p = path.front();
  const Path rest = path.subspan(1);
  if (is<Part::Flatten>(p)) return read(v, env, nullptr, rest);
  if (const auto* m = std::get_if<Part::Method>(&p.v)) return method(v, *m, env, doc, rest);
  if (is<Part::Optional>(p)) {
    // NONE stops at `?`, so even a later method is skipped. NULL goes on, which is why `?` alone
    // on NULL still answers NULL.
    if (v.is_none()) return Value();
    return read(v, env, doc, rest);
  }
  // A method later in the path still runs, on NONE.
  for (std::size_t i = 0; i < rest.size(); ++i)
    if (is<Part::Method>(rest[i])) return none_with(env, doc, rest.subspan(i));
  return Value();
}

Result<Value> read(const Value& v, PathEnv& env, const Doc* doc, Path path) {
  return deep([&]() -> Result<Value> {
    // Counts the parts left to read, not the nesting of `v`. With a limit of 120, a path of 121
    // parts fails here even if its first part would have found nothing.
    if (path.size() > env.max_computation_depth()) return fail(err::ComputationDepthExceeded());
    // Comes before the switch on kind, so an empty path returns a future uncomputed and a record
    // id unfetched.
    if (path.empty()) return v.try_copy();
    const Part& p = path.front();
    if (is<Part::Recurse>(p)) return detail::get_recursive(v, env, doc, path);
    if (is<Part::Doc>(p)) {
      // The value read so far is dropped, and the path goes on from the document's id, or from
      // NONE without one.
      Value id = doc && doc->id ? Value(*doc->id) : Value();
      return read(id, env, doc, path.subspan(1));
    }
    // get_recursive cuts the `@` it repeats out of the path, so one met here has no recursion to
    // go back to.
    if (is<Part::RepeatRecurse>(p)) return fail(err::UnsupportedRepeatRecurse());
    switch (v.kind()) {
      case ValueKind::Array: return read_array(v, env, doc, path);
      case ValueKind::Object: return read_object(v, env, doc, path);
      case ValueKind::Geometry: return read_geometry(v, env, doc, path);
      case ValueKind::Thing: return read_thing(v, env, doc, path);
      case ValueKind::Edges: return env.read_edges(v.get<Edges>(), path);
      case ValueKind::Future: {
        // Futures off for good: the future is the answer, read no further.
        if (!env.futures_allowed()) return v.try_copy();
        const Value r = TRY(env.compute_future(v.get<Future>(), doc));
        // Computing the future used up no part, so its result is read with the full path.
        return read(r, env, doc, path);
      }
      default: return read_other(v, env, doc, path);
    }
  });
}

}  // namespace

Result<Value> get(const Value& v, PathEnv& env, const Doc* doc, Path path) { return read(v, env, doc, path); }

}  // namespace engine::sql::path_ops
