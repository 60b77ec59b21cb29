/*
 * Writes and deletes the definitions of namespaces and databases, and hands out their numeric ids.
 * A define looks up the old definition through prior(), settles the id with id_for() and stores a
 * copy of the statement. A remove tells the index builder and index stores first, then deletes the
 * definition and the prefix beneath it. All of it happens in the context's transaction, whose
 * catalogue cache is cleared last so that later reads in it see the change.
 */
#include "engine/dbs/schema/namespace.h"

#include <optional>
#include <string>

#include "engine/ctx/index_builder.h"
#include "engine/dbs/schema/frame.h"
#include "engine/idx/trees/store/index_stores.h"
#include "engine/key/catalogue.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/escape.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/remove.h"

namespace engine::dbs::schema {

namespace {

using K = sql::ResourceKind;

sql::Base root() { return sql::Base{sql::Base::Root{}}; }
sql::Base in_namespace() { return sql::Base{sql::Base::Ns{}}; }

// The id a definition is stored with. A replaced definition keeps its own,
// so that whatever is numbered under it stays reachable; a statement that
// arrives with an id stores none; a new definition gets the next id when
// its parents are numbered.
template <class Def, class Next>
Result<std::optional<std::uint32_t>> id_for(kvs::Transaction& tx, const Def& s, const std::shared_ptr<const Def>& replaced,
                                            bool parents_numbered, Next&& next) {
  // An empty id is kept as well: a definition stored without one stays unnumbered after OVERWRITE.
  if (replaced) return replaced->id;
  // Returning before allocate() leaves the generator unmoved, so a namespace given with id 7 uses
  // up no number.
  if (s.id || !parents_numbered) return std::optional<std::uint32_t>();
  return TRY(allocate(tx, std::forward<Next>(next)));
}

// The key comes in as an unopened Result, so a failed encoding is not caught here but handed on to
// the transaction call.
Result<void> delete_key(kvs::Transaction& tx, Result<key::Key> key, bool expunge) {
  return expunge ? tx.erase(std::move(key)) : tx.del(std::move(key));
}
Result<void> delete_prefix(kvs::Transaction& tx, Result<key::Key> prefix, bool expunge) {
  return expunge ? tx.erasep(std::move(prefix)) : tx.delp(std::move(prefix));
}

}  // namespace

Result<sql::Value> define_namespace(const sql::DefineNamespaceStatement& s, const ctx::ContextPtr& ctx,
                                    const ctx::Options& opt) {
  TRY(check_edit(opt, K{K::Namespace{}}, root()));
  auto tx = TRY(ctx->tx());
  auto found = TRY(prior(tx->get_ns(s.name), err::Kind::NsNotFound, s.if_not_exists, s.overwrite,
                         [&] { return err::NsAlreadyExists(sql::escape::ident_text(s.name)); }));
  if (found.end) return sql::Value();
  sql::DefineNamespaceStatement def = s;
  def.if_not_exists = false;
  def.overwrite = false;
  // A namespace has no parent to be numbered, hence the constant true. A failed allocation returns
  // before the write below, so no definition is stored without its number by accident.
  def.id = TRY(id_for(*tx, s, found.replaced, true, [](kvs::Transactor& t) { return t.next_namespace_id(); }));
  TRY(tx->set(key::root::ns::encode(s.name), def));
  clear_catalogue_cache(*tx);
  return sql::Value();
}

Result<sql::Value> define_database(const sql::DefineDatabaseStatement& s, const ctx::ContextPtr& ctx,
                                   const ctx::Options& opt) {
  TRY(check_edit(opt, K{K::Database{}}, in_namespace()));
  auto tx = TRY(ctx->tx());
  // Must come before the dereference below, which needs a selected namespace. It follows the
  // permission check, so a refused session gets the permission error first.
  TRY(opt.selected_ns());
  const std::string& ns = *opt.ns;
  auto found = TRY(prior(tx->get_db(ns, s.name), err::Kind::DbNotFound, s.if_not_exists, s.overwrite,
                         [&] { return err::DbAlreadyExists(sql::escape::ident_text(s.name)); }));
  if (found.end) return sql::Value();
  // Outside strict mode a missing namespace is created here, but without an id.
  auto parent = TRY(tx->ensure_ns(ns, opt.strict));
  sql::DefineDatabaseStatement def = s;
  def.if_not_exists = false;
  def.overwrite = false;
  const std::optional<std::uint32_t> ns_id = parent->id;
  // The lambda dereferences ns_id, which is sound because id_for() allocates only when told that
  // the parent is numbered. Under a namespace numbered 5 the first two databases get 0 and 1 from
  // the generator kept for 5; under an unnumbered namespace a new database has no id.
  def.id = TRY(id_for(*tx, s, found.replaced, ns_id.has_value(),
                      [&](kvs::Transactor& t) { return t.next_database_id(*ns_id); }));
  TRY(tx->set(key::namespace_::db::encode(ns, s.name), def));
  clear_catalogue_cache(*tx);
  return sql::Value();
}

Result<sql::Value> remove_namespace(const sql::RemoveNamespaceStatement& s, const ctx::ContextPtr& ctx,
                                    const ctx::Options& opt) {
  // Gathers every failure into one Result, so that removed() can forgive NsNotFound under IF
  // EXISTS while other errors, such as a refused permission, still reach the caller.
  auto block = [&]() -> Result<void> {
    TRY(check_edit(opt, K{K::Namespace{}}, root()));
    auto tx = TRY(ctx->tx());
    auto def = TRY(tx->get_ns(s.name));
    if (const auto& builder = ctx->index_builder()) builder->cancel(tx.get(), def->name, "", "", "");
    // An error here ends the removal before any key is deleted.
    if (auto stores = ctx->index_stores()) TRY(idx::trees::namespace_removed(*stores, *tx, def->name));
    TRY(delete_key(*tx, key::root::ns::encode(def->name), s.expunge));
    // The definition lies outside this prefix, so both deletes are needed. Removing test leaves
    // test2 alone. The id generators are keyed by number elsewhere and survive, so a namespace
    // defined again gets a new id.
    TRY(delete_prefix(*tx, key::namespace_prefix(def->name), s.expunge));
    clear_catalogue_cache(*tx);
    return {};
  };
  return removed(block(), err::Kind::NsNotFound, s.if_exists);
}

Result<sql::Value> remove_database(const sql::RemoveDatabaseStatement& s, const ctx::ContextPtr& ctx,
                                   const ctx::Options& opt) {
  auto block = [&]() -> Result<void> {
    TRY(check_edit(opt, K{K::Database{}}, in_namespace()));
    auto tx = TRY(ctx->tx());
    TRY(opt.selected_ns());
    const std::string& ns = *opt.ns;
    auto def = TRY(tx->get_db(ns, s.name));
    if (const auto& builder = ctx->index_builder()) builder->cancel(tx.get(), ns, def->name, "", "");
    if (auto stores = ctx->index_stores()) TRY(idx::trees::database_removed(*stores, *tx, ns, def->name));
    // This key sits in the namespace's range but not under the database's own prefix, so the
    // prefix delete below would miss it.
    TRY(delete_key(*tx, key::namespace_::db::encode(ns, def->name), s.expunge));
    TRY(delete_prefix(*tx, key::database_prefix(ns, def->name), s.expunge));
    clear_catalogue_cache(*tx);
    return {};
  };
  return removed(block(), err::Kind::DbNotFound, s.if_exists);
}

}  // namespace engine::dbs::schema
