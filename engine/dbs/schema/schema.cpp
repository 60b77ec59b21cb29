#include "engine/dbs/schema/schema.h"

#include "engine/sql/statement/define.h"
#include "engine/sql/statement/remove.h"

namespace engine::dbs::schema {

Result<sql::Value> define(const sql::DefineStatement&, const ctx::ContextPtr&, const ctx::Options&, const Doc*) {
  return fail(err::FeatureNotYetImplemented("DEFINE statements"));
}

Result<sql::Value> remove(const sql::RemoveStatement&, const ctx::ContextPtr&, const ctx::Options&, const Doc*) {
  return fail(err::FeatureNotYetImplemented("REMOVE statements"));
}

Result<sql::Value> alter(const sql::AlterStatement&, const ctx::ContextPtr&, const ctx::Options&, const Doc*) {
  return fail(err::FeatureNotYetImplemented("ALTER TABLE"));
}

}  // namespace engine::dbs::schema
