#pragma once
// What SELECT asks before it adds a table or a record-id range: how the
// planner reads each table (a scan, or accesses through its indexes), and
// whether a record-id range can be read as keys only.
#include <memory>
#include <string>
#include <string_view>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/dbs/iter/iterator.h"
#include "engine/idx/planner/query_planner.h"
#include "engine/idx/planner/statement_context.h"

namespace engine::sql {
struct SelectStatement;
}

namespace engine::dbs::iter {

class PlanningContext {
 public:
  // `NsEmpty` / `DbEmpty` when the options select none.
  static Result<PlanningContext> make(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                      const sql::SelectStatement& stm);

  // Whether a record-id range of `tb` may be read as keys only; remembered
  // per table.
  Result<bool> range_keys_only(std::string_view tb) { return stx_.cached_keys_only(tb); }
  // The iterables that read the table, as the planner chose them.
  Result<void> get_iterable(Iterator& it, std::string tb);
  // The statement's planner; it holds an executor per table planned.
  const std::shared_ptr<idx::planner::QueryPlanner>& planner() const { return planner_; }

 private:
  explicit PlanningContext(idx::planner::StatementContext stx)
      : stx_(std::move(stx)), planner_(std::make_shared<idx::planner::QueryPlanner>()) {}

  idx::planner::StatementContext stx_;
  std::shared_ptr<idx::planner::QueryPlanner> planner_;
};

}  // namespace engine::dbs::iter
