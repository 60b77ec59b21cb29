#include "engine/dbs/schema/frame.h"

#include "base/uuid/uuid.h"
#include "engine/key/catalogue.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/statement/define.h"

namespace engine::dbs::schema {

Result<void> check_edit(const ctx::Options& opt, sql::ResourceKind kind, const sql::Base& base) {
  return opt.is_allowed(sql::Action::Edit, std::move(kind), base);
}

Result<sql::Value> removed(Result<void> block, err::Kind missing, bool if_exists) {
  if (!block && !(if_exists && block.error().is(missing))) return fail(std::move(block.error()));
  return sql::Value();
}

Result<Scope> scope(const ctx::Options& opt) {
  TRY(opt.selection());
  return Scope{*opt.ns, *opt.db};
}

sql::Base in_database() { return sql::Base{sql::Base::Db{}}; }

Result<ActorLevel> actor_level(const sql::Base& base, const ctx::Options& opt) {
  using Of = ActorLevel::Of;
  if (std::holds_alternative<sql::Base::Root>(base.v)) return ActorLevel{Of::Root, {}, {}};
  if (std::holds_alternative<sql::Base::Sc>(base.v)) return fail(err::InvalidAuth());
  TRY(opt.selected_ns());
  if (std::holds_alternative<sql::Base::Ns>(base.v)) return ActorLevel{Of::Ns, *opt.ns, {}};
  TRY(opt.selected_db());
  return ActorLevel{Of::Db, *opt.ns, *opt.db};
}

Result<void> renew_marker(kvs::Transaction& tx, const Scope& sc, std::string_view tb, Marker marker) {
  auto def = TRY(tx.get_tb(sc.ns, sc.db, tb));
  sql::DefineTableStatement next = *def;
  next.*marker = base::uuid::Uuid::new_v7();
  return tx.set(key::database::tb::encode(sc.ns, sc.db, tb), next);
}

}  // namespace engine::dbs::schema
