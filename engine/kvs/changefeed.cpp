// The transactor's side of change feeds: choosing what one record change
// records, and stamping a second with the stamp of the next change.
#include "engine/key/change.h"
#include "engine/kvs/tr.h"
#include "engine/rev/changefeed.h"
#include "engine/sql/value.h"
#include "engine/sql/value_ops.h"

namespace engine::kvs {

void Transactor::record_change(std::string ns, std::string db, std::string tb, const sql::Thing& id,
                               sql::Value previous, sql::Value current, bool store_diff) {
  using M = rev::TableMutation;
  M m;
  if (current.is_none() || current.is_null()) {
    if (store_diff) m.v = M::DeletedWithOriginal{id, std::move(previous)};
    else m.v = M::Deleted{id};
  } else if (store_diff && !previous.is_none()) {
    // The patch turns the new value back into the previous one.
    auto ops = sql::value_ops::diff(current, previous);
    m.v = M::UpdatedWithDiff{id, std::move(current), std::move(ops)};
  } else {
    m.v = M::Updated{id, std::move(current)};
  }
  record_mutation(std::move(ns), std::move(db), std::move(tb), std::move(m));
}

Result<Versionstamp> Transactor::record_timestamp(std::uint64_t ts, std::string_view ns, std::string_view db) {
  auto counter = key::database::vs::encode(ns, db);
  if (!counter) return fail(std::move(counter.error()));
  auto got = backend_->get(std::move(*counter), std::nullopt);
  if (!got) return fail(std::move(got.error()));
  auto stamp = stamp_after(*got);
  if (!stamp) return stamp;
  const Versionstamp vs = *stamp;

  // Entries only ever move forward: a second already taken (two runs in one
  // second, or a clock that went back) gives one past the latest.
  auto from = key::database::ts::encode(ns, db, ts);
  if (!from) return fail(std::move(from.error()));
  auto to = key::database::ts::suffix(ns, db);
  if (!to) return fail(std::move(to.error()));
  auto later = backend_->scanr(Range{std::move(*from), std::move(*to)}, 1, std::nullopt);
  if (!later) return fail(std::move(later.error()));
  std::uint64_t at = ts;
  if (!later->empty()) {
    auto k = key::decode_ts(later->front().first);
    if (!k) return fail(std::move(k.error()));
    if (k->ts >= ts) at = k->ts + 1;
  }
  auto entry = key::database::ts::encode(ns, db, at);
  if (!entry) return fail(std::move(entry.error()));
  auto put = backend_->replace(std::move(*entry), ValIn(Val(vs.begin(), vs.end())));
  if (!put) return fail(std::move(put.error()));
  return vs;
}

}  // namespace engine::kvs
