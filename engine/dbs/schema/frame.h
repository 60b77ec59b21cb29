#pragma once
// The steps every schema statement shares: the permission check, what a
// DEFINE does about a definition already stored, what a REMOVE of a missing
// one gives, the id allocation and the catalogue cache clearing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/err/error.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/auth.h"
#include "engine/sql/value.h"

namespace engine::sql {
struct Base;
struct DefineTableStatement;
}

namespace engine::dbs::schema {

// The check each kind makes before reading anything: Edit on its resource
// kind at its base.
Result<void> check_edit(const ctx::Options& opt, sql::ResourceKind kind, const sql::Base& base);

// What a DEFINE found under its name.
template <class T>
struct Prior {
  // IF NOT EXISTS met a stored definition: the statement ends with NONE.
  bool end = false;
  // The definition OVERWRITE replaces, or null when there was none.
  std::shared_ptr<const T> replaced;
};

// `read` is the kind's catalogue read. Only the kind's own absence error
// (`missing`) lets the statement go on as a new definition; any other read
// error is the statement's. IF NOT EXISTS is tested before OVERWRITE.
template <class T, class Exists>
Result<Prior<T>> prior(Result<std::shared_ptr<const T>> read, err::Kind missing, bool if_not_exists,
                       bool overwrite, Exists&& already_exists) {
  if (read) {
    if (if_not_exists) return Prior<T>{true, nullptr};
    if (overwrite) return Prior<T>{false, std::move(*read)};
    return fail(already_exists());
  }
  if (!read.error().is(missing)) return fail(std::move(read.error()));
  return Prior<T>{};
}

// A REMOVE's result from its inner block: its own absence error (`missing`)
// is NONE under IF EXISTS; every other outcome passes through.
Result<sql::Value> removed(Result<void> block, err::Kind missing, bool if_exists);

// The next id of one generator (`next` is the transactor's), taken while
// holding the transaction's lock so that two allocations never interleave.
template <class Next>
Result<std::uint32_t> allocate(kvs::Transaction& tx, Next&& next) {
  auto guard = TRY(tx.lock());
  return std::forward<Next>(next)(*guard);
}

// The selected namespace and database, for the kinds that live in one.
struct Scope {
  std::string ns;
  std::string db;
};
// NsEmpty / DbEmpty when either is not selected.
Result<Scope> scope(const ctx::Options& opt);
sql::Base in_database();

// Each record the table stores, as it is stored, in the order of its key,
// through the statement's transaction: its id and value to `each`, whose
// first error ends the walk. The stop error (a timeout, a cancellation) of
// a statement stopped meanwhile.
Result<void> each_stored_record(const ctx::ContextPtr& ctx, const Scope& sc, std::string_view tb,
                                const std::function<Result<void>(const sql::Thing&, sql::Value)>& each);

// The level a user or access method is defined at, with the selection it
// needs. Called after the permission check, which refuses a scope base and a
// missing selection first.
struct ActorLevel {
  enum class Of { Root, Ns, Db } of = Of::Root;
  std::string ns;
  std::string db;
};
Result<ActorLevel> actor_level(const sql::Base& base, const ctx::Options& opt);

// After a schema statement's last write: later reads of the transaction
// go to the store again.
inline void clear_catalogue_cache(kvs::Transaction& tx) { tx.cache().clear(); }

// DEFINE and REMOVE of a kind that lives at an actor level (system users,
// access methods). `Place` is an ActorLevel that gives the kind's
// `definition(name)` key, `read(tx, name)`, `missing()` absence kind,
// `exists(name)` error and `erase(tx, name)`.
template <class Place, class Def>
Result<sql::Value> define_at_level(const Def& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  TRY(check_edit(opt, sql::ResourceKind{sql::ResourceKind::Actor{}}, s.base));
  auto tx = TRY(ctx->tx());
  const Place at{TRY(actor_level(s.base, opt))};
  auto found = TRY(prior(at.read(*tx, s.name), at.missing(), s.if_not_exists, s.overwrite, [&] { return at.exists(s.name); }));
  if (found.end) return sql::Value();
  if (at.of != ActorLevel::Of::Root) TRY(tx->ensure_ns(at.ns, opt.strict));
  if (at.of == ActorLevel::Of::Db) TRY(tx->ensure_db(at.ns, at.db, opt.strict));
  Def def = s;
  def.if_not_exists = false;
  def.overwrite = false;
  TRY(tx->set(at.definition(s.name), def));
  clear_catalogue_cache(*tx);
  return sql::Value();
}

template <class Place, class Remove>
Result<sql::Value> remove_at_level(const Remove& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  // Before the level is known, a missing definition can only be the root's.
  err::Kind missing = Place{}.missing();
  auto block = [&]() -> Result<void> {
    TRY(check_edit(opt, sql::ResourceKind{sql::ResourceKind::Actor{}}, s.base));
    auto tx = TRY(ctx->tx());
    const Place at{TRY(actor_level(s.base, opt))};
    missing = at.missing();
    auto def = TRY(at.read(*tx, s.name));
    TRY(at.erase(*tx, def->name));
    clear_catalogue_cache(*tx);
    return {};
  };
  Result<void> r = block();  // before `missing` is read: the block sets it
  return removed(std::move(r), missing, s.if_exists);
}

// Stores a table's definition again with one of its change markers renewed,
// so that the cached list the marker guards is read afresh.
using Marker = kvs::TableMarker;
Result<void> renew_marker(kvs::Transaction& tx, const Scope& sc, std::string_view tb, Marker marker);

}  // namespace engine::dbs::schema
