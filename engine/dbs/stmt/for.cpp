/*
 * Runs a FOR body once per array element or per integer of a range. A range is first reduced to a
 * start and a length, so the loop counts steps and never has to step past the largest integer.
 * Each pass works in a fresh child context and tells the loop to go on or stop; other errors end
 * the statement.
 */
#include "engine/dbs/stmt/for.h"

#include <string>

#include "engine/cnf/settings.h"
#include "engine/dbs/statement.h"
#include "engine/eval/compute.h"
#include "engine/fnc/builtin.h"
#include "engine/sql/boxed.h"
#include "engine/sql/statement/control.h"
#include "engine/sql/payload.h"

namespace engine::dbs::stmt {

using sql::Value;

namespace {

using Wide = __int128;

// Nothing is converted: a float bound is refused just as a string is.
Result<std::int64_t> bound_int(const Value& v) {
  if (const sql::Number* n = v.get_if<sql::Number>(); n && n->is_int()) return n->as_int();
  return fail(err::InvalidRangeValue("int", std::string(fnc::kindof(v))));
}

// A frozen context can be reopened only by its sole owner, so callers must move theirs in; keeping
// a copy raises the count to 2 and the call fails. The returned context replaces the one given.
Result<ctx::ContextPtr> bind(ctx::ContextPtr c, const std::string& name, Value v) {
  if (c.use_count() != 1)
    return fail(err::Unreachable(std::string("engine/ctx/context:231: Tried to unfreeze a Context with multiple references")));
  ctx::Context open = TRY(ctx::Context::unfreeze(c));
  open.add_value(name, std::make_shared<const Value>(std::move(v)));
  return ctx::Context::freeze(std::move(open));
}

enum class Next { Go, Stop };

// One pass of the body with the loop parameter bound to `v`.
Result<Next> iteration(const sql::ForeachStatement& s, const Value& v, const ctx::ContextPtr& ctx,
                       const ctx::Options& opt, const Doc* doc) {
  // A new child per pass drops the names set in the pass before, and gives bind a context with one
  // owner.
  ctx::ContextPtr inner = ctx::Context::freeze(ctx::Context::child(ctx));
  // The element is evaluated before the parameter is bound, so it cannot refer to this pass's
  // parameter.
  Value bound = TRY(eval::compute_catch_return(v, inner, opt, doc));
  inner = TRY(bind(std::move(inner), s.param.name, std::move(bound)));
  for (const sql::BlockEntry& e : s.block.entries) {
    Result<Value> r;
    if (const auto* x = std::get_if<sql::BlockEntry::Value>(&e.v)) {
      r = eval::compute(x->v, inner, opt, doc);
    } else if (const auto* set = std::get_if<sql::BlockEntry::Set>(&e.v)) {
      r = compute_set(*set->v, inner, opt, doc);
      if (r) {
        // Rebinding here makes the name visible to the entries after it, which is why Set is not
        // left to dbs::compute.
        inner = TRY(bind(std::move(inner), set->v->name, std::move(*r)));
        continue;
      }
    } else {
      r = dbs::compute(e, inner, opt, doc);
    }
    if (r) continue;
    // CONTINUE and BREAK arrive as errors and are turned into Next here, which also skips the rest
    // of the body.
    if (r.error().is(err::Kind::Continue)) return Next::Go;
    if (r.error().is(err::Kind::Break)) return Next::Stop;
    return fail(std::move(r.error()));
  }
  return Next::Go;
}

}  // namespace

Result<IntegerRange> to_integer_range(const sql::Range& r) {
  // The bounds become a half-open range in 128 bits, since an included end at the 64-bit maximum
  // needs one more than that type holds. Excluded 0 to included 3 becomes start 1 and end 4, three
  // integers.
  Wide start = std::numeric_limits<std::int64_t>::min();
  Wide end = std::numeric_limits<std::int64_t>::max();
  if (const Value* b = r.beg.value()) start = Wide(TRY(bound_int(*b))) + (r.beg.is_excluded() ? 1 : 0);
  if (const Value* e = r.end.value()) end = Wide(TRY(bound_int(*e))) + (r.end.is_excluded() ? 0 : 1);
  const std::uint64_t limit = cnf::GENERATION_ALLOCATION_LIMIT.get();
  // The signed comparison lets reversed bounds through: 5 to excluded 2 gives -3, which is under
  // the limit, and the next line returns an empty range.
  if (end - start > Wide(limit)) return fail(err::RangeTooBig(limit));
  if (end <= start) return IntegerRange{};
  return IntegerRange{static_cast<std::int64_t>(start), static_cast<std::uint64_t>(end - start)};
}

Result<Value> compute(const sql::ForeachStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                      const Doc* doc) {
  Value over = TRY(eval::compute_catch_return(s.range, ctx, opt, doc));
  if (const auto* a = over.get_if<sql::Array>()) {
    for (const Value& v : *a)
      if (TRY(iteration(s, v, ctx, opt, doc)) == Next::Stop) break;
    return Value();
  }
  if (const auto* r = over.get_if<sql::Range>()) {
    const IntegerRange ir = TRY(to_integer_range(*r));
    for (std::uint64_t i = 0; i < ir.len; ++i) {
      // Added in the wide type so that a negative start is not turned unsigned: start -2 with i 1
      // gives -1.
      const Value v(sql::Number(static_cast<std::int64_t>(Wide(ir.start) + Wide(i))));
      if (TRY(iteration(s, v, ctx, opt, doc)) == Next::Stop) break;
    }
    return Value();
  }
  return fail(err::InvalidStatementTarget(over));
}

}  // namespace engine::dbs::stmt
