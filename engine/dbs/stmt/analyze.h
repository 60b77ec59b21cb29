#pragma once
// ANALYZE INDEX: the shape of the trees behind an index.
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"

namespace engine::sql {
struct AnalyzeStatement;
}  // namespace engine::sql

namespace engine::dbs::stmt {

// Needs View on indexes in the selected database and a defined index. A
// full-text index reports the statistics of its trees, an M-tree index those
// of its document ids; plain, unique and HNSW indexes give
// FeatureNotYetImplemented.
Result<sql::Value> compute(const sql::AnalyzeStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt);

}  // namespace engine::dbs::stmt
