#pragma once
// The schema statements: DEFINE, REMOVE and ALTER write and delete catalogue
// definitions inside the statement's transaction (the context's), never
// committing or cancelling it. Each first checks that the session may edit
// the kind at its level, and clears the transaction's catalogue cache after
// its last write. A success, early ends included, is NONE.
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/sql/path_env.h"

namespace engine::sql {
struct DefineStatement;
struct RemoveStatement;
struct AlterStatement;
}  // namespace engine::sql

namespace engine::dbs::schema {

using Doc = sql::path_ops::Doc;

// IF NOT EXISTS on an existing definition ends early; OVERWRITE replaces it
// (keeping its id); otherwise the kind's "already exists" error.
Result<sql::Value> define(const sql::DefineStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                          const Doc* doc);
// A missing definition is the kind's not-found error, or NONE with IF EXISTS.
Result<sql::Value> remove(const sql::RemoveStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                          const Doc* doc);
Result<sql::Value> alter(const sql::AlterStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                         const Doc* doc);

}  // namespace engine::dbs::schema
