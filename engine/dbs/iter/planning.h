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
  // For UPDATE, UPSERT and DELETE, which plan no table but their condition's
  // MATCHES and nearest-neighbour comparisons. The condition and the
  // options must outlive the context.
  static Result<PlanningContext> for_condition(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                               const sql::Cond& cond);

  // Whether a record-id range of `tb` may be read as keys only; remembered
  // per table.
  Result<bool> range_keys_only(std::string_view tb) { return stx_.cached_keys_only(tb); }
  // The iterables that read the table, as the planner chose them.
  Result<void> get_iterable(Iterator& it, std::string tb);
  // The tables of the targets the statement reads by itself (record ids and
  // their ranges, and with `tables` whole tables), when its condition names
  // a MATCHES or nearest-neighbour comparison: each gets an executor that
  // answers them as a SELECT over the table would, and a table whose
  // comparisons are answered by brute force is read whole, first, to
  // collect their candidates. Fails as the planner does.
  Result<void> prepare_answers(Iterator& it, bool tables);
  // The statement's planner; it holds an executor per table planned.
  const std::shared_ptr<idx::planner::QueryPlanner>& planner() const { return planner_; }

 private:
  explicit PlanningContext(idx::planner::StatementContext stx)
      : stx_(std::move(stx)), planner_(std::make_shared<idx::planner::QueryPlanner>()) {}

  idx::planner::StatementContext stx_;
  std::shared_ptr<idx::planner::QueryPlanner> planner_;
};

}  // namespace engine::dbs::iter
