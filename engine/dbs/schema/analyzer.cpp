/*
 * Stores and deletes a database's analyzer definitions and keeps the cache of loaded mapping files
 * in step with them. Defining loads the mappings before the write; removing deletes first, then
 * prunes the cache against the analyzers that remain. Both clear the transaction's catalogue cache
 * after changing a key, so later reads see the change.
 */
#include "engine/dbs/schema/analyzer.h"

#include <utility>

#include "engine/cnf/settings.h"
#include "engine/dbs/schema/frame.h"
#include "engine/idx/mapper.h"
#include "engine/key/catalogue.h"
#include "engine/kvs/boundary.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/remove.h"

namespace engine::dbs::schema {

namespace {

using K = sql::ResourceKind;

// The cache belongs to the context's index stores; a context without them yields an error instead
// of a null pointer.
Result<ctx::MapperCache*> mappers(const ctx::ContextPtr& ctx) {
  if (!ctx->index_stores()) return fail(err::unreachable("No index stores"));
  return &ctx->index_stores()->mappers;
}

Result<void> remove_block(const sql::RemoveAnalyzerStatement& s, const ctx::ContextPtr& ctx,
                          const ctx::Options& opt) {
  TRY(check_edit(opt, K{K::Analyzer{}}, in_database()));
  auto tx = TRY(ctx->tx());
  auto sc = TRY(scope(opt));
  // Read only for its error: a missing analyzer stops here with the not-found kind that
  // `remove_analyzer` weighs against IF EXISTS.
  TRY(tx->get_db_analyzer(sc.ns, sc.db, s.name));
  TRY(tx->del(key::database::az::encode(sc.ns, sc.db, s.name)));
  // Has to precede the listing below, which could otherwise still name the removed analyzer and
  // keep its mappings cached.
  clear_catalogue_cache(*tx);
  auto left = TRY(tx->all_db_analyzers(sc.ns, sc.db));
  auto* cache = TRY(mappers(ctx));
  kvs::remove_cached_entries(*cache, *left);
  return {};
}

}  // namespace

Result<sql::Value> define_analyzer(const sql::DefineAnalyzerStatement& s, const ctx::ContextPtr& ctx,
                                   const ctx::Options& opt) {
  TRY(check_edit(opt, K{K::Analyzer{}}, in_database()));
  auto tx = TRY(ctx->tx());
  auto sc = TRY(scope(opt));
  auto found = TRY(prior(tx->get_db_analyzer(sc.ns, sc.db, s.name), err::Kind::AzNotFound, s.if_not_exists,
                         s.overwrite, [&] { return err::AzAlreadyExists(s.name); }));
  if (found.end) return sql::Value();
  TRY(tx->ensure_ns(sc.ns, opt.strict));
  TRY(tx->ensure_db(sc.ns, sc.db, opt.strict));
  sql::DefineAnalyzerStatement def = s;
  // The clause flags steer this one statement and are not part of the stored definition.
  def.if_not_exists = false;
  def.overwrite = false;
  if (def.filters) {
    for (const sql::Filter& f : *def.filters) {
      const auto* m = std::get_if<sql::Filter::Mapper>(&f.v);
      if (m == nullptr) continue;
      // Fetched only for a mapper filter, so an analyzer without one can be defined where there
      // are no index stores.
      auto* cache = TRY(mappers(ctx));
      TRY(idx::load_mapper(*cache, m->v, cache->directory()));
    }
  }
  TRY(tx->set(key::database::az::encode(sc.ns, sc.db, s.name), def));
  clear_catalogue_cache(*tx);
  return sql::Value();
}

Result<sql::Value> remove_analyzer(const sql::RemoveAnalyzerStatement& s, const ctx::ContextPtr& ctx,
                                   const ctx::Options& opt) {
  return removed(remove_block(s, ctx, opt), err::Kind::AzNotFound, s.if_exists);
}

}  // namespace engine::dbs::schema
