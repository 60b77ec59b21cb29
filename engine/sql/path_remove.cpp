// The path removal: each nested removal is one deep() level.
#include "engine/sql/path_ops.h"
#include "engine/sql/stack.h"
#include "engine/sql/value_ops.h"

namespace engine::sql::path_ops {

namespace {

// Declared ahead because the helpers for objects and arrays call back into it for the values they
// hold. The value is edited in place, and a path that names nothing counts as success.
Result<void> remove(Value& v, PathEnv& env, Path path);

// A Path is a view, so the combined parts need a vector of their own that the nested call can look
// into.
std::vector<Part> joined(std::vector<Part> head, Path rest) {
  head.insert(head.end(), rest.begin(), rest.end());
  return head;
}

// A missing key is no error. With {a: {b: 1, c: 2}} and a.b, the first call finds `a` and
// descends, and the second has an empty rest and erases `b`.
Result<void> remove_key(Object& o, const std::string& key, PathEnv& env, Path rest) {
  auto it = o.find(key);
  if (it == o.end()) return {};
  if (rest.empty()) {
    o.erase(it);
    return {};
  }
  if (it->second.is_nullish()) return {};
  return remove(it->second, env, rest);
}

// The path must hold at least one part, since the first is read unchecked. remove() returns early
// on an empty path, and a destructure entry contributes at least its field name.
Result<void> remove_object(Object& o, PathEnv& env, Path path) {
  const Part& p = path.front();
  const Path rest = path.subspan(1);
  if (is<Part::All>(p)) {
    if (rest.empty()) {
      o.clear();
      return {};
    }
    for (auto& [k, e] : o) {
      // Checked before each field, so a cancelled query stops the fan-out. Fields handled before
      // that stay changed.
      TRY(env.check());
      TRY(remove(e, env, rest));
    }
    return {};
  }
  if (const auto* f = std::get_if<Part::Field>(&p.v)) return remove_key(o, f->name, env, rest);
  if (const auto* n = std::get_if<Part::Index>(&p.v)) return remove_key(o, n->n.to_string(), env, rest);
  if (const auto* e = std::get_if<Part::Value>(&p.v)) {
    // The key expression is computed without a document, so it cannot refer to the object being
    // edited. Strings and record ids name a key; a computed number does not, although a literal
    // index does through its text.
    const Value k = TRY(env.compute(e->v, nullptr));
    if (k.is_strand()) return remove_key(o, k.as_strand(), env, rest);
    if (const Thing* t = k.get_if<Thing>()) return remove_key(o, t->to_string(), env, rest);
    return {};
  }
  if (const auto* d = std::get_if<Part::Destructure>(&p.v)) {
    // Each entry is rewritten as an ordinary path on this same object, with the rest of the path
    // appended. So `.{ a, t.* }` removes `a` and then `t[*]`, in order. An alias fails when its
    // turn comes, after the earlier entries have taken effect.
    for (const DestructurePart& entry : d->parts) {
      TRY(env.check());
      std::vector<Part> head;
      if (const auto* f = std::get_if<DestructurePart::Field>(&entry.v)) {
        head = {Part{Part::Field{f->name}}};
      } else if (const auto* a = std::get_if<DestructurePart::All>(&entry.v)) {
        head = {Part{Part::Field{a->name}}, Part{Part::All{}}};
      } else if (const auto* n = std::get_if<DestructurePart::Destructure>(&entry.v)) {
        head = {Part{Part::Field{n->name}}, Part{Part::Destructure{n->parts}}};
      } else {
        return fail(err::UnsupportedDestructure("An aliased"));
      }
      const std::vector<Part> entry_path = joined(std::move(head), rest);
      // This calls remove_object() directly and so bypasses the level that remove() would open,
      // which is why it opens one itself. Destructures nested in one another come through here
      // once per level.
      TRY(deep([&] { return remove_object(o, env, entry_path); }));
    }
    return {};
  }
  // Other parts, such as a method call, a graph step or a condition, remove nothing from an object
  // and still succeed.
  return {};
}

// The condition sees a copy of the element as its document, so field names in it resolve against
// that element. A copy that fails is reported like a failing condition.
Result<bool> holds(const Value& cond, const Value& e, PathEnv& env) {
  TRY(env.check());
  const Doc elem{TRY(e.try_copy()), std::nullopt};
  return value_ops::is_truthy(TRY(env.compute(cond, &elem)));
}

Result<void> remove_where(Array& a, const Value& cond, PathEnv& env, Path rest) {
  if (rest.empty()) {
    // All conditions are decided before anything is erased, so an error part way through leaves
    // the array as it was.
    std::vector<bool> drop(a.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < a.size(); ++i) any |= (drop[i] = TRY(holds(cond, a[i], env)));
    if (!any) return {};
    std::size_t w = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!drop[i]) a[w++] = std::move(a[i]);
    a.erase(a.begin() + static_cast<std::ptrdiff_t>(w), a.end());
    return {};
  }
  if (is<Part::Index>(rest.front())) {
    // The position counts among the matching elements only.
    Array matched;
    // at[i] is the position in `a` of matched[i]; the write-back below relies on the two lists
    // staying in step.
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (TRY(holds(cond, a[i], env))) {
        matched.push_back(TRY(a[i].try_copy()));
        at.push_back(i);
      }
    }
    Value m(std::move(matched));
    TRY(remove(m, env, rest));
    const Array& changed = m.as_array();
    // Going backwards keeps the positions still to be visited valid after an erase. For n = 1, 2,
    // 3 with `[WHERE n >= 2][0]`, the copy shrinks to the element 3: slot 1 is past its end, so
    // a[2] is erased, and slot 0 then puts 3 into a[1].
    for (std::size_t i = at.size(); i-- > 0;) {
      const std::size_t p = at[i];
      if (i >= changed.size() || changed[i].is_none()) a.erase(a.begin() + static_cast<std::ptrdiff_t>(p));
      else a[p] = TRY(changed[i].try_copy());
    }
    return {};
  }
  // Any other next part applies to each match itself, so `[$]` here means the last item inside a
  // matching element. Conditions and removals alternate, so a late error leaves earlier matches
  // changed.
  for (Value& e : a) {
    if (!TRY(holds(cond, e, env))) continue;
    TRY(remove(e, env, rest));
  }
  return {};
}

// No position, or one past the end, leaves the array alone.
Result<void> remove_at(Array& a, std::optional<std::uint64_t> at, PathEnv& env, Path rest) {
  if (!at || *at >= a.size()) return {};
  if (rest.empty()) {
    a.erase(a.begin() + static_cast<std::ptrdiff_t>(*at));
    return {};
  }
  return remove(a[*at], env, rest);
}

// The caller decides what the elements see: the rest after `[*]`, or the whole path when the
// current part is not one for arrays.
Result<void> remove_each(Array& a, PathEnv& env, Path path) {
  for (Value& e : a) {
    TRY(env.check());
    TRY(remove(e, env, path));
  }
  return {};
}

Result<void> remove_array(Array& a, PathEnv& env, Path path) {
  const Part& p = path.front();
  const Path rest = path.subspan(1);
  if (is<Part::All>(p)) {
    if (rest.empty()) {
      a.clear();
      return {};
    }
    return remove_each(a, env, rest);
  }
  if (is<Part::First>(p)) return remove_at(a, a.empty() ? std::nullopt : std::optional<std::uint64_t>(0), env, rest);
  if (is<Part::Last>(p))
    return remove_at(a, a.empty() ? std::nullopt : std::optional<std::uint64_t>(a.size() - 1), env, rest);
  if (const auto* n = std::get_if<Part::Index>(&p.v)) return remove_at(a, position(n->n), env, rest);
  if (const auto* e = std::get_if<Part::Value>(&p.v)) {
    const Value k = TRY(env.compute(e->v, nullptr));
    // A computed key must be a number here. Strings and ranges remove nothing.
    if (const Number* num = k.get_if<Number>()) return remove_at(a, position(*num), env, rest);
    return {};
  }
  if (const auto* w = std::get_if<Part::Where>(&p.v)) return remove_where(a, w->cond, env, rest);
  // The part is not used up, so it passes through nested arrays: `x` on [[{x: 1}]] goes down two
  // arrays before an object takes it.
  return remove_each(a, env, path);
}

// Strings, numbers and links hold nothing to remove, so they end the path without an error.
Result<void> remove(Value& v, PathEnv& env, Path path) {
  return deep([&]() -> Result<void> {
    if (path.empty()) return {};
    if (Object* o = v.get_if<Object>()) return remove_object(*o, env, path);
    if (Array* a = v.get_if<Array>()) return remove_array(*a, env, path);
    return {};
  });
}

}  // namespace

// Entry point for callers. Removals made before an error are not undone.
Result<void> del(Value& v, PathEnv& env, Path path) { return remove(v, env, path); }

}  // namespace engine::sql::path_ops
