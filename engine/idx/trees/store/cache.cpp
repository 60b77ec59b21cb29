#include "engine/idx/trees/store/cache.h"

#include <map>

#include "base/save_points.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::idx::trees {

struct CacheRegistry::State {
  std::shared_ptr<CacheBudget> budget;
  mutable std::mutex mu;
  std::map<Bytes, Cache> registered;
  std::unordered_map<const kvs::Transaction*, std::shared_ptr<Pending>> pending;
};

// The next generations one transaction built, by tree, under the
// registry's lock: kept with the transaction's save points, so that after
// a rollback it sees (and its commit registers) only what the writes it
// still holds were built into.
class CacheRegistry::Pending final : public kvs::Transaction::PointFollower {
 public:
  explicit Pending(std::weak_ptr<State> s) : s_(std::move(s)) {}
  // Once the registry is gone nothing else reads the caches, and they
  // still keep in step with the points.
  void point(base::PointOp op) override {
    auto s = s_.lock();
    std::unique_lock<std::mutex> lock;
    if (s) lock = std::unique_lock(s->mu);
    caches.point(op);
  }
  std::size_t depth() const override {
    auto s = s_.lock();
    std::unique_lock<std::mutex> lock;
    if (s) lock = std::unique_lock(s->mu);
    return caches.depth();
  }

  base::SavePointed<std::map<Bytes, Cache>> caches;

 private:
  std::weak_ptr<State> s_;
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

CacheBase::CacheBase(std::uint64_t generation, Bytes cache_key, std::shared_ptr<CacheBudget> budget,
                     base::uuid::Uuid build)
    : generation_(generation),
      build_(build),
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

CacheRegistry::CacheRegistry(std::shared_ptr<CacheBudget> budget) : s_(std::make_shared<State>()) {
  s_->budget = budget ? std::move(budget) : std::make_shared<CacheBudget>();
}

const std::shared_ptr<CacheBudget>& CacheRegistry::budget() const { return s_->budget; }

CacheRegistry::Cache CacheRegistry::get(const kvs::Transaction& tx, const Bytes& key, const base::uuid::Uuid& build,
                                        std::uint64_t generation, const std::function<Cache()>& make) {
  std::lock_guard lock(s_->mu);
  if (auto p = s_->pending.find(&tx); p != s_->pending.end()) {
    auto& caches = p->second->caches;
    if (auto it = caches.find(key); it != caches.end() && it->second->holds(build, generation)) {
      it->second->touch();
      return it->second;
    }
  }
  Cache& registered = s_->registered[key];
  if (registered && registered->holds(build, generation)) {
    registered->touch();
    return registered;
  }
  Cache fresh = make();
  // An older state gets a private cache, so that its older nodes never
  // reach the newer state's readers; nor do a newer one's reach it. A
  // snapshot from before a REBUILD is older than the build it meets here.
  if (!registered || registered->older_than(build, generation)) registered = fresh;
  return fresh;
}

void CacheRegistry::offer(kvs::Transaction& tx, Cache cache) {
  std::shared_ptr<Pending> p;
  {
    std::lock_guard lock(s_->mu);
    if (auto it = s_->pending.find(&tx); it != s_->pending.end()) p = it->second;
  }
  bool first = false;
  if (!p) {
    // It follows the transaction's points before it keeps anything, and
    // outside the lock its hooks take.
    auto fresh = std::make_shared<Pending>(s_);
    tx.follow_points(fresh);
    std::lock_guard lock(s_->mu);
    auto [it, made] = s_->pending.try_emplace(&tx, std::move(fresh));
    first = made;
    p = it->second;
  }
  {
    std::lock_guard lock(s_->mu);
    const Bytes& key = cache->cache_key();
    auto it = p->caches.find(key);
    if (it == p->caches.end() || it->second->build() != cache->build() ||
        it->second->older_than(cache->build(), cache->generation()))
      p->caches.assign(key, std::move(cache));
  }
  if (!first) return;
  std::weak_ptr<State> weak = s_;
  const kvs::Transaction* id = &tx;
  tx.on_completion([weak, id](bool committed) {
    auto s = weak.lock();
    if (!s) return;
    std::lock_guard lock(s->mu);
    auto p = s->pending.find(id);
    if (p == s->pending.end()) return;
    const std::shared_ptr<Pending> ended = std::move(p->second);
    s->pending.erase(p);
    if (committed) {
      // Another build's registered cache gives way too, however its marker
      // orders: a commit of this one is the tree's state now (a writer of
      // the other build would have met this build's definition).
      for (const auto& [key, next] : ended->caches.map()) {
        Cache& reg = s->registered[key];
        if (!reg || reg->build() != next->build() || reg->older_than(next->build(), next->generation())) reg = next;
      }
    }
    // The transaction may outlive its end a while, still holding it.
    ended->caches.clear();
  });
}

// Another transaction's pending generation is left to it: forgotten, the
// writer would open the generation it wrote as a new cache, registered,
// and fill it with the nodes of writes nobody else may read.
void CacheRegistry::remove(const Bytes& key, const kvs::Transaction* by) {
  std::lock_guard lock(s_->mu);
  s_->registered.erase(key);
  if (!by) return;
  if (auto p = s_->pending.find(by); p != s_->pending.end()) p->second->caches.forget(key);
}

CacheRegistry::Cache CacheRegistry::registered(const Bytes& key) const {
  std::lock_guard lock(s_->mu);
  auto it = s_->registered.find(key);
  return it == s_->registered.end() ? nullptr : it->second;
}

}  // namespace engine::idx::trees
