/*
 * Lets the path operations run without a database. They call back through the PathEnv interface,
 * and compute() returns to get() whenever an expression is itself a path, so the two can nest. A
 * test fills params, records and edges, runs an operation, and may then look at the logs and
 * counters the callbacks leave behind. State stays in the object between calls.
 */
#pragma once
// A stand-in for the evaluation layer in the path tests: literals, paths
// read through path_ops::get, parameters, a few comparisons, a small method
// table, closures, and records and graph edges kept in memory.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/sql/clause.h"
#include "engine/sql/path_ops.h"
#include "engine/syn/expr.h"

namespace engine::sql::path_ops::testing {

// Text that does not parse marks the test as failed but does not stop it; the caller goes on with
// an empty Value.
inline Value val(std::string_view text) {
  auto v = syn::value(text);
  if (!v) ADD_FAILURE() << text << ": " << v.error().message();
  return v ? std::move(*v) : Value();
}

// The parts of a path text. A text starting with "[" or "." is read as the
// parts after a leading field, so paths may start with any part.
inline std::vector<Part> path(std::string_view text) {
  // No parts at all name the value itself.
  if (text.empty()) return {};
  const bool tail = text.front() == '[' || text.front() == '.' || text.front() == '?';
  auto i = syn::idiom(tail ? "x" + std::string(text) : std::string(text));
  if (!i) {
    ADD_FAILURE() << text << ": " << i.error().message();
    return {};
  }
  std::vector<Part> p = std::move(i->parts);
  // "[0].n" was parsed as "x[0].n"; dropping the made-up x leaves the index and the field.
  if (tail) p.erase(p.begin());
  return p;
}

inline std::string text(const Result<Value>& r) { return r ? r->to_string() : "error: " + r.error().message(); }
// Removals and writes return no value, so the edited one is passed beside the result. On failure
// its state is not shown, and tests check it separately.
inline std::string text(const Result<void>& r, const Value& v) {
  return r ? v.to_string() : "error: " + r.error().message();
}

// `leaf` under `depth` arrays of one element each.
inline Value nest_arrays(int depth, Value leaf) {
  // Built from the inside out in a loop, so making a very deep value takes no recursion here.
  for (int i = 0; i < depth; ++i) {
    Array a;
    a.push_back(std::move(leaf));
    leaf = Value(std::move(a));
  }
  return leaf;
}
// `leaf` under `depth` objects of the one field `key`.
inline Value nest_objects(int depth, const std::string& key, Value leaf) {
  for (int i = 0; i < depth; ++i) {
    Object o;
    o.emplace(key, std::move(leaf));
    leaf = Value(std::move(o));
  }
  return leaf;
}
// How many one-element arrays or one-field objects lie above the leaf, and
// the leaf.
inline std::pair<int, const Value*> bottom(const Value& v) {
  // Only the key "a" counts as a level, so objects must be nested under that name to be measured.
  // An array leaf with one element would be counted too. The returned pointer leads into `v` and
  // lasts no longer than it does.
  const Value* at = &v;
  int depth = 0;
  for (;;) {
    if (at->is_array() && at->as_array().size() == 1) at = &at->as_array()[0];
    else if (at->is_object() && at->as_object().size() == 1 && at->as_object().begin()->first == "a")
      at = &at->as_object().begin()->second;
    else
      return {depth, at};
    ++depth;
  }
}
// At this many levels, code that makes an ordinary nested call per level is likely to outgrow a
// usual thread stack.
inline constexpr int kDeep = 100000;

inline const Part kFirst{Part::First{}};

// head, p, then tail: parts the parser never writes on their own.
inline std::vector<Part> with(std::vector<Part> head, const Part& p, std::vector<Part> tail = {}) {
  head.push_back(p);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class TestEnv : public PathEnv {
 public:
  // Keyed by name without the `$`.
  std::map<std::string, Value> params;
  // Keyed by the text of the id, such as "n:a".
  std::map<std::string, Value> records;
  // Record ids an origin's graph step reaches.
  std::map<std::string, std::vector<std::string>> edges;
  bool futures = true;
  // The answer given for every future, whatever its body.
  Value future_value;
  // Both limits are plain fields, so a test can lower one and reach it in a few steps.
  std::uint32_t depth_limit = 120;
  std::uint32_t recursion_limit = 256;

  // What the tests look at afterwards.
  std::vector<std::string> methods_called;
  std::vector<std::string> records_read;
  int futures_computed = 0;
  int checks = 0;
  // The check fails from this call on (0: never).
  int cancel_at = 0;

  // Kinds without a case come back as they are. Arrays are computed item by item, but an object is
  // not, so a parameter inside one stays unevaluated.
  Result<Value> compute(const Value& v, const Doc* doc) override {
    switch (v.kind()) {
      // Without a document the path starts from an empty value.
      case ValueKind::Idiom: return get(doc ? doc->value : Value(), *this, doc, v.as_idiom().parts);
      case ValueKind::Param: {
        const std::string& name = v.get<Param>().name;
        // A reserved name that lets a test make an evaluation fail at a chosen place.
        if (name == "boom") return fail(err::Thrown("boom"));
        if (name == "this") return doc ? doc->value : Value();
        auto it = params.find(name);
        // An unknown parameter gives an empty value and no error.
        return it == params.end() ? Value() : it->second;
      }
      case ValueKind::Array: {
        Array out;
        for (const Value& e : v.as_array()) out.push_back(TRY(compute(e, doc)));
        return Value(std::move(out));
      }
      case ValueKind::Range: {
        const Range& r = v.get<Range>();
        // An open side matches neither alternative and is passed through, as it has nothing to
        // compute.
        auto bound = [&](const Bound<Value>& b) -> Result<Bound<Value>> {
          if (const auto* i = std::get_if<Included<Value>>(&b.v)) return Bound<Value>::included(TRY(compute(i->value, doc)));
          if (const auto* e = std::get_if<Excluded<Value>>(&b.v)) return Bound<Value>::excluded(TRY(compute(e->value, doc)));
          return b;
        };
        return Value(Range{TRY(bound(r.beg)), TRY(bound(r.end))});
      }
      case ValueKind::Expression: return binary(v.get<Expression>(), doc);
      default: return v;
    }
  }

  Result<Value> call_method(const Doc*, Value receiver, std::string_view name, std::vector<Value> args) override {
    // Logged before the name is looked up, so calls that fail show up as well.
    methods_called.push_back(std::string(name) + "(" + receiver.to_string() + ")");
    if (name == "len") {
      // `len` on any other kind matches none of the names below and ends in the error.
      if (receiver.is_array()) return Value(static_cast<std::int64_t>(receiver.as_array().size()));
      if (receiver.is_strand()) return Value(static_cast<std::int64_t>(receiver.as_strand().size()));
    }
    if (name == "is_none") return Value(receiver.is_none());
    if (name == "args") return Value(Array(std::move(args)));
    return fail(err::InvalidFunction(std::string(name), "no such method found for the " +
                                                            std::string(receiver.kind_name()) + " type"));
  }

  Result<Value> call_function(const Doc* doc, Function f) override {
    // The function must be an anonymous one; std::get throws for any other alternative.
    auto& call = std::get<Function::Anonymous>(f.v);
    const Closure* c = call.callee.get_if<Closure>();
    if (!c) return fail(err::InvalidFunction("ANONYMOUS", "'" + call.callee.to_string() + "' is not a function"));
    // Arguments go into the shared params map, so they stay set after the call and replace
    // parameters of the same name. Surplus arguments are not evaluated, and names without an
    // argument keep what they had.
    for (std::size_t i = 0; i < c->args.size() && i < call.args.size(); ++i)
      params[c->args[i].first] = TRY(compute(call.args[i], doc));
    return compute(c->body, doc);
  }

  bool futures_allowed() const override { return futures; }
  Result<Value> compute_future(const Future&, const Doc*) override {
    ++futures_computed;
    return future_value;
  }

  Result<Value> read_record(const Thing& id, std::span<const Part> p) override {
    // Repeated reads are logged again, so a test can count them.
    records_read.push_back(id.to_string());
    Value rec = record(id);
    // A leading `*` on a record asks for the record's own content, so it is dropped and the rest
    // applies to the whole object.
    if (!p.empty() && std::holds_alternative<Part::All>(p.front().v)) p = p.subspan(1);
    return get(rec, *this, nullptr, p);
  }

  Result<Value> traverse(const Thing& from, std::span<const Part> p) override {
    // The first part must be the graph step being taken; the parts after it apply to the records
    // reached.
    const Graph& g = *std::get<Part::Graph>(p.front().v).g;
    Array reached;
    for (const std::string& to : edges[from.to_string()]) {
      Value rec = records[to];
      if (g.cond) {
        const Doc d{rec, std::nullopt};
        // The condition sees the reached record as its document, and its result is read as a
        // boolean.
        if (!TRY(compute(g.cond->v, &d)).as_bool()) continue;
      }
      reached.push_back(std::move(rec));
    }
    const Value all(std::move(reached));
    // A graph step with nothing after it gives the ids of the reached records, not their content.
    if (p.size() == 1) {
      const std::vector<Part> id = path("id");
      return flat(TRY(get(all, *this, nullptr, id)));
    }
    Value out = TRY(get(all, *this, nullptr, p.subspan(1)));
    // A further graph step or a condition gives one array per record, so one level is taken out:
    // [[a], [b, c]] becomes [a, b, c]. After other parts, such as a field, the result keeps its
    // shape.
    const Part& next = p[1];
    if (std::holds_alternative<Part::Graph>(next.v) || std::holds_alternative<Part::Where>(next.v))
      return flat(std::move(out));
    return out;
  }

  // Takes no condition, and unlike traverse() it flattens the result whatever the next part is.
  Result<Value> read_edges(const Edges& e, std::span<const Part> p) override {
    Array reached;
    for (const std::string& to : edges[e.from.to_string()]) reached.push_back(records[to]);
    return flat(TRY(get(Value(std::move(reached)), *this, nullptr, p)));
  }

  Result<void> check() override {
    // Counted before the comparison, so cancel_at = 1 fails the very first call.
    ++checks;
    if (cancel_at && checks >= cancel_at) return fail(err::QueryCancelled());
    return {};
  }

  std::uint32_t max_computation_depth() const override { return depth_limit; }
  std::uint32_t idiom_recursion_limit() const override { return recursion_limit; }

  // Looks up with find(), so asking for an unknown id adds no entry to the map.
  Value record(const Thing& id) {
    auto it = records.find(id.to_string());
    return it == records.end() ? Value() : it->second;
  }

 private:
  // Takes out one level of arrays and leaves deeper ones in place. A value that is not an array
  // passes through.
  static Value flat(Value v) {
    if (!v.is_array()) return v;
    Array out;
    for (Value& e : v.as_array()) {
      if (e.is_array())
        for (Value& x : e.as_array()) out.push_back(std::move(x));
      else
        out.push_back(std::move(e));
    }
    return Value(std::move(out));
  }

  Result<Value> binary(const Expression& e, const Doc* doc) {
    const auto* b = std::get_if<Expression::Binary>(&e.v);
    if (!b) return fail(err::Unimplemented("unary operator"));
    // Both sides are computed before the operator is looked at, so an error on either side ends
    // the comparison.
    const Value l = TRY(compute(b->l, doc));
    const Value r = TRY(compute(b->r, doc));
    // Values that cannot be ordered match none of the four order tests, so each of those gives
    // false. Equality does not use this result.
    const auto c = l.partial_cmp(r);
    const auto& o = b->o.v;
    if (std::holds_alternative<Operator::Equal>(o)) return Value(l == r);
    if (std::holds_alternative<Operator::NotEqual>(o)) return Value(!(l == r));
    if (std::holds_alternative<Operator::LessThan>(o)) return Value(c == std::partial_ordering::less);
    if (std::holds_alternative<Operator::LessThanOrEqual>(o)) return Value(c == std::partial_ordering::less || c == 0);
    if (std::holds_alternative<Operator::MoreThan>(o)) return Value(c == std::partial_ordering::greater);
    if (std::holds_alternative<Operator::MoreThanOrEqual>(o))
      return Value(c == std::partial_ordering::greater || c == 0);
    return fail(err::Unimplemented("operator"));
  }
};

}  // namespace engine::sql::path_ops::testing
