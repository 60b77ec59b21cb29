#pragma once
// SELECT … ORDER BY … LIMIT over index accesses, with only the best rows
// read. Every hit gets its ordering operands from its id and origin alone;
// the hits are ranked, and only as many as the limit keeps, best first, go
// through the record pipeline. Used only where the statement's answer is
// provably the one of the full pass: the ordering fields depend on nothing
// but the record's identity, and what is left unevaluated for the hits
// beyond the limit (the WHERE check, the other fields) can neither fail nor
// change anything.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/dbs/iter/iterator.h"
#include "engine/sql/clause.h"

namespace engine::dbs::iter::ordered_limit {

struct Plan {
  // The fields whose output the ordering reads, in statement order.
  sql::Fields key_fields;
  const sql::OrderList* orders = nullptr;
  // START plus LIMIT: the rows the statement can return.
  std::uint64_t wanted = 0;
};

// The plan for a sequential pass over `entries`; none where the statement
// does not qualify.
std::optional<Plan> plan(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                         const std::vector<Iterable>& entries, std::optional<std::uint32_t> start,
                         std::optional<std::uint32_t> limit);

// Runs the pass. Where an ordering operand cannot be had without the
// record (its evaluation fails), every hit goes through the pipeline in the
// order it was found, as the plain pass would take them.
Result<void> run(Iterator& it, const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                 std::vector<Iterable> entries, const Plan& plan, bool distinct);

}  // namespace engine::dbs::iter::ordered_limit
