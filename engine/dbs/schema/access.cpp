/*
 * Defines and removes access methods at root, namespace or database level. The two entry points
 * hand the statement to the shared level templates, and `Place` supplies what differs by level:
 * keys, lookup, errors and deletion. Its switches follow one pattern, with the database case
 * leaving the switch for the return below it.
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

// Where an access method lives: its definition key and the key space that
// holds its grants, both of the statement's level.
struct Place : ActorLevel {
  // The key is qualified by as much as the level needs: the name alone at root, the namespace too
  // below that, and the database as well at the lowest level.
  Result<key::Key> definition(std::string_view name) const {
    switch (of) {
      case Of::Root: return key::root::ac::encode(name);
      case Of::Ns: return key::namespace_::ac::encode(ns, name);
      case Of::Db: break;
    }
    return key::database::ac::encode(ns, db, name);
  }
  // Must pick the same level as the definition key, or a removal would clear the grants of a
  // like-named method elsewhere.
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
  // The kind that tells "no such method" at this level from other failures of `read`, so it has to
  // match the lookup used there.
  err::Kind missing() const {
    switch (of) {
      case Of::Root: return err::Kind::AccessRootNotFound;
      case Of::Ns: return err::Kind::AccessNsNotFound;
      case Of::Db: break;
    }
    return err::Kind::AccessDbNotFound;
  }
  // The name is rendered as an identifier for the message; the keys use it as given.
  Error exists(std::string_view name) const {
    const std::string n = sql::escape::ident_text(name);
    switch (of) {
      case Of::Root: return err::AccessRootAlreadyExists(n);
      case Of::Ns: return err::AccessNsAlreadyExists(n, ns);
      case Of::Db: break;
    }
    return err::AccessDbAlreadyExists(n, ns, db);
  }
  // The grants go with the method.
  Result<void> erase(kvs::Transaction& tx, std::string_view name) const {
    // A failure here returns before the grants are touched.
    TRY(tx.del(definition(name)));
    return tx.delp(key_space(name));
  }
};

}  // namespace

Result<sql::Value> define_access(const sql::DefineAccessStatement& s, const ctx::ContextPtr& ctx,
                               const ctx::Options& opt) {
  return define_at_level<Place>(s, ctx, opt);
}

Result<sql::Value> remove_access(const sql::RemoveAccessStatement& s, const ctx::ContextPtr& ctx,
                               const ctx::Options& opt) {
  return remove_at_level<Place>(s, ctx, opt);
}

}  // namespace engine::dbs::schema
