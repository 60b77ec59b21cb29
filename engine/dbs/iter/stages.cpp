#include <optional>
#include <utility>

#include "engine/ctx/planner.h"
#include "engine/dbs/iter/iterator.h"
#include "engine/doc/process.h"

namespace engine::dbs::iter {

Result<void> Iterator::run_stages(ctx::ContextPtr& ictx, const ctx::Options& opt, const StatementRef& stm) {
  const std::shared_ptr<ctx::QueryPlanner> planner = planner_;
  if (!planner) return {};
  while (std::optional<ctx::PlannerStage> stage = planner->next_stage()) {
    const bool final = stage->is_final();
    ctx::Context c = TRY(ctx::Context::unfreeze(ictx));
    c.set_iteration_stage(std::make_shared<ctx::IterationStage>(ctx::IterationStage{std::move(*stage)}));
    ictx = ctx::Context::freeze(std::move(c));
    if (final) continue;
    // Every record is offered: a START or LIMIT of the statement would stop
    // the collection before the nearest are seen. Only the conditions'
    // candidates are collected: no WHERE, no row, no change (a flow a test
    // put in runs in both passes).
    Iterator pass;
    pass.entries_ = collect_ ? *collect_ : entries_;
    pass.flow_ = flow_ == &doc::process ? &doc::collect : flow_;
    pass.defers_ = defers_;
    // A pass of its own flag: its stops and record errors end only it.
    ctx::Context child = ctx::Context::child(ictx);
    pass.cancel_ = child.cancellation();
    const ctx::ContextPtr pctx = ctx::Context::freeze(std::move(child));
    TRY(pass.iterate(pctx, opt, stm));
  }
  return {};
}

}  // namespace engine::dbs::iter
