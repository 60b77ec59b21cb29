/*
 * Stores and deletes parameters of the selected database. Defining one evaluates its expression
 * and stores the resulting value, so later reads do not evaluate it again. Both functions work in
 * the context's transaction and clear its catalogue cache after the write.
 */
#include <utility>

#include "engine/dbs/schema/frame.h"
#include "engine/dbs/schema/kinds.h"
#include "engine/eval/compute.h"
#include "engine/key/catalogue.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/escape.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/remove.h"

namespace engine::dbs::schema {

namespace {
using K = sql::ResourceKind;
}  // namespace

Result<sql::Value> define_param(const sql::DefineParamStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt, const sql::path_ops::Doc* doc) {
  TRY(check_edit(opt, K{K::Parameter{}}, in_database()));
  auto tx = TRY(ctx->tx());
  auto sc = TRY(scope(opt));
  auto found = TRY(prior(tx->get_db_param(sc.ns, sc.db, s.name), err::Kind::PaNotFound, s.if_not_exists,
                         s.overwrite, [&] { return err::PaAlreadyExists(sql::escape::ident_text(s.name)); }));
  if (found.end) return sql::Value();
  TRY(tx->ensure_ns(sc.ns, opt.strict));
  TRY(tx->ensure_db(sc.ns, sc.db, opt.strict));
  // Filled field by field rather than copied, because the value differs from the statement's; the
  // clause flags are simply not carried over.
  sql::DefineParamStatement def;
  def.name = s.name;
  // Runs after the early end above, so IF NOT EXISTS on an existing parameter never evaluates the
  // expression. An evaluation error returns before the parameter is written.
  def.value = TRY(eval::compute_catch_return(s.value, ctx, opt, doc));
  def.comment = s.comment;
  def.permissions = s.permissions;
  TRY(tx->set(key::database::pa::encode(sc.ns, sc.db, s.name), def));
  clear_catalogue_cache(*tx);
  return sql::Value();
}

Result<sql::Value> remove_param(const sql::RemoveParamStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt) {
  auto block = [&]() -> Result<void> {
    TRY(check_edit(opt, K{K::Parameter{}}, in_database()));
    auto tx = TRY(ctx->tx());
    auto sc = TRY(scope(opt));
    // Fails when the parameter is missing, which keeps the delete from being reached.
    auto def = TRY(tx->get_db_param(sc.ns, sc.db, s.name));
    TRY(tx->del(key::database::pa::encode(sc.ns, sc.db, def->name)));
    clear_catalogue_cache(*tx);
    return {};
  };
  return removed(block(), err::Kind::PaNotFound, s.if_exists);
}

}  // namespace engine::dbs::schema
