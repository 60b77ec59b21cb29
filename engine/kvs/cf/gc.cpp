/*
 * Walks namespaces, then their databases, within the caller's transaction. Each database's longest
 * retention gives a cutoff second, which scan_timestamps maps to a stamp, and change entries below
 * it are deleted. The first error ends the walk.
 */
#include "engine/kvs/cf/gc.h"

#include <algorithm>

#include "engine/key/change.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/define.h"

namespace engine::kvs::cf {

namespace {

// Whole seconds; a change feed kept for less than a second keeps nothing.
std::uint64_t seconds(const std::optional<sql::ChangeFeed>& c) { return c ? c->expiry.secs() : 0; }

}  // namespace

Result<void> collect_all(Transaction& tx, std::uint64_t ts) {
  auto nss = TRY(tx.all_ns());
  for (const auto& ns : *nss) TRY(collect_namespace(tx, ts, ns.name));
  return {};
}

Result<void> collect_namespace(Transaction& tx, std::uint64_t ts, std::string_view ns) {
  auto dbs = TRY(tx.all_db(ns));
  for (const auto& db : *dbs) {
    auto tbs = TRY(tx.all_tb(ns, db.name));
    std::uint64_t tables = 0;
    for (const auto& tb : *tbs) tables = std::max(tables, seconds(tb.changefeed));
    const std::uint64_t retention = std::max(seconds(db.changefeed), tables);
    // Both are unsigned: at ts 100 with a retention of 3600 the subtraction below would wrap to a
    // huge second and match far too recent a stamp.
    if (ts < retention) continue;
    std::optional<Versionstamp> watermark;
    {
      auto guard = TRY(tx.lock());
      watermark = TRY(guard->scan_timestamps(ns, db.name, ts - retention));
    }
    // Without a stamp for the cutoff there is nothing to delete.
    if (watermark) TRY(collect_range(tx, ns, db.name, *watermark));
  }
  return {};
}

Result<void> collect_range(Transaction& tx, std::string_view ns, std::string_view db, const Versionstamp& watermark) {
  auto from = TRY(key::change::prefix_from(ns, db, Versionstamp{}));
  auto to = TRY(key::change::prefix_from(ns, db, watermark));
  return tx.delr(Range{std::move(from), std::move(to)});
}

}  // namespace engine::kvs::cf
