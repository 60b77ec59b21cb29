#pragma once
// What SELECT asks before it adds a table or a record-id range: whether the
// records can be read as keys only. Index plans are not made yet, so a
// table always becomes a table scan.
#include <map>
#include <string>
#include <string_view>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/dbs/iter/iterator.h"

namespace engine::sql {
struct SelectStatement;
}

namespace engine::dbs::iter {

class PlanningContext {
 public:
  // `NsEmpty` / `DbEmpty` when the options select none.
  static Result<PlanningContext> make(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                      const sql::SelectStatement& stm);

  // True when nothing of the records is looked at: no fields or only
  // count(), no WHERE, GROUP or ORDER, and no permission expression of the
  // table to evaluate. Remembered per table.
  Result<bool> range_keys_only(std::string_view tb);
  // The iterables that read the table: one `Table`, keys only when allowed.
  Result<void> get_iterable(Iterator& it, std::string tb);

 private:
  PlanningContext(ctx::ContextPtr ctx, const ctx::Options& opt, const sql::SelectStatement& stm);

  ctx::ContextPtr ctx_;
  const ctx::Options* opt_;
  const sql::SelectStatement* stm_;
  std::string ns_;
  std::string db_;
  std::map<std::string, bool, std::less<>> keys_only_;
};

}  // namespace engine::dbs::iter
