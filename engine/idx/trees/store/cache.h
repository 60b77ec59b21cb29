#pragma once
// The node caches of the index trees, shared by every transaction: one
// cache per tree, build and generation, and the registry that holds at most
// one of them per tree, keyed by the storage key of the tree's node 0.
//
// A build is the index marker of the tree's table as the transaction reads
// it: every definition and removal of an index renews it, and a REBUILD
// begins the trees anew under the same keys with their generations from 0,
// so that a generation alone cannot tell the new trees from those of a
// snapshot older than the REBUILD.
//
// A next generation built by a transaction reaches the registry only when
// that transaction commits; until then only that transaction sees it. Its
// nodes may be versions nobody else may read yet, and a rollback to a save
// point set before it was built takes it back with the writes it came from.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "base/memory_account.h"
#include "base/memory_shared.h"
#include "base/uuid/uuid.h"
#include "engine/idx/trees/store/lru.h"
#include "engine/idx/trees/store/node.h"
#include "engine/sql/kept.h"

namespace engine::idx::trees {

class CacheBase;

// What the tree caches of one datastore hold together: their nodes within
// `node_limit` bytes, as the nodes' own accounts measure them (each node
// is decoded under an account of its own, a child of nodes()), and what
// readers derived from them within `derived_limit`, as weighed. When
// either is over, the caches used least recently give theirs up first,
// each in its own eviction order, and the cache that asks last. Nodes a
// running query still holds stay counted until it lets them go, so the
// caches keep what is left beside them. An evicted node is read again from
// the store.
class CacheBudget {
 public:
  explicit CacheBudget(std::uint64_t node_limit = sql::kept::kTreeNodeBytes,
                       std::uint64_t derived_limit = sql::kept::kTreeDerivedBytes);
  CacheBudget(const CacheBudget&) = delete;
  CacheBudget& operator=(const CacheBudget&) = delete;

  const base::memory::AccountRef& nodes() const { return nodes_; }
  // The bytes the nodes made for these caches hold, those still held by a
  // query after they left included.
  std::uint64_t node_bytes() const;
  std::uint64_t derived_bytes() const;
  std::uint64_t node_limit() const { return node_limit_; }
  std::uint64_t derived_limit() const { return derived_limit_; }

 private:
  friend class CacheBase;
  // A cache joins at its making, as the most recently used, and leaves
  // before its end.
  void enroll(CacheBase& c);
  void leave(CacheBase& c);
  void touch(CacheBase& c);
  // Sheds what is over, the others first.
  void trim_nodes(CacheBase& asking);
  void trim_derived(CacheBase& asking);

  base::memory::AccountRef nodes_;
  std::uint64_t node_limit_;
  std::uint64_t derived_limit_;
  std::atomic<std::int64_t> derived_{0};
  std::mutex mu_;
  // Most recently used first.
  std::list<CacheBase*> order_;
};

// What the registry needs of a cache, whatever its node kind.
class CacheBase {
 public:
  // `budget` null: one of its own, with the default limits.
  CacheBase(std::uint64_t generation, Bytes cache_key, std::shared_ptr<CacheBudget> budget,
            base::uuid::Uuid build = {});
  // A derived class joins the budget (join_budget) once whole, and leaves
  // it (leave_budget) first in its own destructor, so that no trim reaches
  // a cache half made or half destroyed.
  virtual ~CacheBase();
  CacheBase(const CacheBase&) = delete;
  CacheBase& operator=(const CacheBase&) = delete;
  std::uint64_t generation() const { return generation_; }
  const base::uuid::Uuid& build() const { return build_; }
  // Whether this cache holds the tree state of `build` at `generation`.
  bool holds(const base::uuid::Uuid& build, std::uint64_t generation) const {
    return build_ == build && generation_ == generation;
  }
  // Whether the state of `build` at `generation` is later than this one's:
  // a later generation of the same build, or a build made after it (the
  // markers are time-ordered).
  bool older_than(const base::uuid::Uuid& build, std::uint64_t generation) const {
    return build_ == build ? generation_ < generation : build_ < build;
  }
  const Bytes& cache_key() const { return cache_key_; }
  const std::shared_ptr<CacheBudget>& budget() const { return budget_; }

  // What a reader made of this generation's nodes alone (a whole tree or
  // one key range in a flat form), under a name of its choosing. It lives
  // as long as the generation, within the budget's derived limit over all
  // caches, the least recently used going first; a next generation starts
  // without any, so a write never meets what was made before it.
  std::shared_ptr<const void> derived(const std::string& name) const;
  // Nothing is kept that alone is larger than the whole allowance.
  void keep_derived(const std::string& name, std::shared_ptr<const void> value, std::size_t bytes) const;
  std::size_t derived_bytes() const;

  // The bytes of the nodes this cache holds, by their accounts.
  virtual std::uint64_t node_bytes() const = 0;
  // Evicts nodes in the cache's own order until those evicted weigh
  // `bytes` or none is left; returns what they weighed. Allocates nothing.
  virtual std::uint64_t shed_nodes(std::uint64_t bytes) = 0;
  // The same for derived forms, least recently used first.
  std::uint64_t shed_derived(std::uint64_t bytes) const;

  // Marks the cache as just used (a store was opened over it).
  void touch() { budget_->touch(*this); }

 protected:
  void trim_nodes() {
    if (budget_->nodes_->used() > static_cast<std::int64_t>(budget_->node_limit_)) budget_->trim_nodes(*this);
  }
  void join_budget();
  void leave_budget();

 private:
  friend class CacheBudget;
  std::uint64_t generation_;
  base::uuid::Uuid build_;
  Bytes cache_key_;
  std::shared_ptr<CacheBudget> budget_;
  std::list<CacheBase*>::iterator place_;
  bool enrolled_ = false;
  struct Derived {
    std::shared_ptr<const void> value;
    std::size_t bytes = 0;
    std::uint64_t used = 0;
  };
  mutable std::mutex derived_mu_;
  mutable std::unordered_map<std::string, Derived> derived_;
  mutable std::size_t derived_total_ = 0;
  mutable std::uint64_t derived_tick_ = 0;
};

// The registry's bookkeeping, apart from the node kind.
class CacheRegistry {
 public:
  using Cache = std::shared_ptr<CacheBase>;
  // The caches it makes share `budget` (null: one of its own).
  explicit CacheRegistry(std::shared_ptr<CacheBudget> budget = nullptr);

  const std::shared_ptr<CacheBudget>& budget() const;

  // The cache `tx` should use for the tree `key` of `build` at
  // `generation`: its own pending next generation of those; else the
  // registered one when it holds them; else a new one from `make`,
  // registered unless older. No cache of another build or generation is
  // ever shared: its nodes, and those a reader loads into it, are another
  // tree's.
  Cache get(const kvs::Transaction& tx, const Bytes& key, const base::uuid::Uuid& build, std::uint64_t generation,
            const std::function<Cache()>& make);
  // Keeps `cache` for `tx` until it ends, with `tx`'s save points; registers
  // it then if `tx` committed and the registered one holds an older state
  // or another build's: a commit's is the tree as it now stands.
  void offer(kvs::Transaction& tx, Cache cache);
  // Forgets the tree's registered cache, and the pending one of `by`, the
  // removing transaction, if any. Another transaction keeps its own: its
  // later reads go on through it, and it is registered only if that
  // transaction commits the writes it came from, before the removal does.
  void remove(const Bytes& key, const kvs::Transaction* by = nullptr);
  Cache registered(const Bytes& key) const;

 private:
  struct State;
  class Pending;
  std::shared_ptr<State> s_;
};

template <class N>
class TreeCache : public CacheBase {
 public:
  using Node = std::shared_ptr<const StoredNode<N>>;

  // Every node read stays for a size of 0, else at most that many; either
  // way within the budget's bytes, shared with the other caches.
  TreeCache(std::uint64_t generation, Bytes cache_key, TreeNodeProvider provider, std::size_t cache_size,
            std::shared_ptr<CacheBudget> budget = nullptr, base::uuid::Uuid build = {})
      : CacheBase(generation, std::move(cache_key), std::move(budget), build),
        provider_(std::move(provider)),
        cache_size_(cache_size) {
    if (cache_size == 0) store_ = std::make_unique<Full>();
    else store_ = std::make_unique<ConcurrentLru<Node>>(ConcurrentLru<Node>::with_capacity(cache_size));
    join_budget();
  }
  ~TreeCache() override { leave_budget(); }

  bool is_full_kind() const { return std::holds_alternative<std::unique_ptr<Full>>(store_); }
  const TreeNodeProvider& provider() const { return provider_; }
  std::size_t cache_size() const { return cache_size_; }
  const ConcurrentLru<Node>* lru() const {
    auto* l = std::get_if<std::unique_ptr<ConcurrentLru<Node>>>(&store_);
    return l ? l->get() : nullptr;
  }

  // The shared node `id`, loaded in `tx` on a miss; a failed load caches
  // nothing. No lock is held while a node loads: the bounded kind may load
  // a node twice under concurrent misses, the unbounded one loads it once.
  Result<Node> get_node(kvs::Transaction& tx, NodeId id) {
    Node node;
    if (auto* lru = std::get_if<std::unique_ptr<ConcurrentLru<Node>>>(&store_)) {
      if (auto hit = (*lru)->get(id)) {
        node = std::move(*hit);
      } else {
        node = TRY(provider_.template load_shared<N>(tx, id, budget()->nodes()));
        (*lru)->insert(id, node);
      }
    } else {
      node = TRY(std::get<std::unique_ptr<Full>>(store_)->get(tx, provider_, budget()->nodes(), id));
    }
    trim_nodes();
    return node;
  }

  // The node is copied under an account of its own, so that the cache
  // measures it as it does the nodes it reads.
  void set_node(const StoredNode<N>& node) {
    const NodeId id = node.id;
    Node shared = base::memory::make_shared_under<StoredNode<N>>(budget()->nodes(), [&] { return StoredNode<N>(node); });
    if (auto* lru = std::get_if<std::unique_ptr<ConcurrentLru<Node>>>(&store_)) (*lru)->insert(id, std::move(shared));
    else std::get<std::unique_ptr<Full>>(store_)->set(id, std::move(shared));
    trim_nodes();
  }

  void remove_node(NodeId id) {
    if (auto* lru = std::get_if<std::unique_ptr<ConcurrentLru<Node>>>(&store_)) (*lru)->remove(id);
    else std::get<std::unique_ptr<Full>>(store_)->remove(id);
  }

  // A cache of the same kind, `steps` generations on, sharing every node
  // except those the finishing write changed or removed.
  std::shared_ptr<TreeCache> next_generation(const std::unordered_set<NodeId>& updated,
                                             const std::unordered_map<NodeId, Bytes>& removed,
                                             std::uint64_t steps = 1) const {
    auto keep = [&](NodeId id) { return !updated.contains(id) && !removed.contains(id); };
    auto next = std::shared_ptr<TreeCache>(
        new TreeCache(generation() + steps, cache_key(), provider_, cache_size_, budget(), build(), Empty{}));
    if (auto* lru = std::get_if<std::unique_ptr<ConcurrentLru<Node>>>(&store_))
      next->store_ = std::make_unique<ConcurrentLru<Node>>((*lru)->duplicate(keep));
    else
      next->store_ = std::get<std::unique_ptr<Full>>(store_)->copy(keep);
    next->join_budget();
    return next;
  }

  std::uint64_t node_bytes() const override {
    std::uint64_t sum = 0;
    auto add = [&](std::uint64_t, const Node& n) { sum += base::memory::held_under(n); };
    if (auto* lru = std::get_if<std::unique_ptr<ConcurrentLru<Node>>>(&store_)) (*lru)->for_each(add);
    else std::get<std::unique_ptr<Full>>(store_)->for_each(add);
    return sum;
  }

  std::uint64_t shed_nodes(std::uint64_t bytes) override {
    auto weigh = [](const Node& n) { return base::memory::held_under(n); };
    if (auto* lru = std::get_if<std::unique_ptr<ConcurrentLru<Node>>>(&store_)) return (*lru)->shed(bytes, weigh);
    return std::get<std::unique_ptr<Full>>(store_)->shed(bytes, weigh);
  }

 private:
  // A node being loaded: later requests wait for it instead of loading.
  struct Flight {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    Node node;  // null when the load failed
  };

  struct FullShard {
    std::shared_mutex mu;
    std::unordered_map<NodeId, Node> nodes;
    std::unordered_map<NodeId, std::shared_ptr<Flight>> loading;
  };

  // Ends a flight however its load ends: off the shard's list, and done,
  // with the node when it was cached.
  struct Landing {
    FullShard& s;
    NodeId id;
    std::shared_ptr<Flight> flight;
    Node node;
    ~Landing() {
      {
        std::unique_lock lock(s.mu);
        s.loading.erase(id);
      }
      {
        std::lock_guard lock(flight->mu);
        flight->done = true;
        flight->node = node;
      }
      flight->cv.notify_all();
    }
  };

  static constexpr std::size_t kFullShards = 16;

  struct Full {
    std::vector<std::unique_ptr<FullShard>> shards;
    Full() : shards(kFullShards) {
      for (auto& s : shards) s = std::make_unique<FullShard>();
    }
    FullShard& of(NodeId id) { return *shards[id % kFullShards]; }

    // Whole at every allocation: whatever is refused, the load's flight
    // lands (with no node when none was cached), so that no request waits
    // for it for ever.
    Result<Node> get(kvs::Transaction& tx, const TreeNodeProvider& provider, const base::memory::AccountRef& account,
                     NodeId id) {
      FullShard& s = of(id);
      for (;;) {
        std::shared_ptr<Flight> other, mine;
        {
          std::unique_lock lock(s.mu);
          if (auto it = s.nodes.find(id); it != s.nodes.end()) return it->second;
          if (auto it = s.loading.find(id); it != s.loading.end()) other = it->second;
          else {
            auto flight = std::make_shared<Flight>();
            s.loading.emplace(id, flight);
            mine = std::move(flight);
          }
        }
        if (other) {
          std::unique_lock lock(other->mu);
          other->cv.wait(lock, [&] { return other->done; });
          if (other->node) return other->node;
          continue;  // that load failed in its own transaction; try in ours
        }
        Landing landing{s, id, std::move(mine)};
        auto loaded = provider.template load_shared<N>(tx, id, account);
        if (!loaded) return fail(std::move(loaded.error()));
        {
          std::unique_lock lock(s.mu);
          s.nodes.emplace(id, *loaded);
        }
        landing.node = *loaded;
        return std::move(*loaded);
      }
    }

    void set(NodeId id, Node node) {
      FullShard& s = of(id);
      std::unique_lock lock(s.mu);
      s.nodes.insert_or_assign(id, std::move(node));
    }

    void remove(NodeId id) {
      FullShard& s = of(id);
      std::unique_lock lock(s.mu);
      s.nodes.erase(id);
    }

    template <class F>
    void for_each(F&& f) const {
      for (const auto& shard : shards) {
        std::shared_lock lock(shard->mu);
        for (const auto& [id, node] : shard->nodes) f(id, node);
      }
    }

    // In the shards' order, as the map holds them: the kind keeps no order
    // of use.
    template <class W>
    std::uint64_t shed(std::uint64_t bytes, W&& weigh) {
      std::uint64_t freed = 0;
      for (auto& shard : shards) {
        std::unique_lock lock(shard->mu);
        for (auto it = shard->nodes.begin(); freed < bytes && it != shard->nodes.end();) {
          freed += weigh(it->second);
          it = shard->nodes.erase(it);
        }
        if (freed >= bytes) break;
      }
      return freed;
    }

    template <class F>
    std::unique_ptr<Full> copy(F&& keep) {
      auto out = std::make_unique<Full>();
      for (std::size_t i = 0; i < kFullShards; ++i) {
        std::shared_lock lock(shards[i]->mu);
        for (const auto& [id, node] : shards[i]->nodes)
          if (keep(id)) out->shards[i]->nodes.emplace(id, node);
      }
      return out;
    }
  };

  struct Empty {};
  TreeCache(std::uint64_t generation, Bytes cache_key, TreeNodeProvider provider, std::size_t cache_size,
            std::shared_ptr<CacheBudget> budget, base::uuid::Uuid build, Empty)
      : CacheBase(generation, std::move(cache_key), std::move(budget), build),
        provider_(std::move(provider)),
        cache_size_(cache_size) {}

  TreeNodeProvider provider_;
  std::size_t cache_size_;
  std::variant<std::unique_ptr<Full>, std::unique_ptr<ConcurrentLru<Node>>> store_;
};

// The registry of the caches of one node kind.
template <class N>
class TreeCaches {
 public:
  using Cache = std::shared_ptr<TreeCache<N>>;

  explicit TreeCaches(std::shared_ptr<CacheBudget> budget = nullptr) : registry_(std::move(budget)) {}

  // The cache for `provider`'s tree of `build` at `generation` as `tx`
  // should see it; the key encoding error for names holding 0x00. The size
  // chooses the kind of a new cache only. (The index stores read the build
  // for the trees of a table; a tree outside any table keeps the nil one.)
  Result<Cache> get_cache(const kvs::Transaction& tx, std::uint64_t generation, const TreeNodeProvider& provider,
                          std::size_t cache_size, const base::uuid::Uuid& build = {}) {
    Bytes key = TRY(provider.get_key(0));
    auto make = [&]() -> CacheRegistry::Cache {
      return std::make_shared<TreeCache<N>>(generation, key, provider, cache_size, registry_.budget(), build);
    };
    return std::static_pointer_cast<TreeCache<N>>(registry_.get(tx, key, build, generation, make));
  }

  // Offers a next generation built in `tx`; it is registered when `tx`
  // commits, unless the registered one then is of its build and no older.
  void new_cache(kvs::Transaction& tx, Cache cache) { registry_.offer(tx, std::move(cache)); }

  // Forgets the tree's caches: the registered one, and the pending one of
  // `by` (CacheRegistry::remove).
  Result<void> remove_caches(const TreeNodeProvider& provider, const kvs::Transaction* by = nullptr) {
    registry_.remove(TRY(provider.get_key(0)), by);
    return {};
  }

  Cache registered(const Bytes& key) const { return std::static_pointer_cast<TreeCache<N>>(registry_.registered(key)); }

 private:
  CacheRegistry registry_;
};

}  // namespace engine::idx::trees
