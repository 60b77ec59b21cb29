#include "engine/kvs/cache/ds.h"

#include <array>
#include <atomic>

#include "engine/cnf/settings.h"

namespace engine::kvs::cache::ds {

void DatastoreCacheKeyRef::hash(base::hash::Sink& s) const {
  s.index(static_cast<std::uint64_t>(kind));
  s.str(ns);
  s.str(db);
  s.str(tb);
  s.byte_list(stamp.bytes());
}

namespace {

std::atomic<std::uint64_t> next_serial{1};

struct Found {
  std::uint64_t cache = 0;
  DatastoreCacheKey key;
  std::optional<Entry> entry;
};

constexpr std::size_t kKinds = static_cast<std::size_t>(KeyKind::Lvs) + 1;
thread_local std::array<Found, kKinds> found;

}  // namespace

DatastoreCache::DatastoreCache(std::uint64_t capacity)
    : cache_(capacity), serial_(next_serial.fetch_add(1, std::memory_order_relaxed)) {}

std::optional<Entry> DatastoreCache::get(const DatastoreCacheKeyRef& key) const {
  Found& f = found[static_cast<std::size_t>(key.kind)];
  if (f.cache == serial_ && f.key == key) return f.entry;
  std::optional<Entry> e = cache_.get(key);
  if (e) {
    f.cache = serial_;
    f.key = DatastoreCacheKey::from_ref(key);
    f.entry = e;
  }
  return e;
}

std::shared_ptr<DatastoreCache> DatastoreCache::with_default_capacity() {
  return std::make_shared<DatastoreCache>(cnf::DATASTORE_CACHE_SIZE.get());
}

}  // namespace engine::kvs::cache::ds
