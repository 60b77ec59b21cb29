#include <utility>

#include "engine/dbs/schema/frame.h"
#include "engine/dbs/schema/kinds.h"
#include "engine/key/catalogue.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/define.h"

namespace engine::dbs::schema {

namespace {
using K = sql::ResourceKind;
// The only kind of configuration, so a database holds at most one.
constexpr std::string_view kGraphql = "graphql";
}  // namespace

Result<sql::Value> define_config(const sql::DefineConfigStatement& s, const ctx::ContextPtr& ctx,
                                 const ctx::Options& opt) {
  TRY(check_edit(opt, K{K::Config{}}, in_database()));
  auto tx = TRY(ctx->tx());
  auto sc = TRY(scope(opt));
  auto found = TRY(prior(tx->get_db_config(sc.ns, sc.db, kGraphql), err::Kind::CgNotFound, s.if_not_exists,
                         s.overwrite, [&] { return err::CgAlreadyExists(std::string(kGraphql)); }));
  if (found.end) return sql::Value();
  TRY(tx->ensure_ns(sc.ns, opt.strict));
  TRY(tx->ensure_db(sc.ns, sc.db, opt.strict));
  // Unlike the other kinds, the clause flags are kept: rendered back, the
  // definition shows them again.
  TRY(tx->replace(key::database::cg::encode(sc.ns, sc.db, kGraphql), s));
  clear_catalogue_cache(*tx);
  return sql::Value();
}

}  // namespace engine::dbs::schema
