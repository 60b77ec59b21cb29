#pragma once
// Tables: DEFINE, ALTER and REMOVE TABLE, and the `in`/`out` field
// definitions a relation table carries.
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/sql/value.h"

namespace engine::kvs {
class Transaction;
}
namespace engine::sql {
struct DefineTableStatement;
struct RemoveTableStatement;
struct AlterTableStatement;
}  // namespace engine::sql

namespace engine::dbs::schema {

// TbAlreadyExists unless IF NOT EXISTS or OVERWRITE. A view registers with
// each source table and is filled from their records at once.
Result<sql::Value> define_table(const sql::DefineTableStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt);
// TbNotFound unless IF EXISTS.
Result<sql::Value> alter_table(const sql::AlterTableStatement& s, const ctx::ContextPtr& ctx,
                               const ctx::Options& opt);
// Only the table's own absence is NONE under IF EXISTS.
Result<sql::Value> remove_table(const sql::RemoveTableStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt);

// For a relation table: writes its `in` and `out` field definitions and
// gives `def` a new field marker; the caller stores `def`. Otherwise nothing.
Result<void> relation_fields(kvs::Transaction& tx, sql::DefineTableStatement& def, const ctx::Options& opt);

}  // namespace engine::dbs::schema
