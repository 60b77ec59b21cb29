#pragma once
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"

namespace engine::sql {
struct DefineAnalyzerStatement;
struct RemoveAnalyzerStatement;
}  // namespace engine::sql

namespace engine::dbs::schema {

// Loads the mapping files of its mapper filters before storing it, so a bad
// file is reported now; the loaded mappings stay even when it then fails.
Result<sql::Value> define_analyzer(const sql::DefineAnalyzerStatement& s, const ctx::ContextPtr& ctx,
                                   const ctx::Options& opt);
// Drops the mappings no analyzer of the database names any more.
Result<sql::Value> remove_analyzer(const sql::RemoveAnalyzerStatement& s, const ctx::ContextPtr& ctx,
                                   const ctx::Options& opt);

}  // namespace engine::dbs::schema
