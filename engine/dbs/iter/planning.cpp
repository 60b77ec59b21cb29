#include "engine/dbs/iter/planning.h"

#include "engine/doc/document.h"
#include "engine/sql/statement/data.h"

namespace engine::dbs::iter {

PlanningContext::PlanningContext(ctx::ContextPtr ctx, const ctx::Options& opt, const sql::SelectStatement& stm)
    : ctx_(std::move(ctx)), opt_(&opt), stm_(&stm) {}

Result<PlanningContext> PlanningContext::make(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                              const sql::SelectStatement& stm) {
  PlanningContext p(ctx, opt, stm);
  p.ns_ = std::string(TRY(doc::selected_ns(opt)));
  p.db_ = std::string(TRY(doc::selected_db(opt)));
  return p;
}

Result<bool> PlanningContext::range_keys_only(std::string_view) { return false; }

Result<void> PlanningContext::get_iterable(Iterator& it, std::string tb) {
  it.add_target(Iterable{Iterable::Table{std::move(tb), false}});
  return {};
}

}  // namespace engine::dbs::iter
