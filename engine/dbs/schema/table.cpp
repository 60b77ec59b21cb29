#include "engine/dbs/schema/table.h"

#include <optional>
#include <string>
#include <utility>

#include "base/uuid/uuid.h"
#include "engine/ctx/index_builder.h"
#include "engine/dbs/schema/frame.h"
#include "engine/doc/flow.h"
#include "engine/doc/view_aggregate.h"
#include "engine/idx/trees/store/index_stores.h"
#include "engine/key/catalogue.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/changefeed.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/remove.h"

namespace engine::dbs::schema {

namespace {

using K = sql::ResourceKind;

sql::Permissions full_permissions() {
  sql::Permission f{sql::Permission::Full{}};
  return sql::Permissions{f, f, f, f};
}

sql::DefineFieldStatement link_field(const std::string& name, const std::string& table,
                                     const std::optional<sql::Kind>& kind) {
  sql::DefineFieldStatement fd;
  fd.name = sql::Idiom({sql::Part{sql::Part::Field{name}}});
  fd.what = table;
  fd.kind = kind ? *kind : sql::Kind{sql::Kind::Record{}};
  fd.permissions = full_permissions();
  return fd;
}

Result<void> record_definition(kvs::Transaction& tx, const Scope& sc, const sql::DefineTableStatement& def) {
  auto guard = TRY(tx.lock());
  guard->record_mutation(sc.ns, sc.db, def.name, rev::TableMutation{rev::TableMutation::TableDefined{def}});
  return {};
}

// The table's lists are cached under markers no earlier definition of it
// had: a statement's are nil, which an earlier one may have held over other
// lists, or over another build of an index.
void renew_markers(sql::DefineTableStatement& def) {
  for (auto marker : {&sql::DefineTableStatement::cache_fields_ts, &sql::DefineTableStatement::cache_events_ts,
                      &sql::DefineTableStatement::cache_tables_ts, &sql::DefineTableStatement::cache_indexes_ts,
                      &sql::DefineTableStatement::cache_lives_ts})
    def.*marker = base::uuid::Uuid::new_v7();
}

// Its list of views changed.
Result<void> renew_views_marker(kvs::Transaction& tx, const Scope& sc, const std::string& tb) {
  return renew_marker(tx, sc, tb, &sql::DefineTableStatement::cache_tables_ts);
}

// Refused before anything is written: a plain view keeps each source
// record under the source's id, so two sources would overwrite each
// other's rows; a grouped extreme is recomputed through its alias when its
// value leaves the group, so it needs one that names a field.
Result<void> check_view(const sql::DefineTableStatement& s) {
  const sql::View& view = *s.view;
  if (!view.group) {
    if (view.what.size() > 1)
      return fail(err::Unimplemented("a view over more than one table without GROUP BY"));
    return {};
  }
  for (const sql::Field& field : view.expr.fields) {
    const auto* single = std::get_if<sql::Field::Single>(&field.v);
    if (!single) continue;
    const auto* f = single->expr.get_if<sql::Function>();
    const auto* call = f ? std::get_if<sql::Function::Normal>(&f->v) : nullptr;
    if (!call || !doc::is_extreme(doc::aggregate_kind(call->name))) continue;
    const bool named = single->alias && !single->alias->parts.empty() &&
                       std::holds_alternative<sql::Part::Field>(single->alias->parts.front().v);
    if (!named)
      return fail(err::InvalidAggregation(call->name, s.name,
                                          "This function needs an alias naming a field in a grouped view"));
  }
  return {};
}

}  // namespace

Result<void> relation_fields(kvs::Transaction& tx, sql::DefineTableStatement& def, const ctx::Options& opt) {
  const auto* rel = std::get_if<sql::TableType::Relation>(&def.kind.v);
  if (rel == nullptr) return {};
  auto sc = TRY(scope(opt));
  TRY(tx.set(key::table::fd::encode(sc.ns, sc.db, def.name, "in"), link_field("in", def.name, rel->v.from)));
  TRY(tx.set(key::table::fd::encode(sc.ns, sc.db, def.name, "out"), link_field("out", def.name, rel->v.to)));
  def.cache_fields_ts = base::uuid::Uuid::new_v7();
  return {};
}

Result<sql::Value> define_table(const sql::DefineTableStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt) {
  TRY(check_edit(opt, K{K::Table{}}, in_database()));
  auto tx = TRY(ctx->tx());
  auto sc = TRY(scope(opt));
  auto found = TRY(prior(tx->get_tb(sc.ns, sc.db, s.name), err::Kind::TbNotFound, s.if_not_exists, s.overwrite,
                         [&] { return err::TbAlreadyExists(s.name); }));
  if (found.end) return sql::Value();
  if (s.view) TRY(check_view(s));
  auto ns = TRY(tx->ensure_ns(sc.ns, opt.strict));
  auto db = TRY(tx->ensure_db(sc.ns, sc.db, opt.strict));
  sql::DefineTableStatement def = s;
  def.if_not_exists = false;
  def.overwrite = false;
  def.id.reset();
  renew_markers(def);
  // A replaced table is numbered afresh, like a new one.
  if (!s.id && ns->id && db->id) {
    const std::uint32_t ns_id = *ns->id, db_id = *db->id;
    def.id = TRY(allocate(*tx, [&](kvs::Transactor& t) { return t.next_table_id(ns_id, db_id); }));
  }
  TRY(relation_fields(*tx, def, opt));
  TRY(tx->set(key::database::tb::encode(sc.ns, sc.db, s.name), def));
  clear_catalogue_cache(*tx);
  if (def.changefeed) TRY(record_definition(*tx, sc, def));
  if (s.view) {
    // Whatever stood in the table gives way to the view's rows. Its index
    // structures go with the stored entries, their cached nodes with them.
    if (const auto& builder = ctx->index_builder()) builder->cancel(tx.get(), sc.ns, sc.db, s.name, "");
    if (auto stores = ctx->index_stores()) TRY(idx::trees::table_removed(*stores, *tx, sc.ns, sc.db, s.name));
    TRY(tx->delp(key::table_prefix(sc.ns, sc.db, s.name)));
    // Every record of each source passes through this one view as it is
    // stored, as if it had just been written; nothing else of the source
    // runs (its fields' clauses, events, indexes, live queries, change
    // feed), and nothing but the view is written.
    ctx::Options fill = opt;
    fill.force = std::make_shared<const std::vector<sql::DefineTableStatement>>(
        std::vector<sql::DefineTableStatement>{def});
    const sql::UpdateStatement written;
    for (const auto& src : s.view->what) {
      TRY(tx->set(key::table::ft::encode(sc.ns, sc.db, src.name, s.name), s));
      TRY(renew_views_marker(*tx, sc, src.name));
      clear_catalogue_cache(*tx);
      TRY(tx->check_ns_db_tb(sc.ns, sc.db, src.name, opt.strict));
      TRY(each_stored_record(ctx, sc, src.name, [&](const sql::Thing& rid, sql::Value value) -> Result<void> {
        doc::Document d(std::make_shared<const sql::Thing>(rid), nullptr, std::nullopt, std::move(value),
                        doc::WorkPlain{}, false);
        return doc::process_table_views(d, ctx, fill, doc::StatementRef(written));
      }));
    }
  }
  clear_catalogue_cache(*tx);
  return sql::Value();
}

Result<sql::Value> alter_table(const sql::AlterTableStatement& s, const ctx::ContextPtr& ctx,
                               const ctx::Options& opt) {
  TRY(check_edit(opt, K{K::Table{}}, in_database()));
  auto tx = TRY(ctx->tx());
  auto sc = TRY(scope(opt));
  auto stored = tx->get_tb(sc.ns, sc.db, s.name);
  if (!stored) {
    if (s.if_exists && stored.error().is(err::Kind::TbNotFound)) return sql::Value();
    return fail(std::move(stored.error()));
  }
  sql::DefineTableStatement def = **stored;
  if (s.drop) def.drop = *s.drop;
  if (s.full) def.full = *s.full;
  if (s.permissions) def.permissions = *s.permissions;
  if (s.changefeed) def.changefeed = *s.changefeed;
  if (s.comment) def.comment = *s.comment;
  if (s.kind) {
    def.kind = *s.kind;
    TRY(relation_fields(*tx, def, opt));
  }
  TRY(tx->set(key::database::tb::encode(sc.ns, sc.db, s.name), def));
  if (s.changefeed && def.changefeed) TRY(record_definition(*tx, sc, def));
  clear_catalogue_cache(*tx);
  return sql::Value();
}

Result<sql::Value> remove_table(const sql::RemoveTableStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt) {
  TRY(check_edit(opt, K{K::Table{}}, in_database()));
  auto tx = TRY(ctx->tx());
  auto sc = TRY(scope(opt));
  auto tb = tx->get_tb(sc.ns, sc.db, s.name);
  // Only the table's own absence is what IF EXISTS forgives; a view or
  // source table missing further on is a fault of the catalogue.
  if (!tb) return removed(fail(std::move(tb.error())), err::Kind::TbNotFound, s.if_exists);
  auto fts = TRY(tx->all_tb_views(sc.ns, sc.db, s.name));
  if (const auto& builder = ctx->index_builder()) builder->cancel(tx.get(), sc.ns, sc.db, s.name, "");
  if (auto stores = ctx->index_stores()) TRY(idx::trees::table_removed(*stores, *tx, sc.ns, sc.db, s.name));
  // A record a writer commits meanwhile lies outside this snapshot's.
  TRY(tx->reading_whole(sc.ns, sc.db, s.name));
  auto def_key = key::database::tb::encode(sc.ns, sc.db, s.name);
  auto prefix = key::table_prefix(sc.ns, sc.db, s.name);
  TRY(s.expunge ? tx->erase(std::move(def_key)) : tx->del(std::move(def_key)));
  TRY(s.expunge ? tx->erasep(std::move(prefix)) : tx->delp(std::move(prefix)));
  for (const auto& v : *fts) {
    auto view = TRY(tx->get_tb(sc.ns, sc.db, v.name));
    sql::DefineTableStatement plain = *view;
    plain.view.reset();
    TRY(tx->set(key::database::tb::encode(sc.ns, sc.db, v.name), plain));
    // An ordinary table now: its other sources must stop feeding it.
    if (!view->view) continue;
    for (const auto& other : view->view->what) {
      if (other.name == s.name) continue;
      TRY(tx->del(key::table::ft::encode(sc.ns, sc.db, other.name, v.name)));
      auto r = renew_views_marker(*tx, sc, other.name);
      if (!r && !r.error().is(err::Kind::TbNotFound)) return fail(std::move(r.error()));
    }
  }
  if ((*tb)->view) {
    for (const auto& src : (*tb)->view->what) {
      TRY(tx->del(key::table::ft::encode(sc.ns, sc.db, src.name, s.name)));
      TRY(renew_views_marker(*tx, sc, src.name));
    }
  }
  clear_catalogue_cache(*tx);
  return sql::Value();
}

}  // namespace engine::dbs::schema
