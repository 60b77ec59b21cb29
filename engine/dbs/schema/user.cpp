/*
 * Stores and removes user definitions at the root, namespace or database level. Both public
 * functions hand their statement to the level templates, `define_at_level` and `remove_at_level`,
 * with `Place` as the template argument, which supplies the level's key, lookup, deletion and
 * errors.
 */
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

// The level comes from the base as `of`, with `ns` and `db` as its names. Each switch leaves the
// database level to the return after it, so every path returns; a level added to `Of` without a
// case of its own would be treated as a database.
struct Place : ActorLevel {
  Result<key::Key> definition(std::string_view name) const {
    switch (of) {
      case Of::Root: return key::root::us::encode(name);
      case Of::Ns: return key::namespace_::us::encode(ns, name);
      case Of::Db: break;
    }
    return key::database::us::encode(ns, db, name);
  }
  Result<std::shared_ptr<const sql::DefineUserStatement>> read(kvs::Transaction& tx, std::string_view name) const {
    switch (of) {
      case Of::Root: return tx.get_root_user(name);
      case Of::Ns: return tx.get_ns_user(ns, name);
      case Of::Db: break;
    }
    return tx.get_db_user(ns, db, name);
  }
  err::Kind missing() const {
    switch (of) {
      case Of::Root: return err::Kind::UserRootNotFound;
      case Of::Ns: return err::Kind::UserNsNotFound;
      case Of::Db: break;
    }
    return err::Kind::UserDbNotFound;
  }
  Error exists(std::string_view name) const {
    // The user's name is put into identifier form for the message; `ns` and `db` go in as they
    // are.
    const std::string n = sql::escape::ident_text(name);
    switch (of) {
      case Of::Root: return err::UserRootAlreadyExists(n);
      case Of::Ns: return err::UserNsAlreadyExists(n, ns);
      case Of::Db: break;
    }
    return err::UserDbAlreadyExists(n, ns, db);
  }
  Result<void> erase(kvs::Transaction& tx, std::string_view name) const { return tx.del(definition(name)); }
};

}  // namespace

Result<sql::Value> define_user(const sql::DefineUserStatement& s, const ctx::ContextPtr& ctx,
                               const ctx::Options& opt) {
  return define_at_level<Place>(s, ctx, opt);
}

Result<sql::Value> remove_user(const sql::RemoveUserStatement& s, const ctx::ContextPtr& ctx,
                               const ctx::Options& opt) {
  return remove_at_level<Place>(s, ctx, opt);
}

}  // namespace engine::dbs::schema
