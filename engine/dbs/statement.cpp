/*
 * Evaluates a statement, whether it stands alone, in a subquery or in a block. The `compute`
 * overloads pass their enumeration to `dispatch_any`, which opens the variant, and `dispatch`
 * picks the evaluator at compile time by the payload's type. Simple control statements are
 * evaluated here, data and schema ones by the `stmt` and `schema` functions. RETURN, BREAK and
 * CONTINUE travel as errors, so a `TRY` on the way carries them outwards. `compute_block` binds a
 * LET's value itself; through `dispatch` a LET just yields it.
 */
#include "engine/dbs/statement.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <type_traits>

#include "base/describe_debug.h"
#include "engine/dbs/schema/index.h"
#include "engine/dbs/schema/schema.h"
#include "engine/dbs/stmt/access.h"
#include "engine/dbs/stmt/analyze.h"
#include "engine/dbs/stmt/data.h"
#include "engine/dbs/stmt/for.h"
#include "engine/dbs/stmt/graph.h"
#include "engine/dbs/stmt/info.h"
#include "engine/dbs/stmt/live.h"
#include "engine/dbs/stmt/show.h"
#include "engine/eval/clauses.h"
#include "engine/eval/compute.h"
#include "engine/eval/fetch.h"
#include "engine/eval/path_env.h"
#include "engine/sql/fmt.h"
#include "engine/sql/kind.h"
#include "engine/sql/payload.h"
#include "engine/sql/value_ops.h"

namespace engine::dbs {

namespace {

using sql::Value;

// An expression a statement evaluates for its own use: a RETURN inside
// gives the expression's value.
Result<Value> expr(const Value& v, const ctx::ContextPtr& ctx, const ctx::Options& opt, const Doc* doc) {
  return eval::compute_catch_return(v, ctx, opt, doc);
}

// Conditions are tried in order up to the first truthy one. They go through `expr`, so in `IF
// (RETURN 0) THEN 1 ELSE 2 END` the condition is 0 and the result 2, whereas a RETURN in the
// chosen branch leaves the IF as a signal. No match and no ELSE gives NONE.
Result<Value> compute_if(const sql::IfelseStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                         const Doc* doc) {
  for (const auto& [cond, then] : s.exprs) {
    // The branch's outcome passes on as it is, signals included.
    if (sql::value_ops::is_truthy(TRY(expr(cond, ctx, opt, doc)))) return eval::compute(then, ctx, opt, doc);
  }
  if (s.close) return eval::compute(*s.close, ctx, opt, doc);
  return Value();
}

// Never yields a plain value: the finished result is wrapped in the `Return` signal, and callers
// must look for it among the errors.
Result<Value> compute_output(const sql::OutputStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                             const Doc* doc) {
  const ctx::Options o = opt.with_futures(true);
  Value v = TRY(expr(s.what, ctx, o, doc));
  if (s.fetch) {
    // All FETCH paths are worked out before the first one is fetched; each fetch then works on `v`
    // in place, so a later path meets what earlier ones left there.
    std::vector<sql::Idiom> paths;
    for (const sql::Fetch& f : s.fetch->v) TRY(eval::fetch_paths(f, ctx, o, paths));
    eval::ContextPathEnv env(ctx, o);
    for (const sql::Idiom& p : paths) TRY(eval::fetch(env, ctx, o, v, p.parts));
  }
  return fail(eval::return_signal(std::move(v)));
}

Result<Value> compute_throw(const sql::ThrowStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                            const Doc* doc) {
  Value v = TRY(expr(s.error, ctx, opt, doc));
  return fail(err::Thrown(sql::RawText{v}));
}

Result<Value> compute_sleep(const sql::SleepStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  // Checked before the wait begins, so a refused caller gets its error at once.
  TRY(opt.is_allowed(sql::Action::Edit, sql::ResourceKind{sql::ResourceKind::Table{}}, sql::Base{sql::Base::Root{}}));
  // Past two centuries a sleep is for ever; the clock's nanoseconds would not hold more.
  constexpr std::uint64_t kLongest = 200ull * 365 * 24 * 3600;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::seconds(std::min(s.duration.secs(), kLongest)) +
                                  std::chrono::nanoseconds(s.duration.subsec_nanos());
  // In short steps, so that a deadline or a cancellation ends the wait; the
  // executor reports which.
  constexpr auto kStep = std::chrono::milliseconds(20);
  while (ctx->done() == ctx::Done::None) {
    const Clock::time_point now = Clock::now();
    if (now >= until) break;
    // The last step is cut to what remains: a 50 ms sleep takes steps of about 20, 20 and 10 ms.
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kStep));
  }
  return Value();
}

// The fields go by position, so their order here must match that of `UpsertStatement`.
sql::UpsertStatement as_upsert(const sql::UpdateStatement& u) {
  return sql::UpsertStatement{u.only, u.what, u.data, u.cond, u.output, u.timeout, u.parallel};
}

std::string unexpected(const auto& statement) {
  return "engine/sql/statement:193: Unexpected statement type encountered: " + base::debug_text(statement);
}

// One statement, whichever enumeration holds it: `W` is its wrapper, `whole`
// the enumeration's value, for the refusal's text. The kinds the executor
// owns (the table's effect column) never reach here but by a fault.
template <class W, class P, class Whole>
Result<Value> dispatch(const P& p, const Whole& whole, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                       const Doc* doc) {
  // The value case comes first because the next test reads `W::effect`, which is then never
  // instantiated for a value's wrapper.
  if constexpr (std::is_same_v<P, Value>) {
    return eval::compute(p, ctx, opt.with_futures(true), doc);
  } else if constexpr (W::effect == sql::StatementEffect::Owned) {
    // Tested ahead of the individual kinds, so a wrapper marked `Owned` is refused even if its
    // payload has a branch below.
    return fail(err::Unreachable(unexpected(whole)));
  } else if constexpr (std::is_same_v<P, sql::IfelseStatement>) {
    return compute_if(p, ctx, opt, doc);
  } else if constexpr (std::is_same_v<P, sql::SetStatement>) {
    return compute_set(p, ctx, opt, doc);
  } else if constexpr (std::is_same_v<P, sql::OutputStatement>) {
    return compute_output(p, ctx, opt, doc);
  } else if constexpr (std::is_same_v<P, sql::ThrowStatement>) {
    return compute_throw(p, ctx, opt, doc);
  } else if constexpr (std::is_same_v<P, sql::BreakStatement>) {
    return fail(err::Break());
  } else if constexpr (std::is_same_v<P, sql::ContinueStatement>) {
    return fail(err::Continue());
  } else if constexpr (std::is_same_v<P, sql::ForeachStatement>) {
    return stmt::compute(p, ctx, opt, doc);
  } else if constexpr (std::is_same_v<P, sql::LiveStatement>) {
    return stmt::compute(p, ctx, opt, doc);
  } else if constexpr (std::is_same_v<P, sql::KillStatement>) {
    return stmt::compute(p, ctx, opt);
  } else if constexpr (std::is_same_v<P, sql::ShowStatement>) {
    return stmt::compute(p, ctx, opt);
  } else if constexpr (std::is_same_v<P, sql::SleepStatement>) {
    return compute_sleep(p, ctx, opt);
  } else if constexpr (std::is_same_v<P, sql::InfoStatement>) {
    return stmt::compute(p, ctx, opt, doc);
  } else if constexpr (std::is_same_v<P, sql::AccessStatement>) {
    return stmt::compute(p, ctx, opt);
  } else if constexpr (std::is_same_v<P, sql::AnalyzeStatement>) {
    return stmt::compute(p, ctx, opt);
  } else if constexpr (std::is_same_v<P, sql::DefineStatement>) {
    return schema::define(p, ctx, opt, doc);
  } else if constexpr (std::is_same_v<P, sql::RemoveStatement>) {
    return schema::remove(p, ctx, opt, doc);
  } else if constexpr (std::is_same_v<P, sql::AlterStatement>) {
    return schema::alter(p, ctx, opt, doc);
  } else if constexpr (std::is_same_v<P, sql::RebuildStatement>) {
    return schema::rebuild(p, ctx, opt);
  } else if constexpr (std::is_same_v<P, sql::UpdateStatement>) {
    // An import writes what it is given, whether the record is there or not.
    if (opt.import) return stmt::compute(as_upsert(p), ctx, opt, doc);
    return stmt::compute(p, ctx, opt, doc);
  } else if constexpr (std::is_same_v<P, sql::SelectStatement> || std::is_same_v<P, sql::CreateStatement> ||
                       std::is_same_v<P, sql::UpsertStatement> || std::is_same_v<P, sql::DeleteStatement> ||
                       std::is_same_v<P, sql::InsertStatement> || std::is_same_v<P, sql::RelateStatement>) {
    return stmt::compute(p, ctx, opt, doc);
  } else {
    // The condition depends on `P`, so it fails only when the template is instantiated for a kind
    // with no branch: a new statement kind stops the build instead of being missed at run time.
    static_assert(sizeof(P) == 0, "every statement kind is dispatched");
  }
}

template <class E>
Result<Value> dispatch_any(const E& s, const ctx::ContextPtr& ctx, const ctx::Options& opt, const Doc* doc) {
  // The wrapper type is named because it cannot be deduced from its payload; `s` goes along whole
  // for the refusal's text, as in `Begin(BeginStatement)`.
  return std::visit(
      [&](const auto& w) { return dispatch<std::remove_cvref_t<decltype(w)>>(sql::payload(w), s, ctx, opt, doc); },
      s.v);
}

}  // namespace

Result<Value> compute(const sql::Statement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                      const Doc* doc) {
  return dispatch_any(s, ctx, opt, doc);
}

Result<Value> compute(const sql::Subquery& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                      const Doc* doc) {
  return dispatch_any(s, ctx, opt, doc);
}

Result<Value> compute(const sql::BlockEntry& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                      const Doc* doc) {
  return dispatch_any(s, ctx, opt, doc);
}

Result<Value> compute_block(const sql::Block& b, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                            const Doc* doc) {
  // The child context keeps the block's names inside it: `{ LET $a = 1; { LET $a = 7 }; $a }`
  // gives 1.
  ctx::ContextPtr inner = ctx::Context::freeze(ctx::Context::child(ctx));
  for (std::size_t i = 0; i < b.entries.size(); ++i) {
    const sql::BlockEntry& e = b.entries[i];
    if (const auto* v = std::get_if<sql::BlockEntry::Value>(&e.v)) {
      // Only a value in last place becomes the block's result, so `{ 1; LET $a = 1 }` gives NONE.
      // Value entries are evaluated with `opt` as given, not through `dispatch`, which would
      // switch futures on.
      if (i + 1 == b.entries.size()) return eval::compute(v->v, inner, opt, doc);
      TRY(eval::compute(v->v, inner, opt, doc));
    } else if (const auto* set = std::get_if<sql::BlockEntry::Set>(&e.v)) {
      Value x = TRY(compute_set(*set->v, inner, opt, doc));
      // The context may be changed only while `inner` is its sole owner. If evaluating an entry
      // left a copy of the pointer somewhere, the count is above 1 and the block fails rather than
      // altering names another holder can see.
      if (inner.use_count() != 1)
        return fail(err::Unreachable(std::string(
            "engine/ctx/context:231: Tried to unfreeze a Context with multiple references")));
      ctx::Context c = TRY(ctx::Context::unfreeze(inner));
      c.add_value(set->v->name, std::make_shared<const Value>(std::move(x)));
      // Frozen again before the next entry, which therefore sees the new name: in `LET $a = 1; LET
      // $a = $a + 2` the second LET reads 1 and binds 3.
      inner = ctx::Context::freeze(std::move(c));
    } else {
      TRY(compute(e, inner, opt, doc));
    }
  }
  return Value();
}

Result<Value> compute_set(const sql::SetStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                          const Doc* doc) {
  for (std::string_view protected_name : {"auth", "token", "access", "session"})
    if (s.name == protected_name) return fail(err::InvalidParam(s.name));
  Value v = TRY(expr(s.what, ctx, opt, doc));
  if (!s.kind) return v;
  auto coerced = sql::coerce_to(std::move(v), *s.kind);
  // Only a failed coercion is reworded, to name the parameter and its kind: `LET $x: int = 'a'`
  // gives "Found 'a' for param $x, but expected a int". Other errors pass on unchanged.
  if (!coerced && coerced.error().is(err::Kind::CoerceTo))
    return fail(err::SetCheck(coerced.error().payload(0), s.name, sql::to_string(*s.kind)));
  return coerced;
}

}  // namespace engine::dbs
