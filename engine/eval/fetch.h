#pragma once
// The store reads behind a path: the record a record id names, the records
// a graph step reaches, the records an edges value names; and FETCH, which
// puts records in place of the record ids a path reaches. Reads go through
// the context's transaction, in the options' namespace and database, with
// no current document; what was found is read on through `env`.
#include <span>

#include "engine/ctx/options.h"
#include "engine/sql/path_env.h"

namespace engine::eval {

// The record behind `id` read along `path` (whose first part is the part
// met; a leading `*` is dropped). A missing record reads as NONE.
Result<sql::Value> read_record(sql::path_ops::PathEnv& env, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                               const sql::Thing& id, std::span<const sql::Part> path);
// The graph step that starts `path`, from `from`: its condition, order,
// start and limit applied, then the rest read on (the ids reached when the
// step is the last part).
Result<sql::Value> traverse(sql::path_ops::PathEnv& env, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                            const sql::Thing& from, std::span<const sql::Part> path);
// The records `e` names, read along the whole `path`, flattened one level.
Result<sql::Value> read_edges(sql::path_ops::PathEnv& env, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                              const sql::Edges& e, std::span<const sql::Part> path);

// FETCH along `path`: each record id the walk ends on becomes its record
// (NONE when there is none), a graph step on a record id the records it
// reaches read along the rest. Replacements made before a failure stay.
Result<void> fetch(sql::path_ops::PathEnv& env, const ctx::ContextPtr& ctx, const ctx::Options& opt, sql::Value& v,
                   std::span<const sql::Part> path);

}  // namespace engine::eval
