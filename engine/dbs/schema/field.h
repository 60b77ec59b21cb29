#pragma once
// Field and event definitions of a table. Each write gives the table a new
// marker for the list it changed, so cached lists are read afresh.
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/sql/value.h"

namespace engine::sql {
struct DefineFieldStatement;
struct RemoveFieldStatement;
struct DefineEventStatement;
struct RemoveEventStatement;
}  // namespace engine::sql

namespace engine::dbs::schema {

// FdAlreadyExists unless IF NOT EXISTS or OVERWRITE. A collection type also
// defines its elements (`tags[*]`), level by level; `in` and `out` of a
// relation table set its ends, and must then be records.
Result<sql::Value> define_field(const sql::DefineFieldStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt);
// FdNotFound unless IF EXISTS; the element definitions stay.
Result<sql::Value> remove_field(const sql::RemoveFieldStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt);
// EvAlreadyExists unless IF NOT EXISTS or OVERWRITE.
Result<sql::Value> define_event(const sql::DefineEventStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt);
// EvNotFound unless IF EXISTS.
Result<sql::Value> remove_event(const sql::RemoveEventStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt);

}  // namespace engine::dbs::schema
