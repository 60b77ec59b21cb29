#pragma once
// The checks that decide whether a statement may go on with a record: the
// table's permission (a quick look first, then its clause), the table's
// kind, the WHERE condition, and the id, in and out the statement gives.
// Each passes, fails with `Ignore` to leave the record out silently, or
// fails with the error that ends the statement's work on the record. None
// changes the document.
#include "engine/doc/document.h"

namespace engine::doc {

// A record whose table permission for the statement is NONE is skipped
// before any work; the clause of a specific permission is not evaluated.
Result<void> check_permissions_quick(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                     StatementRef stm);
// A relation into a NORMAL table, or a plain record into a RELATION table,
// fails with `TableCheck`.
Result<void> check_table_type(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);
// The table permission's clause on the record: the stored record for a
// DELETE, the current one otherwise.
Result<void> check_permissions_table(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                     StatementRef stm);
// The statement's WHERE condition on the current record, as the requester
// may see it; a record that passes is marked matched.
Result<void> check_where(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);
// The id, in and out a data clause or an inserted relation gives must name
// the record being written and its two ends.
Result<void> check_data_fields(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);

// Whether `v` names the record key `id`: its content of the same kind (an
// integer key only by an integer), or a record id with an equal key.
bool id_is(const sql::Id& id, const sql::Value& v);

// The permission that applies to the record for the statement.
const sql::Permission& table_permission(const sql::Permissions& p, const Document& doc, StatementKind kind);

}  // namespace engine::doc
