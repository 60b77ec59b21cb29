#pragma once
// What SELECT asks before it adds a table or a record-id range: whether the
// records can be read as keys only. Index plans are not made yet, so a
// table always becomes a table scan.
#include <string>
#include <string_view>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/dbs/iter/iterator.h"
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
  // The iterables that read the table: one `Table`, keys only when allowed.
  Result<void> get_iterable(Iterator& it, std::string tb);

 private:
  explicit PlanningContext(idx::planner::StatementContext stx) : stx_(std::move(stx)) {}

  idx::planner::StatementContext stx_;
};

}  // namespace engine::dbs::iter
