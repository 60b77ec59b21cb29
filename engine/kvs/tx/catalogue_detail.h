#pragma once
// The read-through-the-cache steps shared by the catalogue operations.
// Included by their sources only: it brings in the definitions and the
// stored form.
#include <memory>
#include <utility>
#include <vector>

#include "base/memory_shared.h"
#include "engine/kvs/tx/catalogue.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/stored.h"
// Definitions hold blocks, whose entries are complete only here.
#include "engine/sql/statement/statement.h"

namespace engine::kvs::catalogue_detail {

using cache::CacheKey;
using cache::CacheKeyRef;
using cache::Entry;
using cache::KeyKind;

// What Transaction::publish_definition takes: a copy of `def` made under
// the shared definitions' account, with what it holds.
template <class T>
auto copy_under(const T& def) {
  return [&def](const base::memory::AccountRef& account) {
    auto copy = base::memory::make_shared_under<T>(account, [&] { return T(def); });
    const std::uint64_t held = base::memory::held_under(copy);
    return std::pair{Entry::any<T>(std::move(copy)), held};
  };
}

// Cache, else the store: absent gives `missing()`, present is decoded,
// cached and shared with the cache.
template <class T, class KeyFn, class Missing>
Result<Shared<T>> point(cache::TransactionCache& c, Transaction& tx, const CacheKeyRef& ref, KeyFn key,
                        Missing missing) {
  if (auto hit = c.get(ref)) return std::move(*hit).template try_into_any<T>();
  if (cache::SharedDefinitions::kept(ref.kind)) {
    // Not copied into the transaction's cache: a point write asks once,
    // and making that cache's shards costs more than asking here again.
    if (auto hit = tx.shared_definition(ref)) return std::move(*hit).template try_into_any<T>();
  }
  auto bytes = tx.get(key());
  if (!bytes) return fail(std::move(bytes.error()));
  if (!*bytes) return fail(missing());
  auto def = rev::from_stored_value<T>(**bytes);
  if (!def) return fail(std::move(def.error()));
  auto made = std::make_shared<const T>(std::move(*def));
  auto entry = Entry::any<T>(made);
  c.insert(CacheKey::from_ref(ref), entry);
  if (cache::SharedDefinitions::kept(ref.kind)) tx.publish_definition(ref, copy_under(*made));
  return std::move(entry).template try_into_any<T>();
}

// Cache, else the whole range read and every value decoded, in key order.
template <class T>
Result<List<T>> listing(cache::TransactionCache& c, Transaction& tx, const CacheKeyRef& ref, Result<Key> begin,
                        Result<Key> end, Version version, Entry (*wrap)(List<T>),
                        Result<List<T>> (Entry::*unwrap)() &&) {
  if (auto hit = c.get(ref)) return (std::move(*hit).*unwrap)();
  if (!begin) return fail(std::move(begin.error()));
  if (!end) return fail(std::move(end.error()));
  auto pairs = tx.getr(Range{std::move(*begin), std::move(*end)}, version);
  if (!pairs) return fail(std::move(pairs.error()));
  std::vector<T> out;
  out.reserve(pairs->size());
  for (const auto& [k, v] : *pairs) {
    auto def = rev::from_stored_value<T>(v);
    if (!def) return fail(std::move(def.error()));
    out.push_back(std::move(*def));
  }
  pairs->clear();
  auto entry = wrap(std::make_shared<const std::vector<T>>(std::move(out)));
  c.insert(CacheKey::from_ref(ref), entry);
  return (std::move(entry).*unwrap)();
}

}  // namespace engine::kvs::catalogue_detail
