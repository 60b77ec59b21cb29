/*
 * Runs SELECT and the four writing statements: targets are evaluated and handed to an iterator,
 * index use is planned, and the iterator's output is then checked against the deadline and ONLY.
 * The writers share the template write, while SELECT has its own path through SelectTargets,
 * because its tables go through the planner and its rows may go to a sink. Planning state is
 * attached to a child context just before the output runs, so the caller's context is left
 * unchanged.
 */
#include "engine/dbs/stmt/data.h"

#include <optional>
#include <string>
#include <utility>

#include "engine/dbs/iter/iterator.h"
#include "engine/dbs/iter/planning.h"
#include "engine/dbs/stmt/frame.h"
#include "engine/doc/document.h"
#include "engine/eval/clauses.h"
#include "engine/eval/compute.h"
#include "engine/sql/boxed.h"
#include "engine/sql/statement/data.h"

namespace engine::dbs::stmt {

namespace {

using sql::Value;
using frame::check_selection;
using frame::timed_out;
using frame::with_timeout;

// Without a VERSION clause the result is an empty optional, not an error.
Result<std::optional<std::uint64_t>> version(const std::optional<sql::Version>& v, const ctx::ContextPtr& ctx,
                                             const ctx::Options& opt, const Doc* doc) {
  if (!v) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(TRY(eval::compute_version(*v, ctx, opt, doc)));
}

// The iterator's refusal carries the value's text; each statement words it
// in its own error.
template <class S>
Error refusal(err::Excerpt text) {
  // Chosen at compile time. The last branch takes every remaining type, so a further statement
  // using write needs its own branch here or it reports a DELETE error.
  if constexpr (std::is_same_v<S, sql::CreateStatement>) return err::CreateStatement(std::move(text));
  else if constexpr (std::is_same_v<S, sql::UpdateStatement>) return err::UpdateStatement(std::move(text));
  else if constexpr (std::is_same_v<S, sql::UpsertStatement>) return err::UpsertStatement(std::move(text));
  else return err::DeleteStatement(std::move(text));
}

// The iteration's own level, holding the statement's planner: what an outer
// statement's planner prepared (its executor, its pass) is not this one's.
ctx::ContextPtr with_planner(const ctx::ContextPtr& sctx, iter::Iterator& it,
                             std::shared_ptr<idx::planner::QueryPlanner> planner) {
  ctx::Context ic = ctx::Context::child(sctx);
  ic.set_query_executor(nullptr);
  ic.set_iteration_stage(nullptr);
  // The context takes a copy of the pointer before the iterator is given the original by move; in
  // the reverse order the context would get a null planner.
  ic.set_query_planner(planner);
  it.set_planner(std::move(planner));
  return ctx::Context::freeze(std::move(ic));
}

// S also decides which parts exist: the version is compiled for CREATE only, and the planning
// block only for statements with a cond member.
template <class S>
Result<Value> write(const S& s, const ctx::ContextPtr& ctx, const ctx::Options& opt, const Doc* doc) {
  TRY(check_selection(opt));
  iter::Iterator it;
  const doc::StatementRef stm(s);
  // Targets and iteration run with futures off, while the version is evaluated with the caller's
  // own options.
  ctx::Options o = opt.with_futures(false);
  if constexpr (std::is_same_v<S, sql::CreateStatement>) o.version = TRY(version(s.version, ctx, opt, doc));
  // Made before the loop, so evaluating the targets already runs under the statement's deadline.
  const ctx::ContextPtr sctx = TRY(with_timeout(ctx, s.timeout));
  for (const Value& w : s.what.v) {
    Value target = TRY(eval::compute_catch_return(w, sctx, o, doc));
    auto added = it.add_targets(stm, std::move(target));
    if (!added) {
      // Only the iterator's refusal of a target is reworded per statement; other errors pass
      // through as they are.
      if (added.error().is(err::Kind::InvalidStatementTarget)) return fail(refusal<S>(added.error().excerpt(0)));
      return fail(std::move(added.error()));
    }
  }
  ctx::ContextPtr ictx = sctx;
  if constexpr (requires { s.cond; }) {
    if (s.cond) {
      // Planning follows the target loop because prepare_answers works on the iterator that the
      // loop has filled. Without a condition no planner is made and the output runs directly under
      // sctx.
      iter::PlanningContext plan = TRY(iter::PlanningContext::for_condition(sctx, o, *s.cond));
      TRY(plan.prepare_answers(it, true));
      if (plan.planner()->has_executors()) ictx = with_planner(sctx, it, plan.planner());
    }
  }
  Value out = TRY(it.output(ictx, o, stm));
  // Checked before the ONLY test, so a passed deadline is reported as a timeout and not as a wrong
  // number of rows.
  if (timed_out(sctx)) return fail(err::QueryTimedout());
  // With ONLY, [x] gives x, while [] and [x, y] both fail. Output that is not an array is returned
  // unchanged.
  if (s.only && out.is_array()) {
    if (out.as_array().size() != 1) return fail(err::SingleOnlyOutput());
    return Value(std::move(out.as_array()[0]));
  }
  return out;
}

// SELECT's targets by kind: tables through the planner, record ids and
// their ranges, mocks and edges through the iterator, anything else as a
// value of its own.
struct SelectTargets {
  // These are references to locals of the calling compute, so a SelectTargets must not outlive
  // that call.
  iter::Iterator& it;
  iter::PlanningContext& plan;
  const doc::StatementRef& stm;
  bool only_refused;  // ONLY without a LIMIT of 0 or 1

  // Looks at the evaluated value, so an expression that yields a table is caught under ONLY just
  // like a table written out. One array level is opened: [a, [b, c]] gives the targets a and [b,
  // c], the inner array reaching the default case of element as a plain value.
  Result<void> add(Value v) {
    switch (v.kind()) {
      case sql::ValueKind::Table:
      case sql::ValueKind::Mock:
      case sql::ValueKind::Edges:
      case sql::ValueKind::Array:
        if (only_refused) return fail(err::SingleOnlyOutput());
        break;
      default:
        break;
    }
    if (v.is_array()) {
      for (Value& e : v.as_array()) TRY(element(std::move(e)));
      return {};
    }
    return element(std::move(v));
  }

  Result<void> element(Value v) {
    switch (v.kind()) {
      case sql::ValueKind::Table:
        return plan.get_iterable(it, std::move(v.get<sql::Table>().name));
      case sql::ValueKind::Thing: {
        sql::Thing& t = v.get<sql::Thing>();
        if (auto* r = std::get_if<sql::Box<sql::IdRange>>(&t.id.v)) {
          // Asked before the call below moves t.tb away. The range is likewise moved out of its
          // box first, as t is not used again afterwards.
          const bool keys_only = TRY(plan.range_keys_only(t.tb));
          sql::IdRange range = std::move(**r);
          return it.add_range_target(stm, std::move(t.tb), std::move(range), keys_only);
        }
        it.add_target(iter::Iterable{iter::Iterable::Thing{std::move(t)}});
        return {};
      }
      case sql::ValueKind::Mock:
        return it.add_mock_target(stm, v.get<sql::Mock>());
      case sql::ValueKind::Edges:
        return it.add_edges_target(stm, std::move(v.get<sql::Edges>()));
      default:
        it.add_target(iter::Iterable{iter::Iterable::Value{std::move(v)}});
        return {};
    }
  }
};

}  // namespace

Result<Value> compute(const sql::SelectStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                      const Doc* doc) {
  // With no sink the rows are collected and come back in the returned value.
  return compute(s, ctx, opt, doc, nullptr, nullptr);
}

Result<Value> compute(const sql::SelectStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                      const Doc* doc, const RowSink* sink, bool* streamed) {
  TRY(check_selection(opt));
  iter::Iterator it;
  // ONLY has to count the rows before answering, so it cannot stream. `streamed` is set before the
  // later steps that can fail, so a caller may find it true together with an error.
  if (sink && !s.only && !s.explain) {
    it.set_sink(sink);
    if (streamed) *streamed = true;
  }
  const doc::StatementRef stm(s);
  ctx::Options o = opt.with_futures(false);
  o.version = TRY(version(s.version, ctx, opt, doc));
  const std::optional<std::uint32_t> limit = TRY(it.evaluate_limit(ctx, o, stm));
  // LIMIT 0 and LIMIT 1 both count, as neither lets through a second row; a missing LIMIT does
  // not.
  const bool limit_one = limit && *limit < 2;
  // The number of written targets is known without evaluating them. A single target's kind is not,
  // so that check waits for SelectTargets::add.
  if (s.only && !limit_one && s.what.v.size() >= 2) return fail(err::SingleOnlyOutput());
  const ctx::ContextPtr sctx = TRY(with_timeout(ctx, s.timeout));
  iter::PlanningContext plan = TRY(iter::PlanningContext::make(sctx, o, s));
  SelectTargets targets{it, plan, stm, s.only && !limit_one};
  for (const Value& w : s.what.v) TRY(targets.add(TRY(eval::compute_catch_return(w, sctx, o, doc))));
  // Must follow the target loop, where tables are added to the plan, and precede the has_executors
  // test that picks the iteration's context.
  TRY(plan.prepare_answers(it, false));
  // The iteration's own level, holding the planner once it planned a table.
  const ctx::ContextPtr ictx = plan.planner()->has_executors()
                                   ? with_planner(sctx, it, plan.planner())
                                   : ctx::Context::freeze(ctx::Context::child(sctx));
  Value out = TRY(it.output(ictx, o, stm));
  if (timed_out(ictx)) return fail(err::QueryTimedout());
  // [] gives an empty Value, [x] gives x and [x, y] fails. This differs from write, where [] fails
  // too.
  if (s.only && out.is_array()) {
    sql::Array& rows = out.as_array();
    if (rows.empty()) return Value();
    if (rows.size() == 1) return Value(std::move(rows[0]));
    return fail(err::SingleOnlyOutput());
  }
  return out;
}

// This overload and the three below only fix the type S for write, which keeps the template
// private to this file.
Result<Value> compute(const sql::CreateStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                      const Doc* doc) {
  return write(s, ctx, opt, doc);
}

Result<Value> compute(const sql::UpdateStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                      const Doc* doc) {
  return write(s, ctx, opt, doc);
}

Result<Value> compute(const sql::UpsertStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                      const Doc* doc) {
  return write(s, ctx, opt, doc);
}

Result<Value> compute(const sql::DeleteStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                      const Doc* doc) {
  return write(s, ctx, opt, doc);
}

}  // namespace engine::dbs::stmt
