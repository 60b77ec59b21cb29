#pragma once
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"

namespace engine::sql {
struct DefineIndexStatement;
struct RemoveIndexStatement;
struct RebuildStatement;
}  // namespace engine::sql

namespace engine::dbs::schema {

// Stores the definition and, unless CONCURRENTLY, builds it at once over the
// table's records as they are stored, writing nothing else. OVERWRITE
// first drops the old entries.
Result<sql::Value> define_index(const sql::DefineIndexStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt);
// The definition and every key under the index's prefix.
Result<sql::Value> remove_index(const sql::RemoveIndexStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt);
// REMOVE then DEFINE from the stored definition.
Result<sql::Value> rebuild(const sql::RebuildStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt);

}  // namespace engine::dbs::schema
