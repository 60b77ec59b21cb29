#include "engine/idx/hnsw/elements.h"

#include <mutex>

#include "engine/idx/vector/distance.h"
#include "engine/rev/stored.h"

namespace engine::idx::hnsw {

HnswElements::HnswElements(std::shared_ptr<const key::IndexNames> names, sql::Distance distance)
    : names_(std::move(names)), distance_(std::move(distance)), shards_(std::make_unique<Shard[]>(kShards)) {}

void HnswElements::cache(ElementId id, const SharedVector& v) const {
  Shard& s = shard(id);
  std::unique_lock lock(s.mu);
  s.map.insert_or_assign(id, v);
}

void HnswElements::clear_cache() {
  for (std::size_t i = 0; i < kShards; ++i) {
    std::unique_lock lock(shards_[i].mu);
    shards_[i].map.clear();
  }
}

Result<SharedVector> HnswElements::insert(kvs::Transaction& tx, ElementId id, vector::Vector v,
                                          const rev::SerializedVector& stored) {
  auto bytes = rev::to_stored_value(stored);
  if (!bytes) return fail(std::move(bytes.error()));
  if (auto w = tx.set(key::index::he(*names_, id), std::move(*bytes)); !w) return fail(std::move(w.error()));
  SharedVector shared = std::move(v).hash();
  cache(id, shared);
  return shared;
}

Result<std::optional<SharedVector>> HnswElements::get_vector(kvs::Transaction& tx, ElementId id) const {
  {
    Shard& s = shard(id);
    std::shared_lock lock(s.mu);
    if (auto it = s.map.find(id); it != s.map.end()) return std::optional<SharedVector>(it->second);
  }
  auto val = tx.get(key::index::he(*names_, id));
  if (!val) return fail(std::move(val.error()));
  if (!*val) return std::optional<SharedVector>{};
  auto stored = rev::from_stored_value<rev::SerializedVector>(**val);
  if (!stored) return fail(std::move(stored.error()));
  SharedVector shared = vector::Vector::from_stored(*stored).hash();
  cache(id, shared);
  return std::optional<SharedVector>(std::move(shared));
}

Result<std::optional<double>> HnswElements::get_distance(kvs::Transaction& tx, const SharedVector& q,
                                                         ElementId id) const {
  {
    // The hot path of every search: measured in the cache, under its lock.
    Shard& s = shard(id);
    std::shared_lock lock(s.mu);
    if (auto it = s.map.find(id); it != s.map.end())
      return std::optional<double>(vector::calculate(distance_, it->second.vector(), q.vector()));
  }
  auto v = get_vector(tx, id);
  if (!v) return fail(std::move(v.error()));
  if (!*v) return std::optional<double>{};
  return std::optional<double>(vector::calculate(distance_, (*v)->vector(), q.vector()));
}

Result<void> HnswElements::remove(kvs::Transaction& tx, ElementId id) {
  {
    Shard& s = shard(id);
    std::unique_lock lock(s.mu);
    s.map.erase(id);
  }
  return tx.del(key::index::he(*names_, id));
}

}  // namespace engine::idx::hnsw
