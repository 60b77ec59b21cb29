#pragma once
// Where a data statement's output rows wait between the record pipeline and
// the statement's result. The kind is chosen once from the statement's
// clauses; every operation dispatches on it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/sql/value.h"

namespace engine::sql {
struct Ordering;
}
namespace engine::doc {
class StatementRef;
}

namespace engine::dbs::results {

class MemoryRandom;
class MemoryOrdered;
class Groups;
class AsyncOrdered;
class FileCollector;

// The order is the one EXPLAIN reports.
enum class Kind : std::uint8_t { None, Memory, MemoryRandom, MemoryOrdered, AsyncMemoryOrdered, TempFiles, Group };

// "None", "Memory", ...
std::string_view kind_name(Kind k);

class Results {
 public:
  // The "None" collector a new iterator holds.
  Results();
  // A collector may hold a thread or temporary files: moved, not copied.
  Results(const Results&) = delete;
  Results& operator=(const Results&) = delete;
  Results(Results&&) noexcept;
  Results& operator=(Results&&) noexcept;
  ~Results();
  // A plain in-memory collector already holding `rows`.
  static Results memory(std::vector<sql::Value> rows);

  // The collector for the statement's clauses. Only SELECT gets anything
  // but `Memory`: `Group` for GROUP, `TempFiles` for TEMPFILES where the
  // context has a temporary directory, and for ORDER `MemoryOrdered`
  // (`MemoryRandom` for a random order), `AsyncMemoryOrdered` under
  // PARALLEL. Fails only where the temporary files or the asynchronous
  // collector cannot be set up. The ordering kinds take the fast paths
  // their sorts may take from `paths`.
  static Result<Results> prepare(const ctx::ContextPtr& ctx, const doc::StatementRef& stm, ctx::FastPaths paths);

  Kind kind() const { return kind_; }

  // Moves one row in; `None` drops it.
  Result<void> push(const ctx::ContextPtr& ctx, const ctx::Options& opt, const doc::StatementRef& stm,
                    sql::Value row);
  // `n` rows equal to `row`, as n pushes of copies would give them.
  Result<void> push_alike(const ctx::ContextPtr& ctx, const ctx::Options& opt, const doc::StatementRef& stm,
                          const sql::Value& row, std::uint64_t n);
  // Finishes an ordering kind; the plain kinds are left as they are. An
  // in-memory sort stops at the deadline or memory ceiling of `watch`'s
  // query (null: none), as sort_goes_on (memory_ordered.h) says.
  Result<void> sort(const sql::Ordering* ordering, const ctx::Context* watch = nullptr);
  // Drops the rows before `start` and keeps at most `limit` after them.
  Result<void> start_limit(std::optional<std::uint32_t> start, std::optional<std::uint32_t> limit);
  // Rows held.
  std::size_t len() const;
  // "None" always; the others when they hold no row.
  bool is_empty() const;
  // Every row, leaving the collector empty.
  Result<std::vector<sql::Value>> take();

  // The rows pushed so far, before any ordering, for a step that pushes
  // them back (SPLIT); `take` of an ordering kind gives rows only after
  // its sort.
  Result<std::vector<sql::Value>> take_pushed();

  // `Group` only: its rows take the collector's place, in group order, or
  // in the SELECT's ORDER BY when it has one.
  Result<void> group_output(const ctx::ContextPtr& ctx, const ctx::Options& opt, const doc::StatementRef& stm);
  // The grouping collector, when this is one.
  const Groups* groups() const { return group_.get(); }

 private:
  // The ordering kinds for `order`, empty.
  static Results ordered(const sql::Ordering& order, ctx::FastPaths paths);

  Kind kind_ = Kind::None;
  std::vector<sql::Value> rows_;
  std::unique_ptr<MemoryRandom> random_;
  std::unique_ptr<MemoryOrdered> ordered_;
  std::unique_ptr<Groups> group_;
  std::unique_ptr<AsyncOrdered> async_;
  std::unique_ptr<FileCollector> files_;
  // `Group` under SPLIT holds its rows in `rows_` until `group_output`.
  bool group_later_ = false;
};

// START and LIMIT over rows in memory.
std::vector<sql::Value> start_limit_in_memory(std::vector<sql::Value> rows, std::optional<std::uint32_t> start,
                                              std::optional<std::uint32_t> limit);

}  // namespace engine::dbs::results
