// Arrays, objects, record ids and ranges: their members evaluated one at a
// time in their own order, the first failure ending the walk.
#include "base/describe_debug.h"
#include "base/uuid/uuid.h"
#include "engine/eval/kinds.h"
#include "engine/sql/memory.h"
#include "engine/sql/stack.h"
#include "engine/sql/value_ops.h"

namespace engine::eval::detail {

namespace {

// The computed bound keeps its shape, so 1>..=$x with $x at 2 becomes 1>..=2. A RETURN inside a
// bound ends there and supplies its value: { RETURN 7 }..$x gives 7..2.
Result<sql::Bound<Value>> bound(const sql::Bound<Value>& b, const ContextPtr& ctx, const Options& opt,
                                const Doc* doc) {
  if (auto* i = std::get_if<sql::Included<Value>>(&b.v))
    return sql::Bound<Value>::included(TRY(compute_catch_return(i->value, ctx, opt, doc)));
  if (auto* e = std::get_if<sql::Excluded<Value>>(&b.v))
    return sql::Bound<Value>::excluded(TRY(compute_catch_return(e->value, ctx, opt, doc)));
  return sql::Bound<Value>::unbounded();
}

// As bound, but for record keys. id and id_bound call each other when a bound is itself a key
// range, so the nested step goes through sql::deep, which moves to a fresh stack when this one
// runs low.
Result<sql::Bound<sql::Id>> id_bound(const sql::Bound<sql::Id>& b, const ContextPtr& ctx, const Options& opt,
                                     const Doc* doc) {
  auto nested = [&](const sql::Id& i) { return sql::deep([&] { return id(i, ctx, opt, doc); }); };
  if (auto* i = std::get_if<sql::Included<sql::Id>>(&b.v)) return sql::Bound<sql::Id>::included(TRY(nested(i->value)));
  if (auto* e = std::get_if<sql::Excluded<sql::Id>>(&b.v)) return sql::Bound<sql::Id>::excluded(TRY(nested(e->value)));
  return sql::Bound<sql::Id>::unbounded();
}

}  // namespace

// Each element a query builds counts against its memory ceilings, asked
// once per element: a literal or a variable naming a large value twice
// builds it twice over.
Result<Value> array(const sql::Array& a, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  // The whole size is checked before reserve asks for it, so an array over the ceiling fails
  // before its storage is allocated.
  TRY(sql::memory::check(a.size() * sizeof(Value), "an array"));
  sql::Array out;
  out.reserve(a.size());
  for (const Value& e : a) {
    TRY(sql::memory::within());
    out.push_back(TRY(compute_catch_return(e, ctx, opt, doc)));
  }
  return Value(std::move(out));
}

Result<Value> object(const sql::Object& o, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  sql::Object out;
  for (const auto& [k, v] : o) {
    TRY(sql::memory::within());
    // The source is walked in key order, so each new entry belongs at the end and the hint spares
    // a search.
    out.emplace_hint(out.end(), k, TRY(compute_catch_return(v, ctx, opt, doc)));
  }
  return Value(std::move(out));
}

// The table name is carried over as it stands; the key is the one part that is computed.
Result<Value> thing(const sql::Thing& t, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  sql::Id key = TRY(id(t.id, ctx, opt, doc));
  return Value(sql::Thing{t.tb, std::move(key)});
}

// Keys that hold values are rebuilt from their computed members, generators produce a new key on
// each evaluation, and any other key is copied unchanged. The first failure inside a key is the
// result.
Result<sql::Id> id(const sql::Id& i, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  if (auto* a = std::get_if<sql::Box<sql::Array>>(&i.v)) {
    Value v = TRY(array(**a, ctx, opt, doc));
    // The array is moved out of the result below, so its kind is confirmed first; another kind
    // ends as an error value.
    if (!v.is_array()) return fail(err::unreachable("Expected a Value::Array but found " + base::debug_text(v)));
    return sql::Id(std::move(v.as_array()));
  }
  if (auto* o = std::get_if<sql::Box<sql::Object>>(&i.v)) {
    Value v = TRY(object(**o, ctx, opt, doc));
    if (!v.is_object()) return fail(err::unreachable("Expected a Value::Object but found " + base::debug_text(v)));
    return sql::Id(std::move(v.as_object()));
  }
  if (auto* g = std::get_if<sql::Gen>(&i.v)) {
    switch (*g) {
      case sql::Gen::Rand: return sql::Id(sql::value_ops::random_id());
      case sql::Gen::Ulid: return sql::Id::ulid();
      case sql::Gen::Uuid: return sql::Id(base::uuid::Uuid::new_v7());
    }
  }
  if (auto* r = std::get_if<sql::Box<sql::IdRange>>(&i.v)) {
    sql::Bound<sql::Id> beg = TRY(id_bound((*r)->beg, ctx, opt, doc));
    sql::Bound<sql::Id> end = TRY(id_bound((*r)->end, ctx, opt, doc));
    // Both bounds are computed before the range is formed. Bounds that make no valid range fail
    // here, and that error is passed on.
    return sql::Id(TRY(sql::IdRange::try_from_bounds(std::move(beg), std::move(end))));
  }
  return i;
}

Result<Value> range(const sql::Range& r, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  // The beginning comes first, and its failure leaves the end unevaluated: fn::fail()..fn::b()
  // makes one call.
  sql::Bound<Value> beg = TRY(bound(r.beg, ctx, opt, doc));
  sql::Bound<Value> end = TRY(bound(r.end, ctx, opt, doc));
  return Value(sql::Range{std::move(beg), std::move(end)});
}

}  // namespace engine::eval::detail
