#pragma once
// LIVE and KILL: the registration of a live query under this node and its
// table, and its removal. Both write catalogue keys only, inside the
// statement's transaction.
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/sql/path_env.h"
#include "engine/sql/value.h"

namespace engine::sql {
struct LiveStatement;
struct KillStatement;
}  // namespace engine::sql

namespace engine::dbs::stmt {

using Doc = sql::path_ops::Doc;

// The live query's id. RealtimeDisabled, NsEmpty / DbEmpty, Unreachable
// without a node id, LiveStatement for a target that is not a table.
Result<sql::Value> compute(const sql::LiveStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                           const Doc* doc);
// NONE. KillStatement for an id that is no UUID, for a live query this node
// does not own, and for one started by another session when the caller may
// not edit its table.
Result<sql::Value> compute(const sql::KillStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt);

}  // namespace engine::dbs::stmt
