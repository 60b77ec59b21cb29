#pragma once
// ORDER BY with a list: rows kept in push order, their indices sorted once
// after the last row, on the blocking pool.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// Sorts `ordering` (indices into `values`) by the ORDER BY comparison of the
// rows, spread over the blocking pool; waits for it. `OrderingError` when
// the pool refuses the work; the stop's error as sort_goes_on gives it.
Result<void> sort_indices(std::vector<std::size_t>& ordering, const std::vector<sql::Value>& values,
                          const sql::OrderList& orders, const ctx::Context* watch = nullptr);

class MemoryOrdered {
 public:
  explicit MemoryOrdered(sql::OrderList orders);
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
  std::optional<std::vector<sql::Value>> result_;
};

}  // namespace engine::dbs::results
