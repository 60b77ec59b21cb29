/*
 * Turns the start point into a versionstamp, then scans the database's change keys from there and
 * groups the entries into one ChangeSet per stamp. A start given as a timestamp is looked up among
 * the recorded stamps first. A failed lookup, scan or decode fails the whole read.
 */
#include "engine/kvs/cf/reader.h"

#include <algorithm>

#include "engine/key/change.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::kvs::cf {

namespace {

Error no_stamp() { return err::Internal(std::string("no versionstamp associated to this timestamp exists yet")); }

Result<Versionstamp> start(Transaction& tx, std::string_view ns, std::string_view db, const sql::ShowSince& since) {
  if (const auto* n = std::get_if<sql::ShowSince::Versionstamp>(&since.v)) {
    Versionstamp vs{};
    // Big-endian, so that stamps compared as bytes sort by number: 258 puts 1 in vs[6] and 2 in
    // vs[7].
    for (int i = 0; i < 8; ++i) vs[i] = static_cast<std::uint8_t>(n->v >> (8 * (7 - i)));
    return vs;
  }
  const auto& at = std::get<sql::ShowSince::Timestamp>(since.v).v;
  // No stamp can have been recorded before the epoch.
  const std::int64_t secs = at.unix_secs();
  if (secs < 0) return fail(no_stamp());
  auto guard = TRY(tx.lock());
  auto found = TRY(guard->scan_timestamps(ns, db, static_cast<std::uint64_t>(secs)));
  if (!found) return fail(no_stamp());
  return *found;
}

}  // namespace

Result<std::vector<ChangeSet>> read(Transaction& tx, std::string_view ns, std::string_view db,
                                    std::optional<std::string_view> tb, const sql::ShowSince& since,
                                    std::optional<std::uint32_t> limit) {
  const Versionstamp from = TRY(start(tx, ns, db, since));
  auto begin = TRY(key::change::prefix_from(ns, db, from));
  auto end = TRY(key::change::suffix(ns, db));
  // A limit of 5000 becomes 1000, and a limit of 0 stays 0.
  const std::uint32_t most = limit ? std::min<std::uint32_t>(*limit, 1000) : 100;
  auto pairs = TRY(tx.scan(Range{std::move(begin), std::move(end)}, most));

  std::vector<ChangeSet> out;
  std::optional<ChangeSet> open;
  for (const auto& [k, v] : pairs) {
    auto cf = TRY(key::decode_cf(k));
    if (tb && cf.tb != *tb) continue;
    auto m = TRY(rev::TableMutations::from_bytes(v));
    // Keys come in stamp order, so a new stamp means the open set is complete.
    if (open && open->vs != cf.vs) {
      out.push_back(std::move(*open));
      open.reset();
    }
    if (!open) open = ChangeSet{cf.vs, {}};
    open->tables.push_back(std::move(m));
  }
  // No later stamp follows to close the last set.
  if (open && !open->tables.empty()) out.push_back(std::move(*open));
  return out;
}

}  // namespace engine::kvs::cf
