// Listing the concrete paths inside a value. One prefix is grown and shrunk
// along the walk and copied only into a result, so a deep chain costs its
// length, not its length squared.
#include "engine/sql/path_ops.h"
#include "engine/sql/stack.h"
#include "engine/sql/value_ops.h"

namespace engine::sql::value_ops {

namespace {

using path_ops::index_key;
using path_ops::position;
using path_ops::index_part;
// The element a first, last or index part designates; `positional` tells
// whether the part is one of those.
const Value* element(const Array& a, const Part& p, bool& positional) {
  // Set before the tests so that the three positional branches can return at once; the reset below
  // is reached by the other parts alone.
  positional = true;
  if (std::holds_alternative<Part::First>(p.v)) return a.empty() ? nullptr : &a.front();
  if (std::holds_alternative<Part::Last>(p.v)) return a.empty() ? nullptr : &a.back();
  if (const auto* i = std::get_if<Part::Index>(&p.v)) {
    // A position outside the array gives null while positional stays true, so [5] on two elements
    // ends the walk there instead of spreading over the elements.
    auto at = position(i->n, a.size());
    return at ? &a[*at] : nullptr;
  }
  positional = false;
  return nullptr;
}

Part field(const std::string& k) { return Part{Part::Field{k}}; }

// Runs `f` with `p` appended to the prefix.
template <class F>
void with(std::vector<Part>& prefix, Part p, F&& f) {
  // The push and the pop must stay paired around the call: the walk of the next sibling starts
  // from the same prefix, and results keep their own copies.
  prefix.push_back(std::move(p));
  (void)deep_or_stop(f);
  prefix.pop_back();
}

// Lists the paths that exist in the value. Each level of walk consumes one part of the path and
// grows the prefix by one concrete part; what cannot be followed adds nothing.
struct Each {
  std::vector<Part> prefix;
  std::vector<Idiom> out;

  void walk(const Value& v, std::span<const Part> path) {
    if (path.empty()) {
      out.emplace_back(prefix);
      return;
    }
    const Part& p = path.front();
    const auto rest = path.subspan(1);
    if (const Object* o = v.get_if<Object>()) {
      if (const auto* f = std::get_if<Part::Field>(&p.v)) {
        auto it = o->find(f->name);
        // A missing key ends this branch, so a.c on { a: { b: 1 } } lists nothing.
        if (it != o->end()) with(prefix, p, [&] { walk(it->second, rest); });
      } else if (std::holds_alternative<Part::All>(p.v)) {
        for (const auto& [k, e] : *o) with(prefix, field(k), [&] { walk(e, rest); });
      }
      // Any other part, an index included, matches nothing on an object; Resolve below reads an
      // index there as a key.
      return;
    }
    if (const Array* a = v.get_if<Array>()) {
      bool positional;
      const Value* e = element(*a, p, positional);
      if (positional) {
        // The part is pushed as it came, not as the position it stands for, so [$] stays [$] in
        // the result.
        if (e) with(prefix, p, [&] { walk(*e, rest); });
        return;
      }
      // Any part that is not positional spreads over the array and is used up by it, a field name
      // too: tags.name on one element gives tags[0], and the name is not looked up inside.
      for (std::size_t i = 0; i < a->size(); ++i) with(prefix, index_part(i), [&] { walk((*a)[i], rest); });
    }
  }
};

struct Every {
  bool steps, arrays;
  std::vector<Part> prefix;
  std::vector<Idiom> out;

  // A trailing all part is dropped while a non-empty object or array is
  // listed under it, and restored after.
  template <class F>
  void without_trailing_all(F&& f) {
    if (!prefix.empty() && std::holds_alternative<Part::All>(prefix.back().v)) {
      // The part is moved out and put back because the caller's with pops one part afterwards and
      // expects the prefix at its earlier length.
      Part all = std::move(prefix.back());
      prefix.pop_back();
      f();
      prefix.push_back(std::move(all));
    } else {
      f();
    }
  }

  void walk(const Value& v) {
    if (const Object* o = v.get_if<Object>(); o && !o->empty()) {
      without_trailing_all([&] {
        // The root has an empty prefix and so no path to list; a start path makes the prefix
        // non-empty, and then the starting object itself is listed.
        if (steps && !prefix.empty()) out.emplace_back(prefix);
        for (const auto& [k, e] : *o) with(prefix, field(k), [&] { walk(e); });
      });
      return;
    }
    if (const Array* a = v.get_if<Array>(); a && !a->empty()) {
      without_trailing_all([&] {
        // A non-empty array is listed whatever steps says; that flag governs objects.
        out.emplace_back(prefix);
        // Leaves the lambda, not walk, so a dropped all part is still restored.
        if (!arrays) return;
        // Counts down with an unsigned index: the test compares before the decrement, so three
        // elements give 2, 1, 0 and the body sees no wrapped value.
        for (std::size_t i = a->size(); i-- > 0;) with(prefix, index_part(i), [&] { walk((*a)[i]); });
      });
      return;
    }
    // Scalars end up here, and so do empty objects and arrays, which count as leaves.
    if (!prefix.empty()) out.emplace_back(prefix);
  }
};

struct Resolve {
  std::vector<Part> prefix;
  std::vector<std::pair<Idiom, Value>> out;

  void walk(const Value& v, std::span<const Part> path) {
    if (path.empty()) {
      out.emplace_back(Idiom(prefix), v);
      return;
    }
    const Part& p = path.front();
    const auto rest = path.subspan(1);
    // Static, because the walk hands it on by reference in place of a missing value.
    static const Value none;
    if (const Array* a = v.get_if<Array>()) {
      bool positional;
      const Value* e = element(*a, p, positional);
      if (positional) {
        if (e) with(prefix, p, [&] { walk(*e, rest); });
        return;
      }
      for (std::size_t i = 0; i < a->size(); ++i) with(prefix, index_part(i), [&] { walk((*a)[i], rest); });
      return;
    }
    const auto* f = std::get_if<Part::Field>(&p.v);
    const auto* i = std::get_if<Part::Index>(&p.v);
    if (const Object* o = v.get_if<Object>()) {
      if (std::holds_alternative<Part::All>(p.v)) {
        for (const auto& [k, e] : *o) with(prefix, field(k), [&] { walk(e, rest); });
        return;
      }
      if (!f && !i) return;
      // An index on an object is looked up by its key text, so a[3] finds the key '3'. One of f
      // and i is set here, by the test above.
      auto it = o->find(f ? f->name : index_key(i->n));
      const Value& e = it == o->end() ? none : it->second;
      with(prefix, p, [&] { walk(e, rest); });
      return;
    }
    // The none value is neither array nor object, so the remaining fields and indexes are just
    // appended: a.b.c on { a: 5 } gives a.b.c with NONE. Other parts drop the path.
    if (f || i) with(prefix, p, [&] { walk(none, rest); });
  }
};

}  // namespace

Value pick(const Value& v, std::span<const Part> path) { return path_ops::pick(v, path); }

std::vector<Idiom> each(const Value& v, std::span<const Part> path) {
  Each e;
  e.walk(v, path);
  // A member of a local is not moved implicitly on return; without the move the vector would be
  // copied.
  return std::move(e.out);
}

std::vector<Idiom> every(const Value& v, const Idiom* start, bool steps, bool arrays) {
  Every e{steps, arrays, {}, {}};
  if (!start) {
    e.walk(v);
  } else {
    // The prefix starts out as the start path, so listed paths run from the root and not from the
    // picked value. A start that leads nowhere is itself listed, as z is for { a: 1 }.
    e.prefix = start->parts;
    e.walk(pick(v, start->parts));
  }
  return std::move(e.out);
}

std::vector<std::pair<Idiom, Value>> resolve_positions(const Value& v, std::span<const Part> path) {
  Resolve r;
  r.walk(v, path);
  return std::move(r.out);
}

}  // namespace engine::sql::value_ops
