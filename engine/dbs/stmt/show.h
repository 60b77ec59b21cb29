#pragma once
// SHOW CHANGES: a database's change feed as change sets in stamp order.
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"

namespace engine::sql {
struct ShowStatement;
}

namespace engine::dbs::stmt {

// An array of { versionstamp, changes }. Only reads.
Result<sql::Value> compute(const sql::ShowStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt);

}  // namespace engine::dbs::stmt
