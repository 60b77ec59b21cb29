#pragma once
// The rows an ordered SELECT holds for its row sink when each row is
// finished (FETCH, the sink's shape) where it is made: of each, only the
// operands its order reads and what the sink made of it, in the order made,
// until the last row is made; then every row handed on in the statement's
// order, leaving as it goes. Whether they came in that order is asked of
// one answer (results::came_in_order): by the pool's jobs of each batch
// they made, here of the runs they told and the rows between, never again
// by the sort; rows that came in order are not sorted.
#include <cstddef>
#include <functional>
#include <vector>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/dbs/results/memory_ordered.h"
#include "engine/sql/clause.h"
#include "engine/sql/value.h"

namespace engine::doc {
struct Outcome;
}

namespace engine::dbs::iter {

class HeldRows {
 public:
  // For `orders`, each item starting at a field of the row; it must
  // outlive the rows. With the fast path InOrderRows off every row is
  // sorted.
  HeldRows(const sql::OrderList& orders, ctx::FastPaths paths);

  // Of a row, the fields its order starts at, as they stand in it: taken
  // before the row is finished (FETCH changes it). Safe from any thread.
  Result<sql::Value> operands(const sql::Value& row) const;
  // A finished row beside its operands, as the row is held: one pair.
  static sql::Value pair(sql::Value key, sql::Value finished);
  // A pair's operands, its row left as its outcome: split on the thread
  // that made the pair, whose memory is at hand there. An error outcome has
  // none.
  sql::Value split(doc::Outcome& o) const;
  // Whether the rows of one batch's outcomes, `keys` their split operands,
  // came in order: told on the thread that made them while they are at
  // hand. Outcomes the WHERE dropped hold no row; any other error, none.
  bool batch_in_order(const std::vector<doc::Outcome>& outs, const std::vector<sql::Value>& keys) const;

  // One row held: as its pair, or split already.
  Result<void> hold(sql::Value pair);
  Result<void> hold(sql::Value key, sql::Value row);
  std::size_t size() const { return rows_.size(); }
  // The rows held since `from` came in order, as batch_in_order told.
  void told_in_order(std::size_t from);

  // Every row to `take` in the statement's order (a stable sort of the
  // operands), each leaving as it goes; what the workers made is freed on
  // the pool first. The stop's error of `ctx`, or the sort's.
  Result<void> hand_on(const ctx::ContextPtr& ctx, const std::function<Result<void>(sql::Value)>& take);

 private:
  const sql::OrderList* orders_;
  ctx::FastPaths paths_;
  std::vector<sql::Value> keys_;
  std::vector<sql::Value> rows_;
  // The emptied pairs held rows came in, where not split on the thread
  // that made them, freed with the operands.
  std::vector<sql::Value> pairs_;
  std::vector<results::OrderedRun> told_;
};

}  // namespace engine::dbs::iter
