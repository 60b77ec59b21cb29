#pragma once
// INFO: the catalogue at a level, as definition texts or structure objects,
// one user, or the build status of one index. Only reads; never checks that
// what it lists exists. Secrets render as "[REDACTED]".
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/sql/path_env.h"

namespace engine::sql {
struct InfoStatement;
}

namespace engine::dbs::stmt {

// View on Any at the level (Actor for USER and INDEX) before anything is
// read; a VERSION that is no datetime fails before the first list.
Result<sql::Value> compute(const sql::InfoStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                           const sql::path_ops::Doc* doc);

}  // namespace engine::dbs::stmt
