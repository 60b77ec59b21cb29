#include "engine/idx/trees/store/cache.h"

#include <map>

#include "engine/kvs/tx/transaction.h"

namespace engine::idx::trees {

struct CacheRegistry::State {
  struct Entry {
    Cache registered;
    std::unordered_map<const kvs::Transaction*, Cache> pending;
  };
  mutable std::mutex mu;
  std::map<Bytes, Entry> entries;
};

std::shared_ptr<const void> CacheBase::derived(const std::string& name) const {
  std::lock_guard lock(derived_mu_);
  auto it = derived_.find(name);
  if (it == derived_.end()) return nullptr;
  it->second.used = ++derived_tick_;
  return it->second.value;
}

void CacheBase::keep_derived(const std::string& name, std::shared_ptr<const void> value, std::size_t bytes) const {
  if (!value || bytes > kDerivedBytes) return;
  std::lock_guard lock(derived_mu_);
  if (auto it = derived_.find(name); it != derived_.end()) {
    derived_total_ -= it->second.bytes;
    derived_.erase(it);
  }
  // Few entries are kept (a tree's flat forms, the terms searched for), so
  // a walk finds the least recently used.
  while (derived_total_ + bytes > kDerivedBytes && !derived_.empty()) {
    auto oldest = derived_.begin();
    for (auto it = derived_.begin(); it != derived_.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    derived_total_ -= oldest->second.bytes;
    derived_.erase(oldest);
  }
  derived_total_ += bytes;
  derived_.emplace(name, Derived{std::move(value), bytes, ++derived_tick_});
}

std::size_t CacheBase::derived_bytes() const {
  std::lock_guard lock(derived_mu_);
  return derived_total_;
}

CacheRegistry::CacheRegistry() : s_(std::make_shared<State>()) {}

CacheRegistry::Cache CacheRegistry::get(const kvs::Transaction& tx, const Bytes& key, std::uint64_t generation,
                                        const std::function<Cache()>& make) {
  std::lock_guard lock(s_->mu);
  State::Entry& e = s_->entries[key];
  if (auto it = e.pending.find(&tx); it != e.pending.end() && it->second->generation() == generation)
    return it->second;
  if (e.registered && generation == e.registered->generation()) return e.registered;
  Cache fresh = make();
  // An older generation gets a private cache, so that its older nodes never
  // reach the newer generation's readers.
  if (!e.registered || generation > e.registered->generation()) e.registered = fresh;
  return fresh;
}

void CacheRegistry::offer(kvs::Transaction& tx, Cache cache) {
  const Bytes key = cache->cache_key();
  bool first = false;
  {
    std::lock_guard lock(s_->mu);
    Cache& p = s_->entries[key].pending[&tx];
    first = !p;
    if (!p || p->generation() < cache->generation()) p = std::move(cache);
  }
  if (!first) return;
  std::weak_ptr<State> weak = s_;
  const kvs::Transaction* id = &tx;
  tx.on_completion([weak, key, id](bool committed) {
    auto s = weak.lock();
    if (!s) return;
    std::lock_guard lock(s->mu);
    auto e = s->entries.find(key);
    if (e == s->entries.end()) return;
    auto p = e->second.pending.find(id);
    if (p == e->second.pending.end()) return;
    Cache next = std::move(p->second);
    e->second.pending.erase(p);
    Cache& reg = e->second.registered;
    if (committed && (!reg || next->generation() > reg->generation())) reg = std::move(next);
    if (!e->second.registered && e->second.pending.empty()) s->entries.erase(e);
  });
}

void CacheRegistry::remove(const Bytes& key) {
  std::lock_guard lock(s_->mu);
  s_->entries.erase(key);
}

CacheRegistry::Cache CacheRegistry::registered(const Bytes& key) const {
  std::lock_guard lock(s_->mu);
  auto e = s_->entries.find(key);
  return e == s_->entries.end() ? nullptr : e->second.registered;
}

}  // namespace engine::idx::trees
