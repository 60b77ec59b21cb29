#pragma once
// SELECT, CREATE, UPDATE, UPSERT and DELETE: each turns its targets into an
// iterator's targets and returns what the iterator collected. None of them
// reads or writes a record before every target is evaluated.
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/dbs/rows.h"
#include "engine/sql/path_env.h"

namespace engine::sql {
struct SelectStatement;
struct CreateStatement;
struct UpdateStatement;
struct UpsertStatement;
struct DeleteStatement;
}  // namespace engine::sql

namespace engine::dbs::stmt {

using Doc = sql::path_ops::Doc;

// NsEmpty / DbEmpty without a selection; InvalidTimeout when the TIMEOUT
// cannot be added to now; QueryTimedout when the deadline passed during
// the iteration, whatever the records did; SingleOnlyOutput when ONLY meets
// a result of more than one row. SELECT refuses ONLY over a table, mock,
// edges, array or several targets unless LIMIT is 0 or 1, before any
// target is evaluated, and gives NONE for an empty ONLY result.
Result<sql::Value> compute(const sql::SelectStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                           const Doc* doc);
// As above, the rows going to `sink` (iter::Iterator::set_sink) and the
// answer NONE, and then `streamed`, when given, set. ONLY and EXPLAIN
// answer as above, leaving it.
Result<sql::Value> compute(const sql::SelectStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                           const Doc* doc, const RowSink* sink, bool* streamed);
// The writing four also refuse ONLY over an empty result. A target they
// cannot run over fails with their own "Can not execute ... statement"
// error.
Result<sql::Value> compute(const sql::CreateStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                           const Doc* doc);
Result<sql::Value> compute(const sql::UpdateStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                           const Doc* doc);
Result<sql::Value> compute(const sql::UpsertStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                           const Doc* doc);
Result<sql::Value> compute(const sql::DeleteStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                           const Doc* doc);

}  // namespace engine::dbs::stmt
