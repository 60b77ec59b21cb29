#pragma once
// What EXPLAIN returns in place of the rows: the targets, the collector
// and, for EXPLAIN FULL, the number of rows the statement produced.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/sql/value.h"

namespace engine::doc {
class StatementRef;
}
namespace engine::dbs::iter {
struct Iterable;
}
namespace engine::ctx {
struct QueryPlanner;
}

namespace engine::dbs::results {

class Results;

class Explanation {
 public:
  using Detail = std::vector<std::pair<std::string, sql::Value>>;

  // None unless the statement is a SELECT with EXPLAIN. The planner, when
  // given, describes the index accesses and the reasons of table scans.
  static std::optional<Explanation> make(const doc::StatementRef& stm, const std::vector<iter::Iterable>& entries,
                                         const Results& results, const ctx::QueryPlanner* planner);

  // The records are read only for EXPLAIN FULL.
  bool full() const { return full_; }
  void add_collector(std::string_view name, Detail detail);
  void add_fetch(std::size_t count);
  // One { detail, operation } object per entry.
  sql::Value into_value() &&;

 private:
  struct Entry {
    std::string operation;
    Detail detail;
  };
  void add(std::string_view operation, Detail detail);
  std::vector<Entry> entries_;
  bool full_ = false;
};

}  // namespace engine::dbs::results
