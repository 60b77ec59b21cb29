#include "engine/dbs/iter/planning.h"

namespace engine::dbs::iter {

Result<PlanningContext> PlanningContext::make(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                              const sql::SelectStatement& stm) {
  return PlanningContext(TRY(idx::planner::StatementContext::make(ctx, opt, stm)));
}

Result<void> PlanningContext::get_iterable(Iterator& it, std::string tb) {
  const bool keys = TRY(stx_.keys_only(tb));
  it.add_target(Iterable{Iterable::Table{std::move(tb), keys}});
  return {};
}

}  // namespace engine::dbs::iter
