/*
 * Defines and removes the fields and events of a table. A definition is written under its table's
 * key, then the table's matching cache marker is renewed and the transaction's catalogue cache
 * cleared, in that order. Defining a field can reach further: a collection type also writes
 * definitions for its elements, and `in` or `out` may change the ends of a relation table.
 * Removals run in a local block whose single result is then weighed against IF EXISTS.
 */
#include "engine/dbs/schema/field.h"

#include <optional>
#include <string>
#include <utility>

#include "base/uuid/uuid.h"
#include "engine/dbs/schema/frame.h"
#include "engine/key/catalogue.h"
#include "engine/kvs/boundary.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/escape.h"
#include "engine/sql/fmt.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/remove.h"

namespace engine::dbs::schema {

namespace {

using K = sql::ResourceKind;

bool is_record(const sql::Kind& k) { return std::holds_alternative<sql::Kind::Record>(k.v); }
bool is_any(const sql::Kind& k) { return std::holds_alternative<sql::Kind::Any>(k.v); }

// Compares part by part, so a path matches only at equal length; a prefix is not a match.
bool same_path(const sql::Idiom& a, const sql::Idiom& b) {
  if (a.parts.size() != b.parts.size()) return false;
  for (std::size_t i = 0; i < a.parts.size(); ++i)
    if (!a.parts[i].eq(b.parts[i])) return false;
  return true;
}

// Writes the definitions of the elements a collection type implies, each
// level replacing the type of what stands there and keeping the rest.
Result<void> define_element_fields(kvs::Transaction& tx, const Scope& sc, const sql::DefineFieldStatement& s) {
  if (!s.kind) return {};
  auto element = kvs::kind_filter_map(*s.kind);
  if (!element) return {};
  // A listing that fails would let levels be rewritten from nothing.
  auto fields = TRY(tx.all_tb_fields(sc.ns, sc.db, s.what));
  // The path grows by one All part per level. For a field of type array<array<int>>, the first
  // turn writes array<int> one level down and the second writes int two levels down, then stops as
  // int has no elements. For array<any> the loop does not run at all, so no element definition is
  // written.
  sql::Idiom path = s.name;
  while (!is_any(*element)) {
    // Worked out before `element` is used up, since it decides both whether to go on and what the
    // next level holds.
    auto next = kvs::kind_filter_map(*element);
    path.parts.push_back(sql::Part{sql::Part::All{}});
    const std::string text = sql::to_string(path);
    // Points into `fields`, which stays alive for the whole loop.
    const sql::DefineFieldStatement* found = nullptr;
    for (const auto& f : *fields)
      if (same_path(f.name, path)) {
        found = &f;
        break;
      }
    sql::DefineFieldStatement fd;
    if (found != nullptr) {
      // An element defined earlier keeps its other clauses; only its type and the clause flags are
      // overwritten below.
      fd = *found;
    } else {
      fd.name = path;
      fd.what = s.what;
      // A new level takes over the parent's flexibility but not its permissions, which start out
      // full.
      fd.flex = s.flex;
      sql::Permission full{sql::Permission::Full{}};
      fd.permissions = sql::Permissions{full, full, full, full};
    }
    fd.kind = *element;
    fd.if_not_exists = false;
    fd.overwrite = false;
    TRY(tx.set(key::table::fd::encode(sc.ns, sc.db, s.what, text), fd));
    // Checked after the write, so the innermost type gets its definition too.
    if (!next) break;
    element = std::move(next);
  }
  return {};
}

// `in` and `out` of a relation table carry its ends: a record type there
// becomes the relation's `from` or `to`.
Result<void> relation_end(kvs::Transaction& tx, const Scope& sc, const sql::DefineFieldStatement& s, bool in) {
  auto tb = TRY(tx.get_tb(sc.ns, sc.db, s.what));
  const auto* rel = std::get_if<sql::TableType::Relation>(&tb->kind.v);
  // On a table that is no relation, `in` and `out` are ordinary fields; without a type there is
  // nothing to carry over.
  if (rel == nullptr || !s.kind) return {};
  if (!is_record(*s.kind))
    return fail(err::Thrown(std::string(in ? "in" : "out") + " field on a relation must be a record"));
  const auto& end = in ? rel->v.from : rel->v.to;
  // An end that already has this type needs no write, so the table keeps its marker.
  if (end && end->eq(*s.kind)) return {};
  // The change is made on a copy, leaving the table definition that was read as it is.
  sql::DefineTableStatement next = *tb;
  auto& r = std::get<sql::TableType::Relation>(next.kind.v).v;
  (in ? r.from : r.to) = *s.kind;
  // The table is rewritten here anyway, so its field marker is renewed in the same write.
  next.cache_fields_ts = base::uuid::Uuid::new_v7();
  TRY(tx.set(key::database::tb::encode(sc.ns, sc.db, s.what), next));
  clear_catalogue_cache(tx);
  return {};
}

}  // namespace

Result<sql::Value> define_field(const sql::DefineFieldStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt) {
  TRY(check_edit(opt, K{K::Field{}}, in_database()));
  auto sc = TRY(scope(opt));
  auto tx = TRY(ctx->tx());
  // The rendered path serves as the key's last part, so lookup, write and removal must all render
  // the name the same way.
  const std::string text = sql::to_string(s.name);
  auto found = TRY(prior(tx->get_tb_field(sc.ns, sc.db, s.what, text), err::Kind::FdNotFound, s.if_not_exists,
                         s.overwrite, [&] { return err::FdAlreadyExists(text); }));
  // With nothing to define, this returns before the namespace, database or table could be created.
  if (found.end) return sql::Value();
  TRY(tx->ensure_ns(sc.ns, opt.strict));
  TRY(tx->ensure_db(sc.ns, sc.db, opt.strict));
  TRY(tx->ensure_tb(sc.ns, sc.db, s.what, opt.strict));
  sql::DefineFieldStatement def = s;
  def.if_not_exists = false;
  def.overwrite = false;
  TRY(tx->set(key::table::fd::encode(sc.ns, sc.db, s.what, text), def));
  TRY(renew_marker(*tx, sc, s.what, &sql::DefineTableStatement::cache_fields_ts));
  // The element step below lists the table's fields and the relation step rereads the table, so
  // what was cached before the write must go first.
  clear_catalogue_cache(*tx);
  TRY(define_element_fields(*tx, sc, def));
  // Matches the whole rendered path, so a nested field that merely ends in `in` does not touch the
  // relation.
  if (text == "in") TRY(relation_end(*tx, sc, def, true));
  if (text == "out") TRY(relation_end(*tx, sc, def, false));
  // The element definitions were written after the first clearing, so the cache is dropped once
  // more.
  clear_catalogue_cache(*tx);
  return sql::Value();
}

Result<sql::Value> remove_field(const sql::RemoveFieldStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt) {
  // Gathers every failure into one result, so that only a missing field is subject to IF EXISTS
  // and the rest reach the caller.
  auto block = [&]() -> Result<void> {
    TRY(check_edit(opt, K{K::Field{}}, in_database()));
    auto tx = TRY(ctx->tx());
    const std::string text = sql::to_string(s.name);
    auto sc = TRY(scope(opt));
    // The lookup makes a missing field an error; the deletion that follows is not relied on to
    // report it.
    auto fd = TRY(tx->get_tb_field(sc.ns, sc.db, s.what, text));
    TRY(tx->del(key::table::fd::encode(sc.ns, sc.db, fd->what, text)));
    TRY(renew_marker(*tx, sc, s.what, &sql::DefineTableStatement::cache_fields_ts));
    clear_catalogue_cache(*tx);
    return {};
  };
  return removed(block(), err::Kind::FdNotFound, s.if_exists);
}

Result<sql::Value> define_event(const sql::DefineEventStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt) {
  TRY(check_edit(opt, K{K::Event{}}, in_database()));
  auto tx = TRY(ctx->tx());
  auto sc = TRY(scope(opt));
  auto found = TRY(prior(tx->get_tb_event(sc.ns, sc.db, s.what, s.name), err::Kind::EvNotFound, s.if_not_exists,
                         s.overwrite, [&] { return err::EvAlreadyExists(sql::escape::ident_text(s.name)); }));
  if (found.end) return sql::Value();
  TRY(tx->ensure_ns(sc.ns, opt.strict));
  TRY(tx->ensure_db(sc.ns, sc.db, opt.strict));
  TRY(tx->ensure_tb(sc.ns, sc.db, s.what, opt.strict));
  sql::DefineEventStatement def = s;
  def.if_not_exists = false;
  def.overwrite = false;
  TRY(tx->set(key::table::ev::encode(sc.ns, sc.db, s.what, s.name), def));
  // Events have a marker of their own, so this leaves the one for fields unchanged.
  TRY(renew_marker(*tx, sc, s.what, &sql::DefineTableStatement::cache_events_ts));
  clear_catalogue_cache(*tx);
  return sql::Value();
}

Result<sql::Value> remove_event(const sql::RemoveEventStatement& s, const ctx::ContextPtr& ctx,
                                const ctx::Options& opt) {
  // Same shape as removing a field: look up, delete, renew the marker, clear the cache, stopping
  // at the first failure.
  auto block = [&]() -> Result<void> {
    TRY(check_edit(opt, K{K::Event{}}, in_database()));
    auto tx = TRY(ctx->tx());
    auto sc = TRY(scope(opt));
    auto ev = TRY(tx->get_tb_event(sc.ns, sc.db, s.what, s.name));
    TRY(tx->del(key::table::ev::encode(sc.ns, sc.db, ev->what, ev->name)));
    TRY(renew_marker(*tx, sc, ev->what, &sql::DefineTableStatement::cache_events_ts));
    clear_catalogue_cache(*tx);
    return {};
  };
  return removed(block(), err::Kind::EvNotFound, s.if_exists);
}

}  // namespace engine::dbs::schema
