/*
 * Stores and deletes model definitions under the selected database. Name and version together form
 * the key, so two versions of one model are separate entries. Both functions check permission,
 * look up the definition, write through the context's transaction and then clear its catalogue
 * cache; an error ends them before the later steps.
 */
#include <utility>

#include "engine/dbs/schema/frame.h"
#include "engine/dbs/schema/kinds.h"
#include "engine/key/catalogue.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/escape.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/remove.h"

namespace engine::dbs::schema {

namespace {
using K = sql::ResourceKind;
}  // namespace

Result<sql::Value> define_model(const sql::DefineModelStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt) {
  TRY(check_edit(opt, K{K::Model{}}, in_database()));
  auto tx = TRY(ctx->tx());
  auto sc = TRY(scope(opt));
  // The error names the model alone, not its version.
  auto found = TRY(prior(tx->get_db_model(sc.ns, sc.db, s.name, s.version), err::Kind::MlNotFound, s.if_not_exists,
                         s.overwrite, [&] { return err::MlAlreadyExists(sql::escape::ident_text(s.name)); }));
  if (found.end) return sql::Value();
  // When strict, a missing namespace or database fails here; otherwise it is stored first, so the
  // model never lacks its parents.
  TRY(tx->ensure_ns(sc.ns, opt.strict));
  TRY(tx->ensure_db(sc.ns, sc.db, opt.strict));
  sql::DefineModelStatement def = s;
  def.if_not_exists = false;
  def.overwrite = false;
  TRY(tx->set(key::database::ml::encode(sc.ns, sc.db, s.name, s.version), def));
  clear_catalogue_cache(*tx);
  return sql::Value();
}

Result<sql::Value> remove_model(const sql::RemoveModelStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt) {
  auto block = [&]() -> Result<void> {
    TRY(check_edit(opt, K{K::Model{}}, in_database()));
    auto tx = TRY(ctx->tx());
    auto sc = TRY(scope(opt));
    // Read for its error alone: a missing model stops the block before the delete, and removed()
    // turns that error into NONE under IF EXISTS.
    TRY(tx->get_db_model(sc.ns, sc.db, s.name, s.version));
    TRY(tx->del(key::database::ml::encode(sc.ns, sc.db, s.name, s.version)));
    clear_catalogue_cache(*tx);
    return {};
  };
  return removed(block(), err::Kind::MlNotFound, s.if_exists);
}

}  // namespace engine::dbs::schema
