// The periodic change-feed run: timestamps first, then the clean-up, each in
// an optimistic transaction of its own that conflicts rather than waits.
#include <chrono>
#include <cstdio>

#include "engine/ds/datastore.h"
#include "engine/kvs/cf/gc.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/define.h"

namespace engine::ds {

namespace {

using kvs::abandon;

using kvs::LockType;
using kvs::TransactionType;

// 1.5s, 10ms: the largest unit that fits, trailing zeros dropped.
std::string compact(std::uint64_t nanos) {
  // Units run from largest to smallest, and the loop returns at the first whose size does not
  // exceed the value. Nanoseconds are exempt from that test, so 0 gives "0ns".
  struct Unit {
    std::uint64_t size;
    const char* name;
  };
  static constexpr Unit kUnits[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "µs"}, {1, "ns"}};
  for (const Unit& u : kUnits) {
    if (nanos < u.size && u.size != 1) continue;
    std::string out = std::to_string(nanos / u.size);
    if (std::uint64_t rest = nanos % u.size) {
      // Adding the unit size puts a 1 in front that substr drops, which keeps the leading zeros:
      // 1'050'000'000 leaves rest 50'000'000, then "050000000", and prints as 1.05s.
      std::string frac = std::to_string(rest + u.size).substr(1);
      while (frac.back() == '0') frac.pop_back();
      out += "." + frac;
    }
    return out + u.name;
  }
  return "0ns";
}

}  // namespace

Result<void> Datastore::process_changefeed_gc() const {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (nanos < 0)
    return fail(err::Internal("Clock may have gone backwards: " + compact(static_cast<std::uint64_t>(-nanos))));
  // Whole seconds, rounded down: 1'999'999'999 ns becomes 1.
  const auto ts = static_cast<std::uint64_t>(nanos) / 1'000'000'000;
  // A failed stamping returns here, before anything is deleted. A failed clean-up leaves the
  // stamps in place, as they are already committed.
  TRY(save_changefeed_timestamps(ts));
  return cleanup_changefeeds(ts);
}

// One transaction covers every database, so an error at any of them drops all the stamps of the
// run. The result is the stamp of the last database visited, or nullopt when there is none.
Result<std::optional<kvs::Versionstamp>> Datastore::save_changefeed_timestamps(std::uint64_t ts) const {
  auto tx = TRY(transaction(TransactionType::Write, LockType::Optimistic));
  std::optional<kvs::Versionstamp> last;
  auto nss = tx->all_ns();
  if (!nss) return abandon(*tx, std::move(nss.error()));
  for (const auto& ns : **nss) {
    auto dbs = tx->all_db(ns.name);
    if (!dbs) return abandon(*tx, std::move(dbs.error()));
    for (const auto& db : **dbs) {
      // The lambda ends the guard's life before the transaction is used again, and turns a failed
      // lock into an error in `stamped`, so that it too reaches abandon.
      auto stamped = [&]() -> Result<kvs::Versionstamp> {
        auto guard = TRY(tx->lock());
        return guard->record_timestamp(ts, ns.name, db.name);
      }();
      if (!stamped) return abandon(*tx, std::move(stamped.error()));
      last = *stamped;
    }
  }
  if (auto c = tx->commit(); !c) return abandon(*tx, std::move(c.error()));
  return last;
}

Result<void> Datastore::cleanup_changefeeds(std::uint64_t ts) const {
  auto tx = TRY(transaction(TransactionType::Write, LockType::Optimistic));
  if (auto r = kvs::cf::collect_all(*tx, ts); !r) return abandon(*tx, std::move(r.error()));
  if (auto c = tx->commit(); !c) return abandon(*tx, std::move(c.error()));
  return {};
}

}  // namespace engine::ds
