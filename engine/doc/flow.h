#pragma once
// The flows: the fixed sequence of steps one data statement applies to one
// record, and the small steps that live only inside them. A flow stops at
// the first failing step and returns its error; only UPSERT looks at an
// error first (see upsert).
#include <span>

#include "engine/doc/document.h"

namespace engine::doc {

using Step = Result<void> (*)(Document&, const ctx::ContextPtr&, const ctx::Options&, StatementRef);
// The steps in order, up to the first failing one; then the record's output.
Result<sql::Value> run_steps(std::span<const Step> steps, Document& doc, const ctx::ContextPtr& ctx,
                             const ctx::Options& opt, StatementRef stm);

Result<sql::Value> select(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);
// The steps of `select` before the record's output: `Ignore` for a record
// the statement does not answer.
Result<void> select_checks(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);
Result<sql::Value> create(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);
Result<sql::Value> update(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);
// The create way for a record that was missing when read (first attempt
// only), else the update way with the table-type check. Errors of the
// create way that name an existing record become `RetryWithId`.
Result<sql::Value> upsert(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);
Result<sql::Value> delete_(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);
// The table-type check, then the new way for an id with nothing (or NULL)
// stored, else the existing way.
Result<sql::Value> relate(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);
// The create way on the first attempt at a missing record, else the update
// way by ON DUPLICATE KEY UPDATE. A taken key becomes `RetryWithId` with
// that clause, `Ignore` with IGNORE.
Result<sql::Value> insert(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);
// The INSERT value (or an INSERT RELATION row) merged into the new record,
// which keeps its id.
Result<void> merge_insert_data(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);

// The collecting pass of a statement with nearest-neighbour conditions
// answered by brute force: a stored record that the statement may read is
// offered, as its WHERE would see it, to its table's executor. Gives no row
// (`Ignore`).
Result<sql::Value> collect_nearest(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                   StatementRef stm);

// `Ignore` for a record that has an id but is not stored.
Result<void> ignore_missing_record(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                   StatementRef stm);
// DELETE: the record becomes NONE, so it counts as changed when it existed.
Result<void> clear_current_value(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                 StatementRef stm);
// DELETE, after the indexes: the record's key and, for an edge, its four
// graph keys; then every edge attached to the record goes through a DELETE
// of its own (with permissions off: no edge outlives its end).
Result<void> purge(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);

// The steps that follow a stored change, in the order the flows call them.
Result<void> index(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);
Result<void> process_table_views(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                 StatementRef stm);
Result<void> process_lives(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);
Result<void> process_events(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);
Result<void> process_changefeeds(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                 StatementRef stm);

}  // namespace engine::doc
