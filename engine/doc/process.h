#pragma once
// The pipeline's entry for one record: the document of each attempt, the
// save point an UPSERT or INSERT ... ON DUPLICATE KEY UPDATE takes, the
// statement's flow, and a second attempt when the flow asks for the record
// that already exists. `Ignore` tells the caller to leave the record out.
#include <cstdint>
#include <vector>

#include "engine/doc/document.h"
#include "engine/sql/stack.h"

namespace engine::doc {

// One record's outcome for the iterator: its output or error, and whether
// it got past the statement's WHERE check (see Document::matched).
struct Outcome {
  Result<sql::Value> out;
  bool matched = false;
};

// Whether this thread runs inside a record's save-point span: statements
// nested there must not hand their records to other threads, which would
// wait for the span to end.
bool in_save_point_span();

Outcome process(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm, ProcessedRecord rec);

// For a differential check of the retries (a fuzz target's): the records
// that take save points, numbered in the order they come to their first
// attempt (the records of an attempt rolled back are numbered again by the
// attempt after it). Recording, each retry is noted with the record's own
// id and the one it went on with; replaying, a record noted goes on with
// its retry at once, with no first attempt, so that the same text runs
// with nothing rolled back. One plan at a time, process-wide; none but
// while a check sets one.
struct RetryPlan {
  struct Retry {
    std::uint64_t record = 0;
    sql::Thing own;
    sql::Thing with;
  };
  bool replaying = false;
  std::vector<Retry> retries;
  // Set by a replay that met a record to go on with that is not stored
  // (its id drawn afresh in each run): the runs are not alike.
  bool diverged = false;
  // The next record's number, and how many first attempts were rolled
  // back (none in a replay of a text whose records failed nowhere).
  std::uint64_t next = 0;
  std::uint64_t rollbacks = 0;
};
void use_retry_plan(RetryPlan* plan);
// The record through the collecting pass of nearest-neighbour conditions
// (see collect_nearest): never a row, only the errors of that pass.
Outcome collect(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm, ProcessedRecord rec);

}  // namespace engine::doc

namespace engine::sql {
template <>
struct NoRoom<doc::Outcome> {
  static doc::Outcome make() { return {NoRoom<Result<Value>>::make(), false}; }
};
}  // namespace engine::sql
