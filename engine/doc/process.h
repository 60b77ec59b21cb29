#pragma once
// The pipeline's entry for one record: the document of each attempt, the
// save point an UPSERT, INSERT ... ON DUPLICATE KEY UPDATE or INSERT IGNORE
// takes, the statement's flow, and a second attempt when the flow asks for
// the record that already exists. `Ignore` tells the caller to leave the
// record out.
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
