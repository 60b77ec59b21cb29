/*
 * Carries out the steps the schema statements share: the permission check, the selected names, and
 * a walk over a table's records. A failing step comes back as an error Result that TRY hands on,
 * so a later step runs only after the earlier ones have passed. The walk reads batch by batch
 * through the statement's own transaction and gives its callback decoded records.
 */
#include "engine/dbs/schema/frame.h"

#include <algorithm>
#include <optional>

#include "engine/cnf/settings.h"
#include "engine/eval/stored.h"
#include "engine/key/thing.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/statement/define.h"

namespace engine::dbs::schema {

Result<void> check_edit(const ctx::Options& opt, sql::ResourceKind kind, const sql::Base& base) {
  return opt.is_allowed(sql::Action::Edit, std::move(kind), base);
}

Result<sql::Value> removed(Result<void> block, err::Kind missing, bool if_exists) {
  if (!block && !(if_exists && block.error().is(missing))) return fail(std::move(block.error()));
  return sql::Value();
}

Result<Scope> scope(const ctx::Options& opt) {
  // Both names are dereferenced next, so a missing selection has to fail here.
  TRY(opt.selection());
  return Scope{*opt.ns, *opt.db};
}

sql::Base in_database() { return sql::Base{sql::Base::Db{}}; }

Result<void> each_stored_record(const ctx::ContextPtr& ctx, const Scope& sc, std::string_view tb,
                                const std::function<Result<void>(const sql::Thing&, sql::Value)>& each) {
  auto tx = TRY(ctx->tx());
  // What it builds is as whole as the records it read: a record written
  // since the snapshot, or one created, fails its commit.
  TRY(tx->reading_whole(sc.ns, sc.db, tb));
  // A setting of 0 counts as 1, so a batch asks for at least one key.
  const std::uint32_t size = std::max<std::uint32_t>(cnf::INDEXING_BATCH_SIZE.get(), 1);
  std::optional<kvs::Range> pending =
      kvs::Range{TRY(key::thing::prefix(sc.ns, sc.db, tb)), TRY(key::thing::suffix(sc.ns, sc.db, tb))};
  while (pending) {
    // Tested once per batch, not per record: with a size of 100, up to 100 callbacks run between
    // two tests.
    if (const ctx::Done d = ctx->done(); d != ctx::Done::None) return fail(ctx::stop_error(d));
    kvs::Batch batch = TRY(tx->batch(std::move(*pending), size, true));
    for (const auto& [k, v] : batch.values) {
      key::thing::Thing t = TRY(key::thing::decode(k));
      TRY(each(sql::Thing{std::string(t.tb), std::move(t.id)}, TRY(eval::value_from_stored(v))));
    }
    // The range was moved out above, so it must be replaced before the loop tests it; no next
    // range ends the walk.
    pending = std::move(batch.next);
  }
  return {};
}

Result<ActorLevel> actor_level(const sql::Base& base, const ctx::Options& opt) {
  using Of = ActorLevel::Of;
  if (std::holds_alternative<sql::Base::Root>(base.v)) return ActorLevel{Of::Root, {}, {}};
  if (std::holds_alternative<sql::Base::Sc>(base.v)) return fail(err::InvalidAuth());
  TRY(opt.selected_ns());
  if (std::holds_alternative<sql::Base::Ns>(base.v)) return ActorLevel{Of::Ns, *opt.ns, {}};
  TRY(opt.selected_db());
  return ActorLevel{Of::Db, *opt.ns, *opt.db};
}

Result<void> renew_marker(kvs::Transaction& tx, const Scope& sc, std::string_view tb, Marker marker) {
  return kvs::renew_table_marker(tx, sc.ns, sc.db, tb, marker);
}

}  // namespace engine::dbs::schema
