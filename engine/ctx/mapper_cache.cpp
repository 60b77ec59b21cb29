/*
 * Caches mappers by path: `hash_` picks a path's shard, and that shard's lock guards its map,
 * shared for reading and exclusive for changes.
 */
#include "engine/ctx/mapper_cache.h"

#include <mutex>

#include "engine/cnf/settings.h"

namespace engine::ctx {

std::size_t MapperCache::KeyedHash::operator()(std::string_view s) const {
  auto h = keys.fast();
  h.str(s);
  return static_cast<std::size_t>(h.finish());
}

MapperCache::MapperCache() : hash_{base::hash::RandomState::make()}, directory_(cnf::MAPPER_DIRECTORY.get()) {
  // Each map gets a hasher made apart from `hash_`; under the same keys, all paths in a shard
  // would have hashes equal modulo 16.
  for (auto& s : shards_) s.map = decltype(s.map)(0, KeyedHash{base::hash::RandomState::make()});
}

MapperCache::Shard& MapperCache::shard(std::string_view path) { return shards_[hash_(path) % kShards]; }
const MapperCache::Shard& MapperCache::shard(std::string_view path) const {
  return shards_[hash_(path) % kShards];
}

MapperPtr MapperCache::get(std::string_view path) const {
  const auto& s = shard(path);
  std::shared_lock lock(s.mu);
  auto it = s.map.find(path);
  // The handle is copied before the lock is released, so the mapper outlives a later `remove`.
  return it == s.map.end() ? nullptr : it->second;
}

void MapperCache::insert(std::string path, MapperPtr mapper) {
  // The shard must be chosen before `path` is moved into the map.
  auto& s = shard(path);
  std::unique_lock lock(s.mu);
  s.map.insert_or_assign(std::move(path), std::move(mapper));
}

void MapperCache::remove(std::string_view path) {
  auto& s = shard(path);
  MapperPtr released;  // dropped after the lock, in case it is the last reference
  std::unique_lock lock(s.mu);
  auto it = s.map.find(path);
  if (it == s.map.end()) return;
  // Moved out first, so that erasing the entry does not destroy the mapper under the lock.
  released = std::move(it->second);
  s.map.erase(it);
}

std::vector<std::string> MapperCache::paths() const {
  std::vector<std::string> out;
  for (const auto& s : shards_) {
    std::shared_lock lock(s.mu);
    for (const auto& [p, m] : s.map) out.push_back(p);
  }
  return out;
}

}  // namespace engine::ctx
