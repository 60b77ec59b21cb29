#include "engine/dbs/schema/frame.h"

#include "engine/sql/statement/clauses.h"

namespace engine::dbs::schema {

Result<void> check_edit(const ctx::Options& opt, sql::ResourceKind kind, const sql::Base& base) {
  return opt.is_allowed(sql::Action::Edit, std::move(kind), base);
}

Result<sql::Value> removed(Result<void> block, err::Kind missing, bool if_exists) {
  if (!block && !(if_exists && block.error().is(missing))) return fail(std::move(block.error()));
  return sql::Value();
}

}  // namespace engine::dbs::schema
