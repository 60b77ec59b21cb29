#pragma once
// The two top levels of the catalogue: namespaces, and databases of the
// selected namespace. REMOVE deletes the definition and every key beneath.
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/sql/value.h"

namespace engine::sql {
struct DefineNamespaceStatement;
struct DefineDatabaseStatement;
struct RemoveNamespaceStatement;
struct RemoveDatabaseStatement;
}  // namespace engine::sql

namespace engine::dbs::schema {

// NsAlreadyExists unless IF NOT EXISTS or OVERWRITE.
Result<sql::Value> define_namespace(const sql::DefineNamespaceStatement& s, const ctx::ContextPtr& ctx,
                                    const ctx::Options& opt);
// NsEmpty without a selected namespace, DbAlreadyExists unless IF NOT EXISTS
// or OVERWRITE; a missing namespace is stored by default, or NsNotFound
// when strict.
Result<sql::Value> define_database(const sql::DefineDatabaseStatement& s, const ctx::ContextPtr& ctx,
                                   const ctx::Options& opt);
// NsNotFound unless IF EXISTS.
Result<sql::Value> remove_namespace(const sql::RemoveNamespaceStatement& s, const ctx::ContextPtr& ctx,
                                    const ctx::Options& opt);
// NsEmpty without a selected namespace; DbNotFound unless IF EXISTS.
Result<sql::Value> remove_database(const sql::RemoveDatabaseStatement& s, const ctx::ContextPtr& ctx,
                                   const ctx::Options& opt);

}  // namespace engine::dbs::schema
