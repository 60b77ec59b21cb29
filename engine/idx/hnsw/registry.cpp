#include "engine/idx/hnsw/registry.h"

#include <mutex>

#include "engine/idx/hnsw/index.h"

namespace engine::idx::hnsw {

Result<std::shared_ptr<HnswIndex>> HnswRegistry::get_or_create(const std::string& key, const Serves& serves,
                                                               const Make& make) {
  {
    std::shared_lock l(mu_);
    if (auto it = map_.find(key); it != map_.end() && serves(*it->second)) return it->second;
  }
  std::unique_lock l(mu_);
  auto it = map_.find(key);
  if (it != map_.end() && serves(*it->second)) return it->second;
  auto made = TRY(make());
  if (it != map_.end()) {
    replaced_.insert(key);
    map_.erase(it);
  }
  if (replaced_.contains(key)) made->forgo_docs_cache();
  map_.emplace(key, made);
  return made;
}

std::shared_ptr<HnswIndex> HnswRegistry::find(const std::string& key) {
  std::shared_lock l(mu_);
  auto it = map_.find(key);
  return it == map_.end() ? nullptr : it->second;
}

void HnswRegistry::remove(const std::string& key) {
  std::unique_lock l(mu_);
  if (map_.erase(key)) replaced_.insert(key);
}

}  // namespace engine::idx::hnsw
