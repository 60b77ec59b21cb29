// Recursive path parts: the bounds, the repeated walk, and the steps of a
// recursion that builds a tree at its "@" point.
#include <string>

#include "engine/sql/path_ops.h"
#include "engine/sql/stack.h"
#include "engine/sql/join.h"
#include "engine/sql/value_ops.h"

namespace engine::sql::path_ops {

// A missing minimum counts as 1, and a missing maximum stays open, to be stopped by the limit
// during the walk. A maximum equal to the limit is accepted.
Result<Bounds> bounds(const Recurse& r, std::uint32_t limit) {
  Bounds b;
  if (const auto* f = std::get_if<Recurse::Fixed>(&r.v)) {
    b.min = f->depth;
    b.max = f->depth;
  } else {
    const auto& range = std::get<Recurse::Range>(r.v);
    b.min = range.min.value_or(1);
    b.max = range.max;
  }
  if (b.min == 0) return fail(err::InvalidBound("0", "at least 1"));
  if (b.max && *b.max > limit) return fail(err::InvalidBound(std::to_string(*b.max), std::to_string(limit) + " at most"));
  return b;
}

namespace {

// What a walk that found nothing answers, shaped like the last value.
Value empty_like(const Value& v) {
  if (v.is_array()) return Value(Array{});
  if (v.is_null()) return Value(Null{});
  return Value();
}

std::string kindof(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Strand: return "string";
    case ValueKind::Number: return v.as_number().is_int() ? "int" : v.as_number().is_float() ? "float" : "decimal";
    case ValueKind::Thing: return "record";
    default: {
      std::string name(v.kind_name());
      for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      return name;
    }
  }
}

// The new state points at `current` without copying it, so that value must outlive the state.
RecursionState with(const RecursionState& s, const Value& current, std::uint32_t steps) {
  RecursionState n = s;
  n.current = &current;
  n.steps = steps;
  return n;
}

Result<Value> compute_inner(const RecursionPlan& plan, PathEnv& env, const Doc* doc, const RecursionState& s) {
  if (std::holds_alternative<RecursionPlan::Repeat>(plan.v)) return idiom_recursion(env, doc, s);
  const auto& d = std::get<RecursionPlan::Destructure>(plan.v);
  // The recursive field is built first: walk to it, run the inner plan there, then read what
  // follows. The other fields come from `s.current` itself, and the two are joined below.
  const Value before = TRY(get(*s.current, env, doc, d.path));
  const Value inner = TRY(compute_plan(*d.plan, env, doc, with(s, before, s.steps)));
  Value found = TRY(value_ops::flatten_non_nullish(TRY(get(inner, env, doc, d.after))));
  // A branch that ends before the minimum number of steps answers NONE as a whole, without its
  // other fields.
  if (s.steps < s.bounds.min && value_ops::is_nullish(found)) return Value();
  const Part others{Part::Destructure{d.parts}};
  Value out = TRY(get(*s.current, env, doc, std::span<const Part>(&others, 1)));
  if (Object* o = out.get_if<Object>()) {
    o->insert_or_assign(d.field, std::move(found));
    return out;
  }
  if (out.is_none()) return out;
  return fail(err::Unreachable("Expected an object or none, found " + kindof(out) + "."));
}

}  // namespace

// Splits an array so that each element grows its own branch. Siblings share the step count, as
// they are equally deep in the tree.
Result<Value> compute_plan(const RecursionPlan& plan, PathEnv& env, const Doc* doc, const RecursionState& s) {
  return deep([&]() -> Result<Value> {
    const Array* a = s.current->get_if<Array>();
    if (!a) return compute_inner(plan, env, doc, s);
    std::vector<Value> out = TRY(try_join_all_buffered(*a, [&](const Value& e) -> Result<Value> {
      TRY(env.check());
      return compute_inner(plan, env, doc, with(s, e, s.steps));
    }));
    return Value(Array(std::move(out)));
  });
}

// Without a plan the loop walks all the steps itself. With a plan each call takes one step, and
// compute_plan calls back here at the `@` with the count in `s.steps`.
Result<Value> idiom_recursion(PathEnv& env, const Doc* doc, const RecursionState& s) {
  return deep([&]() -> Result<Value> {
    const std::uint32_t limit = env.idiom_recursion_limit();
    if (s.plan && value_ops::is_nullish(*s.current)) return empty_like(*s.current);
    std::uint32_t i = s.steps;
    Value cur = TRY(s.current->try_copy());
    if (s.plan) {
      if (s.bounds.max && i >= *s.bounds.max) return cur;
      if (!s.bounds.max && i >= limit) return fail(err::IdiomRecursionLimitExceeded(limit));
    }
    for (;;) {
      TRY(env.check());
      ++i;
      Value v = TRY(get(cur, env, doc, s.path));
      if (s.plan) v = TRY(compute_plan(*s.plan, env, doc, with(s, v, i)));
      Value w = TRY(value_ops::flatten_non_nullish(std::move(v)));
      // An empty or unchanged result ends the walk. `i` counts this failed step too, hence the
      // strict comparison: on t:1 -> t:2 with `next` repeated, step 2 finds nothing, so a minimum
      // of 1 answers t:2 and a minimum of 2 answers NONE.
      if (value_ops::is_nullish(w) || w == cur) return i > s.bounds.min ? std::move(cur) : empty_like(w);
      cur = std::move(w);
      if (s.bounds.max) {
        if (i >= *s.bounds.max) return cur;
      } else if (i >= limit) {
        // With no maximum, reaching the limit is an error, not a partial answer.
        return fail(err::IdiomRecursionLimitExceeded(limit));
      }
      // Deeper steps were already taken inside compute_plan, so another turn would repeat them.
      if (s.plan) return cur;
    }
  });
}

namespace detail {

// Splits the path into the part to repeat and the part read once on the result. Without a path of
// its own, the recursion repeats everything behind it.
Result<Value> get_recursive(const Value& v, PathEnv& env, const Doc* doc, Path path) {
  const auto& r = std::get<Part::Recurse>(path.front().v);
  Path rec = path.subspan(1);
  std::vector<Part> after;
  if (r.path) {
    rec = r.path->parts;
    after.assign(path.begin() + 1, path.end());
  }
  std::optional<RecursionPlan> plan;
  std::size_t cut = rec.size();
  for (std::size_t i = 0; i < rec.size(); ++i) {
    if (std::holds_alternative<Part::RepeatRecurse>(rec[i].v)) {
      cut = i;
      break;
    }
  }
  if (cut < rec.size()) {
    // Parts behind the `@` go in front of those after the recursion, which keeps the written
    // order.
    after.insert(after.begin(), rec.begin() + static_cast<std::ptrdiff_t>(cut) + 1, rec.end());
    rec = rec.first(cut);
  } else if (auto found = find_recursion_plan(rec)) {
    after.insert(after.begin(), found->after.begin(), found->after.end());
    rec = found->before;
    plan = std::move(found->plan);
  }
  const Bounds b = TRY(bounds(r.depth, env.idiom_recursion_limit()));
  // The state borrows `v`, the path and the plan, so all three must stay alive until the walk
  // returns.
  RecursionState s{b, 0, &v, rec, plan ? &*plan : nullptr};
  Value out = TRY(idiom_recursion(env, doc, s));
  if (after.empty()) return out;
  return get(out, env, doc, after);
}

}  // namespace detail

}  // namespace engine::sql::path_ops
