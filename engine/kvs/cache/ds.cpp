#include "engine/kvs/cache/ds.h"

#include "engine/cnf/settings.h"

namespace engine::kvs::cache::ds {

void DatastoreCacheKeyRef::hash(base::hash::Sink& s) const {
  s.index(static_cast<std::uint64_t>(kind));
  s.str(ns);
  s.str(db);
  s.str(tb);
  s.byte_list(stamp.bytes());
}

std::shared_ptr<DatastoreCache> DatastoreCache::with_default_capacity() {
  return std::make_shared<DatastoreCache>(cnf::DATASTORE_CACHE_SIZE.get());
}

}  // namespace engine::kvs::cache::ds
