#pragma once
// ORDER BY with a list: rows kept in push order, their indices sorted once
// after the last row, on the blocking pool.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/ctx/options.h"
#include "engine/err/error.h"
#include "engine/sql/clause.h"
#include "engine/sql/value.h"

namespace engine::ctx {
class Context;
}

namespace engine::dbs::results {

// Whether a sort watching `watch` (null: none) goes on: not past its
// query's deadline or memory ceiling. A raised flag does not stop it: an
// outer iteration raises it at its own early stop, for rows it still takes.
Result<void> sort_goes_on(const ctx::Context* watch);

// The blocking pool's threads.
std::size_t pool_workers();
// Runs every job on the blocking pool and waits for all that were queued;
// the pool's text when it refused some.
std::optional<std::string> run_on_pool(std::vector<std::function<void()>> jobs);
// Queues one job on the blocking pool without waiting for it; the pool's
// text when it refused the job, which then never runs.
std::optional<std::string> run_on_pool_later(std::function<void()> job);

// A run of rows, by their places, told to have come in order.
struct OrderedRun {
  std::size_t from, end;
};

// Whether rows came in the ORDER BY order: each no earlier than the one
// before it. The rows are `rows[at[i]]` (`rows[i]` where `at` is empty);
// inside each of `told` (in place order, none overlapping) only the first
// row is compared with the one before it. The one answer to whether rows
// came in order: the pool's jobs ask it of the rows each batch made, the
// held rows of the runs told and the rest, a sort of the rows it sorts.
// Spread over the blocking pool where the rows are many; `OrderingError`
// when the pool refuses the work, the stop's error as sort_goes_on gives it.
Result<bool> came_in_order(std::span<const sql::Value> rows, std::span<const std::size_t> at,
                           const sql::OrderList& orders, std::span<const OrderedRun> told = {},
                           const ctx::Context* watch = nullptr);

// Sorts `ordering` (indices into `values`) by the ORDER BY comparison of the
// rows, spread over the blocking pool; waits for it. Rows that came in order
// (came_in_order) are left as they are, a stable sort's order, unless
// `unasked` says they are known not to have or the fast path InOrderRows is
// off. `OrderingError` when the pool refuses the work; the stop's error as
// sort_goes_on gives it.
Result<void> sort_indices(std::vector<std::size_t>& ordering, const std::vector<sql::Value>& values,
                          const sql::OrderList& orders, const ctx::Context* watch, ctx::FastPaths paths,
                          bool unasked);

class MemoryOrdered {
 public:
  MemoryOrdered(sql::OrderList orders, ctx::FastPaths paths);
  void push(sql::Value row);
  // Sorts once; a second call finds the result there.
  Result<void> sort(const ctx::Context* watch = nullptr);
  void start_limit(std::optional<std::uint32_t> start, std::optional<std::uint32_t> limit);
  std::size_t len() const;
  // Empty before the sort.
  std::vector<sql::Value> take();
  // The rows pushed so far, in push order, before any sort.
  std::vector<sql::Value> take_pushed();

 private:
  void flush();
  std::vector<sql::Value> values_;
  std::vector<std::size_t> ordering_;
  std::vector<sql::Value> batch_;
  sql::OrderList orders_;
  ctx::FastPaths paths_;
  std::optional<std::vector<sql::Value>> result_;
};

}  // namespace engine::dbs::results
