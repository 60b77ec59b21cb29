#include "engine/idx/trees/store/cache.h"

#include <map>

#include "engine/kvs/tx/transaction.h"

namespace engine::idx::trees {

// A next generation a transaction built, with the save point it was built
// inside (0: none).
struct CacheRegistry::Pending {
  std::uint64_t point = 0;
  Cache cache;
};

struct CacheRegistry::State {
  struct Entry {
    Cache registered;
    // What each transaction built of the tree, oldest first: each is
    // what the transaction reads once those after it are rolled back.
    std::unordered_map<const kvs::Transaction*, std::vector<Pending>> pending;
  };
  std::shared_ptr<CacheBudget> budget;
  mutable std::mutex mu;
  std::map<Bytes, Entry> entries;
};

CacheBudget::CacheBudget(std::uint64_t node_limit, std::uint64_t derived_limit)
    : nodes_(sql::kept::account(sql::kept::Measured::TreeNodes)), node_limit_(node_limit), derived_limit_(derived_limit) {}

std::uint64_t CacheBudget::node_bytes() const {
  const std::int64_t used = nodes_->used();
  return used > 0 ? static_cast<std::uint64_t>(used) : 0;
}

std::uint64_t CacheBudget::derived_bytes() const {
  const std::int64_t d = derived_.load(std::memory_order_relaxed);
  return d > 0 ? static_cast<std::uint64_t>(d) : 0;
}

void CacheBudget::enroll(CacheBase& c) {
  std::lock_guard lock(mu_);
  order_.push_front(&c);
  c.place_ = order_.begin();
  c.enrolled_ = true;
}

void CacheBudget::leave(CacheBase& c) {
  std::lock_guard lock(mu_);
  if (!c.enrolled_) return;
  order_.erase(c.place_);
  c.enrolled_ = false;
}

void CacheBudget::touch(CacheBase& c) {
  std::lock_guard lock(mu_);
  if (c.enrolled_) order_.splice(order_.begin(), order_, c.place_);
}

// The bytes over are shed from the least recently used caches on: what
// each sheds is weighed by its nodes' accounts, so the walk stops once
// enough has left the caches, even when a query still holds some of it.
void CacheBudget::trim_nodes(CacheBase& asking) {
  std::lock_guard lock(mu_);
  std::int64_t over = nodes_->used() - static_cast<std::int64_t>(node_limit_);
  for (auto it = order_.rbegin(); over > 0 && it != order_.rend(); ++it)
    if (*it != &asking) over -= static_cast<std::int64_t>((*it)->shed_nodes(static_cast<std::uint64_t>(over)));
  if (over > 0) asking.shed_nodes(static_cast<std::uint64_t>(over));
}

void CacheBudget::trim_derived(CacheBase& asking) {
  if (derived_.load(std::memory_order_relaxed) <= static_cast<std::int64_t>(derived_limit_)) return;
  std::lock_guard lock(mu_);
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    const std::int64_t over = derived_.load(std::memory_order_relaxed) - static_cast<std::int64_t>(derived_limit_);
    if (over <= 0) return;
    if (*it != &asking) (*it)->shed_derived(static_cast<std::uint64_t>(over));
  }
  const std::int64_t over = derived_.load(std::memory_order_relaxed) - static_cast<std::int64_t>(derived_limit_);
  if (over > 0) asking.shed_derived(static_cast<std::uint64_t>(over));
}

CacheBase::CacheBase(std::uint64_t generation, Bytes cache_key, std::shared_ptr<CacheBudget> budget)
    : generation_(generation),
      cache_key_(std::move(cache_key)),
      budget_(budget ? std::move(budget) : std::make_shared<CacheBudget>()) {}

CacheBase::~CacheBase() {
  leave_budget();
  budget_->derived_.fetch_sub(static_cast<std::int64_t>(derived_total_), std::memory_order_relaxed);
}

void CacheBase::join_budget() { budget_->enroll(*this); }

void CacheBase::leave_budget() { budget_->leave(*this); }

std::shared_ptr<const void> CacheBase::derived(const std::string& name) const {
  std::lock_guard lock(derived_mu_);
  auto it = derived_.find(name);
  if (it == derived_.end()) return nullptr;
  it->second.used = ++derived_tick_;
  return it->second.value;
}

void CacheBase::keep_derived(const std::string& name, std::shared_ptr<const void> value, std::size_t bytes) const {
  if (!value || bytes > budget_->derived_limit_) return;
  {
    std::lock_guard lock(derived_mu_);
    // Made before anything changes, so that a refused block leaves the
    // forms as they were.
    auto [it, fresh] = derived_.try_emplace(name);
    const std::size_t was = fresh ? 0 : it->second.bytes;
    it->second = Derived{std::move(value), bytes, ++derived_tick_};
    derived_total_ = derived_total_ - was + bytes;
    budget_->derived_.fetch_add(static_cast<std::int64_t>(bytes) - static_cast<std::int64_t>(was),
                                std::memory_order_relaxed);
  }
  budget_->trim_derived(const_cast<CacheBase&>(*this));
}

// Few entries are kept (a tree's flat forms, the terms searched for), so a
// walk finds the least recently used.
std::uint64_t CacheBase::shed_derived(std::uint64_t bytes) const {
  std::lock_guard lock(derived_mu_);
  std::uint64_t freed = 0;
  while (freed < bytes && !derived_.empty()) {
    auto oldest = derived_.begin();
    for (auto it = derived_.begin(); it != derived_.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    freed += oldest->second.bytes;
    derived_total_ -= oldest->second.bytes;
    budget_->derived_.fetch_sub(static_cast<std::int64_t>(oldest->second.bytes), std::memory_order_relaxed);
    derived_.erase(oldest);
  }
  return freed;
}

std::size_t CacheBase::derived_bytes() const {
  std::lock_guard lock(derived_mu_);
  return derived_total_;
}

const CacheRegistry::Cache* CacheRegistry::built(std::vector<Pending>& list, const kvs::Transaction& tx) {
  std::erase_if(list, [&](const Pending& p) { return tx.rolled_back(p.point); });
  return list.empty() ? nullptr : &list.back().cache;
}

CacheRegistry::CacheRegistry(std::shared_ptr<CacheBudget> budget) : s_(std::make_shared<State>()) {
  s_->budget = budget ? std::move(budget) : std::make_shared<CacheBudget>();
}

const std::shared_ptr<CacheBudget>& CacheRegistry::budget() const { return s_->budget; }

CacheRegistry::Cache CacheRegistry::get(const kvs::Transaction& tx, const Bytes& key, std::uint64_t generation,
                                        const std::function<Cache()>& make) {
  std::lock_guard lock(s_->mu);
  State::Entry& e = s_->entries[key];
  if (auto it = e.pending.find(&tx); it != e.pending.end())
    if (const Cache* own = built(it->second, tx); own && (*own)->generation() == generation) {
      (*own)->touch();
      return *own;
    }
  if (e.registered && generation == e.registered->generation()) {
    e.registered->touch();
    return e.registered;
  }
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
    auto [it, fresh] = s_->entries[key].pending.try_emplace(&tx);
    first = fresh;
    std::vector<Pending>& list = it->second;
    const Cache* own = built(list, tx);
    // A write finished at once by another task may come after a newer one.
    if (!own || (*own)->generation() <= cache->generation()) {
      // Built inside points since closed and kept: this one is built on them.
      const std::uint64_t at = tx.save_point_id();
      std::erase_if(list, [&](const Pending& p) { return p.point >= at; });
      list.push_back({at, std::move(cache)});
    }
  }
  if (!first) return;
  std::weak_ptr<State> weak = s_;
  const kvs::Transaction* id = &tx;
  // Run by the transaction itself as it ends, so `id` is alive.
  tx.on_completion([weak, key, id](bool committed) {
    auto s = weak.lock();
    if (!s) return;
    std::lock_guard lock(s->mu);
    auto e = s->entries.find(key);
    if (e == s->entries.end()) return;
    auto p = e->second.pending.find(id);
    if (p == e->second.pending.end()) return;
    std::vector<Pending> list = std::move(p->second);
    e->second.pending.erase(p);
    const Cache* next = built(list, *id);
    Cache& reg = e->second.registered;
    if (committed && next && (!reg || (*next)->generation() > reg->generation())) reg = *next;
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
