/*
 * Stores and deletes function definitions in the catalogue of the selected database. Both
 * statements check the permission before they read, and clear the catalogue cache after their
 * write.
 */
#include <utility>

#include "engine/dbs/schema/frame.h"
#include "engine/dbs/schema/kinds.h"
#include "engine/key/catalogue.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/escape.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/remove.h"
#include "engine/sql/statement/statement.h"

namespace engine::dbs::schema {

namespace {
using K = sql::ResourceKind;
}  // namespace

Result<sql::Value> define_function(const sql::DefineFunctionStatement& s, const ctx::ContextPtr& ctx,
                                   const ctx::Options& opt) {
  TRY(check_edit(opt, K{K::Function{}}, in_database()));
  auto tx = TRY(ctx->tx());
  auto sc = TRY(scope(opt));
  // Tested before the parents are ensured, so a DEFINE that ends or fails here has written
  // nothing.
  auto found = TRY(prior(tx->get_db_function(sc.ns, sc.db, s.name), err::Kind::FcNotFound, s.if_not_exists,
                         s.overwrite, [&] { return err::FcAlreadyExists(sql::escape::ident_text(s.name)); }));
  if (found.end) return sql::Value();
  TRY(tx->ensure_ns(sc.ns, opt.strict));
  TRY(tx->ensure_db(sc.ns, sc.db, opt.strict));
  // The flags steer this one statement, so they are cleared in a copy and the stored definition
  // carries neither.
  sql::DefineFunctionStatement def = s;
  def.if_not_exists = false;
  def.overwrite = false;
  TRY(tx->set(key::database::fc::encode(sc.ns, sc.db, s.name), def));
  clear_catalogue_cache(*tx);
  return sql::Value();
}

Result<sql::Value> remove_function(const sql::RemoveFunctionStatement& s, const ctx::ContextPtr& ctx,
                                   const ctx::Options& opt) {
  // Inside the lambda TRY returns from the block only, so its errors still pass through removed.
  auto block = [&]() -> Result<void> {
    TRY(check_edit(opt, K{K::Function{}}, in_database()));
    auto tx = TRY(ctx->tx());
    auto sc = TRY(scope(opt));
    // Read only for its error: a missing name must give FcNotFound here, before the delete.
    TRY(tx->get_db_function(sc.ns, sc.db, s.name));
    TRY(tx->del(key::database::fc::encode(sc.ns, sc.db, s.name)));
    clear_catalogue_cache(*tx);
    return {};
  };
  return removed(block(), err::Kind::FcNotFound, s.if_exists);
}

}  // namespace engine::dbs::schema
