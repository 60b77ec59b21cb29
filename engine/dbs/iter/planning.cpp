#include "engine/dbs/iter/planning.h"

namespace engine::dbs::iter {

Result<PlanningContext> PlanningContext::make(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                              const sql::SelectStatement& stm) {
  return PlanningContext(TRY(idx::planner::StatementContext::make(ctx, opt, stm)));
}

Result<void> PlanningContext::get_iterable(Iterator& it, std::string tb) {
  std::vector<idx::planner::PlannedIterable> planned;
  TRY(planner_->get_iterable(stx_, std::move(tb), planned));
  using P = idx::planner::PlannedIterable;
  for (P& p : planned) {
    if (auto* t = std::get_if<P::Table>(&p.v)) it.add_target(Iterable{Iterable::Table{std::move(t->tb), t->keys_only}});
    else {
      auto& ix = std::get<P::Index>(p.v);
      it.add_target(Iterable{Iterable::Index{std::move(ix.tb), ix.ir}});
    }
  }
  return {};
}

}  // namespace engine::dbs::iter
