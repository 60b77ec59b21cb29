#pragma once
// The query planner of one SELECT: for each table target, how its records
// are read (a scan, one index access or a union of them), and the table's
// executor that later answers those accesses.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/idx/planner/executor.h"

namespace engine::idx::planner {

// What the statement's iterator is to read for a table.
struct PlannedIterable {
  struct Table {
    std::string tb;
    bool keys_only = false;
  };
  struct Index {
    std::string tb;
    IteratorRef ir = 0;
  };
  std::variant<Table, Index> v;
};

class QueryPlanner final : public ctx::QueryPlanner {
 public:
  // Plans table `tb`, appending its iterables to `out` and registering its
  // executor. Fails with the errors of the condition tree, of the keys-only
  // decision and "Duplicated Match reference: N"; nothing of the table is
  // registered or appended then.
  Result<void> get_iterable(StatementContext& stx, std::string tb, std::vector<PlannedIterable>& out);
  // Prepares table `tb` for a statement that reads its records by itself:
  // an executor that answers the condition's MATCHES and nearest-neighbour
  // comparisons (and nothing else), registered only when the condition has
  // any for the table. True when some are answered by brute force: the
  // table's records are then to be collected first. Fails as get_iterable.
  Result<bool> prepare_answers(StatementContext& stx, std::string tb);
  // Shares the executor under the table's name, replacing an earlier one,
  // and appends the index iterable of `irf` when given.
  void add_executor(std::string tb, std::optional<IteratorRef> irf, QueryExecutor exe,
                    std::vector<PlannedIterable>& out);

  bool is_ordered(std::string_view tb, std::uint16_t ir) const override;
  ctx::KnnBruteForceResults build_nearest_results() override;
  std::shared_ptr<ctx::QueryExecutor> executor(std::string_view tb) const override;
  ctx::QueryExecutor* find_executor(std::string_view tb) const override;
  std::shared_ptr<const QueryExecutor> get_query_executor(std::string_view tb) const;
  bool has_executors() const { return !executors_.empty(); }

 private:
  // The stages once a table with (or without) brute-force conditions is
  // planned.
  void collect_nearest(bool brute_force);

  std::vector<std::pair<std::string, IteratorRef>> order_iterators_;
  std::map<std::string, std::shared_ptr<QueryExecutor>, std::less<>> executors_;
  bool brute_force_ = false;
};

// The EXPLAIN object of an option: its index's name, the operator and the
// value looked up (the options of a join under "joins").
sql::Value explain(const IndexOption& o, const std::vector<IndexDefinition>& defs);

}  // namespace engine::idx::planner
