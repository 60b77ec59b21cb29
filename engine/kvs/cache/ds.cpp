/*
 * Keeps measured copies of per-table lists and answers a lookup in two steps: first the calling
 * thread's remembered entry of that kind, then the shared bounded cache. An insert copies the list
 * under the cache's account before storing it, so its byte count is known when it goes in. A
 * serial number ties each remembered entry to the cache it came from.
 */
#include "engine/kvs/cache/ds.h"

#include <array>
#include <atomic>

#include "base/memory_shared.h"
#include "engine/cnf/settings.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/statement/define.h"

namespace engine::kvs::cache::ds {

void DatastoreCacheKeyRef::hash(base::hash::Sink& s) const {
  s.index(static_cast<std::uint64_t>(kind));
  s.str(ns);
  s.str(db);
  s.str(tb);
  s.byte_list(stamp.bytes());
}

namespace {

// Starts at 1, so the 0 in an unused Found matches no cache.
std::atomic<std::uint64_t> next_serial{1};

struct Found {
  std::uint64_t cache = 0;
  DatastoreCacheKey key;
  std::optional<Entry> entry;
};

// Slots are indexed by the kind's value: Lvs is 4, which gives 5 slots. A kind declared after Lvs
// would index past the end unless this line follows it.
constexpr std::size_t kKinds = static_cast<std::size_t>(KeyKind::Lvs) + 1;
thread_local std::array<Found, kKinds> found;

}  // namespace

Entry Entry::copy_under(const base::memory::AccountRef& parent, std::uint64_t& bytes) const {
  switch (kind_) {
#define PINEBOX_X_(name, fn, T)                                                                        \
  case Kind::name: {                                                                                   \
    const auto* list = static_cast<const std::vector<T>*>(payload_.get());                             \
    auto copy = base::memory::make_shared_under<std::vector<T>>(parent, [&] { return *list; });        \
    bytes = base::memory::held_under(copy);                                                            \
    return Entry(kind_, std::move(copy));                                                              \
  }
    PINEBOX_DS_LISTS(PINEBOX_X_)
#undef PINEBOX_X_
  }
  // Reached only by a kind outside the list above: the payload stays shared and counts as 0 bytes.
  bytes = 0;
  return *this;
}

DatastoreCache::DatastoreCache(std::uint64_t capacity, std::uint64_t byte_limit)
    : account_(sql::kept::account(sql::kept::Measured::Catalogue)),
      cache_(capacity, byte_limit),
      serial_(next_serial.fetch_add(1, std::memory_order_relaxed)) {}

Entry DatastoreCache::insert(DatastoreCacheKey key, const Entry& entry) {
  std::uint64_t bytes = 0;
  Entry own = entry.copy_under(account_, bytes);
  cache_.insert(std::move(key), own, bytes);
  return own;
}

std::uint64_t DatastoreCache::held() const {
  // The count is signed; a negative reading becomes 0 instead of wrapping to a huge value.
  const std::int64_t used = account_->used();
  return used > 0 ? static_cast<std::uint64_t>(used) : 0;
}

std::optional<Entry> DatastoreCache::get(const DatastoreCacheKeyRef& key) const {
  Found& f = found[static_cast<std::size_t>(key.kind)];
  // May answer with an entry already evicted from cache_; the stamp in the key keeps it right.
  if (f.cache == serial_ && f.key == key) return f.entry;
  std::optional<Entry> e = cache_.get(key);
  // A miss is not remembered, since another thread may insert the list at any moment.
  if (e) {
    f.cache = serial_;
    // The slot needs its own strings, as the caller's views may end after this call.
    f.key = DatastoreCacheKey::from_ref(key);
    f.entry = e;
  }
  return e;
}

std::shared_ptr<DatastoreCache> DatastoreCache::with_default_capacity() {
  return std::make_shared<DatastoreCache>(cnf::DATASTORE_CACHE_SIZE.get());
}

}  // namespace engine::kvs::cache::ds
