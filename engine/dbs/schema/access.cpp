#include <string>
#include <utility>

#include "engine/dbs/schema/frame.h"
#include "engine/dbs/schema/kinds.h"
#include "engine/key/catalogue.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/escape.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/remove.h"

namespace engine::dbs::schema {

namespace {

using K = sql::ResourceKind;

// Where an access method lives: its definition key and the key space that
// holds its grants, both of the statement's level.
struct Place : ActorLevel {
  Result<key::Key> definition(std::string_view name) const {
    switch (of) {
      case Of::Root: return key::root::ac::encode(name);
      case Of::Ns: return key::namespace_::ac::encode(ns, name);
      case Of::Db: break;
    }
    return key::database::ac::encode(ns, db, name);
  }
  Result<key::Key> key_space(std::string_view name) const {
    switch (of) {
      case Of::Root: return key::root_access_prefix(name);
      case Of::Ns: return key::namespace_access_prefix(ns, name);
      case Of::Db: break;
    }
    return key::database_access_prefix(ns, db, name);
  }
  Result<std::shared_ptr<const sql::DefineAccessStatement>> read(kvs::Transaction& tx, std::string_view name) const {
    switch (of) {
      case Of::Root: return tx.get_root_access(name);
      case Of::Ns: return tx.get_ns_access(ns, name);
      case Of::Db: break;
    }
    return tx.get_db_access(ns, db, name);
  }
  err::Kind missing() const {
    switch (of) {
      case Of::Root: return err::Kind::AccessRootNotFound;
      case Of::Ns: return err::Kind::AccessNsNotFound;
      case Of::Db: break;
    }
    return err::Kind::AccessDbNotFound;
  }
};

Result<Place> place(const sql::Base& base, const ctx::Options& opt) { return Place{TRY(actor_level(base, opt))}; }


}  // namespace

Result<sql::Value> define_access(const sql::DefineAccessStatement& s, const ctx::ContextPtr& ctx,
                                 const ctx::Options& opt) {
  TRY(check_edit(opt, K{K::Actor{}}, s.base));
  auto tx = TRY(ctx->tx());
  const Place at = TRY(place(s.base, opt));
  auto found = TRY(prior(at.read(*tx, s.name), at.missing(), s.if_not_exists, s.overwrite, [&]() -> Error {
    const std::string name = sql::escape::ident_text(s.name);
    switch (at.of) {
      case Place::Of::Root: return err::AccessRootAlreadyExists(name);
      case Place::Of::Ns: return err::AccessNsAlreadyExists(name, at.ns);
      case Place::Of::Db: break;
    }
    return err::AccessDbAlreadyExists(name, at.ns, at.db);
  }));
  if (found.end) return sql::Value();
  if (at.of != Place::Of::Root) TRY(tx->ensure_ns(at.ns, opt.strict));
  if (at.of == Place::Of::Db) TRY(tx->ensure_db(at.ns, at.db, opt.strict));
  sql::DefineAccessStatement def = s;
  def.if_not_exists = false;
  def.overwrite = false;
  TRY(tx->set(at.definition(s.name), def));
  clear_catalogue_cache(*tx);
  return sql::Value();
}

Result<sql::Value> remove_access(const sql::RemoveAccessStatement& s, const ctx::ContextPtr& ctx,
                                 const ctx::Options& opt) {
  err::Kind missing = err::Kind::AccessRootNotFound;
  auto block = [&]() -> Result<void> {
    TRY(check_edit(opt, K{K::Actor{}}, s.base));
    auto tx = TRY(ctx->tx());
    const Place at = TRY(place(s.base, opt));
    missing = at.missing();
    auto def = TRY(at.read(*tx, s.name));
    TRY(tx->del(at.definition(def->name)));
    TRY(tx->delp(at.key_space(def->name)));
    clear_catalogue_cache(*tx);
    return {};
  };
  Result<void> r = block();
  return removed(std::move(r), missing, s.if_exists);
}

}  // namespace engine::dbs::schema
