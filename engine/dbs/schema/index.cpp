#include "engine/dbs/schema/index.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ctx/index_builder.h"
#include "engine/dbs/schema/frame.h"
#include "engine/idx/given_kinds.h"
#include "engine/idx/index.h"
#include "engine/idx/hnsw/index.h"
#include "engine/idx/mtree/tree.h"
#include "engine/idx/trees/store/index_stores.h"
#include "engine/key/catalogue.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/escape.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/remove.h"

namespace engine::dbs::schema {

namespace {

using K = sql::ResourceKind;

Result<void> renew_indexes_marker(kvs::Transaction& tx, const Scope& sc, const std::string& tb) {
  return renew_marker(tx, sc, tb, &sql::DefineTableStatement::cache_indexes_ts);
}

// On a SCHEMAFULL table each path's leading field must be defined.
Result<void> check_fields(kvs::Transaction& tx, const Scope& sc, const sql::DefineIndexStatement& s) {
  auto tb = tx.get_tb(sc.ns, sc.db, s.what);
  if (!tb) {
    if (tb.error().is(err::Kind::TbNotFound)) return {};
    return fail(std::move(tb.error()));
  }
  if (!(*tb)->full) return {};
  for (const sql::Idiom& col : s.cols.v) {
    if (col.parts.empty()) continue;
    const auto* f = std::get_if<sql::Part::Field>(&col.parts.front().v);
    if (f == nullptr) continue;
    TRY(tx.get_tb_field(sc.ns, sc.db, s.what, f->name));
  }
  return {};
}

// The full-text totals lie outside the prefix; left behind they would make
// an index defined again under the name start from the old counts.
Result<void> drop_entries(kvs::Transaction& tx, const Scope& sc, const std::string& tb, const std::string& ix) {
  // The entries a writer of the table commits meanwhile lie outside this
  // snapshot: this commit fails instead of leaving them behind.
  TRY(tx.reading_whole(sc.ns, sc.db, tb));
  TRY(tx.delp(key::index::index_prefix(sc.ns, sc.db, tb, ix)));
  return tx.del(key::index::bs(sc.ns, sc.db, tb, ix));
}

Result<void> remove_block(const sql::RemoveIndexStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  TRY(check_edit(opt, K{K::Index{}}, in_database()));
  auto tx = TRY(ctx->tx());
  auto sc = TRY(scope(opt));
  TRY(tx->get_tb_index(sc.ns, sc.db, s.what, s.name));
  // The build pauses first: nothing of it commits after its caches go.
  if (const auto& builder = ctx->index_builder()) builder->cancel(tx.get(), sc.ns, sc.db, s.what, s.name);
  if (auto stores = ctx->index_stores()) TRY(idx::trees::index_removed(*stores, *tx, sc.ns, sc.db, s.what, s.name));
  TRY(tx->del(key::table::ix::encode(sc.ns, sc.db, s.what, s.name)));
  TRY(drop_entries(*tx, sc, s.what, s.name));
  TRY(renew_indexes_marker(*tx, sc, s.what));
  clear_catalogue_cache(*tx);
  return {};
}

// Each stored record's entries, made from the record as it is stored, in
// the statement's transaction: no field's clause, event, view, live query
// or change feed runs, and nothing but the index is written.
Result<void> index_records(const sql::DefineIndexStatement& def, const ctx::ContextPtr& ctx,
                           const ctx::Options& opt, const Scope& sc) {
  return each_stored_record(ctx, sc, def.what, [&](const sql::Thing& rid, sql::Value value) -> Result<void> {
    const sql::path_ops::Doc record{std::move(value), rid, nullptr};
    idx::IndexOperation op{ctx, opt, def, std::nullopt, TRY(idx::column_values(ctx, opt, def, record)), rid};
    return op.compute();
  });
}

}  // namespace

Result<sql::Value> define_index(const sql::DefineIndexStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt) {
  TRY(check_edit(opt, K{K::Index{}}, in_database()));
  auto tx = TRY(ctx->tx());
  auto sc = TRY(scope(opt));
  auto found = TRY(prior(tx->get_tb_index(sc.ns, sc.db, s.what, s.name), err::Kind::IxNotFound, s.if_not_exists,
                         s.overwrite, [&] { return err::IxAlreadyExists(s.name); }));
  if (found.end) return sql::Value();
  TRY(check_fields(*tx, sc, s));
  if (const auto* m = std::get_if<sql::Index::MTree>(&s.index.v)) TRY(idx::mtree::check_capacity(m->v.capacity));
  TRY(tx->ensure_ns(sc.ns, opt.strict));
  TRY(tx->ensure_db(sc.ns, sc.db, opt.strict));
  TRY(tx->ensure_tb(sc.ns, sc.db, s.what, opt.strict));
  // Entries only the replaced definition produced would otherwise linger.
  // So would the replaced index's cached tree nodes, whose generations the
  // new index's trees start over from.
  sql::DefineIndexStatement def = s;
  def.if_not_exists = false;
  def.overwrite = false;
  if (found.replaced) {
    // Held writes of the replaced index go first, or they would offer
    // caches for what is removed.
    TRY(tx->flush_deferred());
    if (const auto& builder = ctx->index_builder()) {
      // The running build of an equal definition goes on, and refuses this one.
      using P = ctx::BuildingStatus::Phase;
      auto st = s.concurrently ? builder->status(sc.ns, sc.db, def, tx.get()) : std::nullopt;
      if (st && st->phase != P::Built && st->phase != P::Error)
        return fail(err::IndexAlreadyBuilding(sql::escape::ident_text(s.name)));
      builder->cancel(tx.get(), sc.ns, sc.db, s.what, s.name);
    }
    if (auto stores = ctx->index_stores()) TRY(idx::trees::remove_index(*stores, *tx, sc.ns, sc.db, *found.replaced));
    TRY(drop_entries(*tx, sc, s.what, s.name));
  }
  TRY(tx->set(key::table::ix::encode(sc.ns, sc.db, s.what, s.name), def));
  TRY(idx::begin_entries(*tx, sc.ns, sc.db, def));
  TRY(renew_indexes_marker(*tx, sc, s.what));
  clear_catalogue_cache(*tx);
  if (s.concurrently) {
    const auto& builder = ctx->index_builder();
    if (!builder) return fail(err::unreachable("No Index Builder"));
    // Gone only once the build is complete: queries leave the index alone
    // until then, and a start-up finding it builds the index again.
    TRY(tx->set(key::index::ib(sc.ns, sc.db, s.what, s.name), kvs::Val{}));
    TRY(builder->build(ctx, opt, def));
    return sql::Value();
  }
  // An HNSW graph saved whole after every record would make the build
  // quadratic: it is written once, after the last record.
  std::optional<idx::hnsw::HnswIndex::BuildScope> scope;
  if (const auto* h = std::get_if<sql::Index::Hnsw>(&s.index.v)) {
    if (const auto& stores = ctx->index_stores())
      scope.emplace(TRY(idx::trees::begin_hnsw_build(*stores, *ctx, opt, def, h->v)));
  }
  TRY(index_records(def, ctx, opt, sc));
  if (scope) TRY(scope->finish(*tx));
  return sql::Value();
}

Result<sql::Value> remove_index(const sql::RemoveIndexStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt) {
  return removed(remove_block(s, ctx, opt), err::Kind::IxNotFound, s.if_exists);
}

Result<sql::Value> rebuild(const sql::RebuildStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  const sql::RebuildIndexStatement& r = std::get<sql::RebuildStatement::Index>(s.v).v;
  auto block = [&]() -> Result<void> {
    TRY(check_edit(opt, K{K::Index{}}, in_database()));
    auto tx = TRY(ctx->tx());
    auto sc = TRY(scope(opt));
    auto ix = TRY(tx->get_tb_index(sc.ns, sc.db, r.what, r.name));
    sql::DefineIndexStatement def = *ix;
    TRY(remove_index(sql::RemoveIndexStatement{r.name, r.what, false}, ctx, opt));
    TRY(define_index(def, ctx, opt));
    return {};
  };
  return removed(block(), err::Kind::IxNotFound, r.if_exists);
}

}  // namespace engine::dbs::schema
