#pragma once
// The node caches of the index trees, shared by every transaction: one
// cache per tree and generation, and the registry that holds at most one
// generation per tree, keyed by the storage key of the tree's node 0.
//
// A next generation built by a transaction reaches the registry only when
// that transaction commits; until then only that transaction sees it. Its
// nodes may be versions nobody else may read yet.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "engine/idx/trees/store/lru.h"
#include "engine/idx/trees/store/node.h"

namespace engine::idx::trees {

// What the registry needs of a cache, whatever its node kind.
class CacheBase {
 public:
  CacheBase(std::uint64_t generation, Bytes cache_key) : generation_(generation), cache_key_(std::move(cache_key)) {}
  virtual ~CacheBase() = default;
  std::uint64_t generation() const { return generation_; }
  const Bytes& cache_key() const { return cache_key_; }

  // What a reader made of this generation's nodes alone (a whole tree or
  // one key range in a flat form), under a name of its choosing. It lives
  // as long as the generation, within kDerivedBytes, the least recently
  // used going first; a next generation starts without any, so a write
  // never meets what was made before it.
  static constexpr std::size_t kDerivedBytes = std::size_t{64} << 20;
  std::shared_ptr<const void> derived(const std::string& name) const;
  // Nothing is kept that alone is larger than the whole allowance.
  void keep_derived(const std::string& name, std::shared_ptr<const void> value, std::size_t bytes) const;
  std::size_t derived_bytes() const;

 private:
  std::uint64_t generation_;
  Bytes cache_key_;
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
  CacheRegistry();

  // The cache `tx` should use for the tree `key` at `generation`: its own
  // pending next generation of that number; else the registered one when
  // equal; else a new one from `make`, registered unless older.
  Cache get(const kvs::Transaction& tx, const Bytes& key, std::uint64_t generation,
            const std::function<Cache()>& make);
  // Keeps `cache` for `tx` until it ends; registers it then if `tx`
  // committed and it is newer than the registered one.
  void offer(kvs::Transaction& tx, Cache cache);
  // Forgets the tree's registered cache and every pending one.
  void remove(const Bytes& key);
  Cache registered(const Bytes& key) const;

 private:
  struct State;
  std::shared_ptr<State> s_;
};

template <class N>
class TreeCache : public CacheBase {
 public:
  using Node = std::shared_ptr<const StoredNode<N>>;

  // Unbounded (every node read stays) for a size of 0, else bounded by it.
  TreeCache(std::uint64_t generation, Bytes cache_key, TreeNodeProvider provider, std::size_t cache_size)
      : CacheBase(generation, std::move(cache_key)), provider_(std::move(provider)), cache_size_(cache_size) {
    if (cache_size == 0) store_ = std::make_unique<Full>();
    else store_ = std::make_unique<ConcurrentLru<Node>>(ConcurrentLru<Node>::with_capacity(cache_size));
  }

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
    if (auto* lru = std::get_if<std::unique_ptr<ConcurrentLru<Node>>>(&store_)) {
      if (auto hit = (*lru)->get(id)) return *hit;
      auto loaded = TRY(provider_.template load<N>(tx, id));
      Node node = std::make_shared<const StoredNode<N>>(std::move(loaded));
      (*lru)->insert(id, node);
      return node;
    }
    return std::get<std::unique_ptr<Full>>(store_)->get(tx, provider_, id);
  }

  void set_node(StoredNode<N> node) {
    const NodeId id = node.id;
    Node shared = std::make_shared<const StoredNode<N>>(std::move(node));
    if (auto* lru = std::get_if<std::unique_ptr<ConcurrentLru<Node>>>(&store_)) (*lru)->insert(id, std::move(shared));
    else std::get<std::unique_ptr<Full>>(store_)->set(id, std::move(shared));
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
    auto next =
        std::shared_ptr<TreeCache>(new TreeCache(generation() + steps, cache_key(), provider_, cache_size_, Empty{}));
    if (auto* lru = std::get_if<std::unique_ptr<ConcurrentLru<Node>>>(&store_))
      next->store_ = std::make_unique<ConcurrentLru<Node>>((*lru)->duplicate(keep));
    else
      next->store_ = std::get<std::unique_ptr<Full>>(store_)->copy(keep);
    return next;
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

  static constexpr std::size_t kFullShards = 16;

  struct Full {
    std::vector<std::unique_ptr<FullShard>> shards;
    Full() : shards(kFullShards) {
      for (auto& s : shards) s = std::make_unique<FullShard>();
    }
    FullShard& of(NodeId id) { return *shards[id % kFullShards]; }

    Result<Node> get(kvs::Transaction& tx, const TreeNodeProvider& provider, NodeId id) {
      FullShard& s = of(id);
      for (;;) {
        std::shared_ptr<Flight> other, mine;
        {
          std::unique_lock lock(s.mu);
          if (auto it = s.nodes.find(id); it != s.nodes.end()) return it->second;
          if (auto it = s.loading.find(id); it != s.loading.end()) other = it->second;
          else s.loading.emplace(id, mine = std::make_shared<Flight>());
        }
        if (other) {
          std::unique_lock lock(other->mu);
          other->cv.wait(lock, [&] { return other->done; });
          if (other->node) return other->node;
          continue;  // that load failed in its own transaction; try in ours
        }
        auto loaded = provider.template load<N>(tx, id);
        Node node = loaded ? std::make_shared<const StoredNode<N>>(std::move(*loaded)) : nullptr;
        {
          std::unique_lock lock(s.mu);
          s.loading.erase(id);
          if (node) s.nodes.emplace(id, node);
        }
        {
          std::lock_guard lock(mine->mu);
          mine->done = true;
          mine->node = node;
        }
        mine->cv.notify_all();
        if (!loaded) return fail(std::move(loaded.error()));
        return node;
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
  TreeCache(std::uint64_t generation, Bytes cache_key, TreeNodeProvider provider, std::size_t cache_size, Empty)
      : CacheBase(generation, std::move(cache_key)), provider_(std::move(provider)), cache_size_(cache_size) {}

  TreeNodeProvider provider_;
  std::size_t cache_size_;
  std::variant<std::unique_ptr<Full>, std::unique_ptr<ConcurrentLru<Node>>> store_;
};

// The registry of the caches of one node kind.
template <class N>
class TreeCaches {
 public:
  using Cache = std::shared_ptr<TreeCache<N>>;

  // The cache for `provider`'s tree at `generation` as `tx` should see it;
  // the key encoding error for names holding 0x00. The size chooses the
  // kind of a new cache only.
  Result<Cache> get_cache(const kvs::Transaction& tx, std::uint64_t generation, const TreeNodeProvider& provider,
                          std::size_t cache_size) {
    Bytes key = TRY(provider.get_key(0));
    auto make = [&]() -> CacheRegistry::Cache {
      return std::make_shared<TreeCache<N>>(generation, key, provider, cache_size);
    };
    return std::static_pointer_cast<TreeCache<N>>(registry_.get(tx, key, generation, make));
  }

  // Offers a next generation built in `tx`; it is registered when `tx`
  // commits, if it is newer than the registered one then.
  void new_cache(kvs::Transaction& tx, Cache cache) { registry_.offer(tx, std::move(cache)); }

  Result<void> remove_caches(const TreeNodeProvider& provider) {
    registry_.remove(TRY(provider.get_key(0)));
    return {};
  }

  Cache registered(const Bytes& key) const { return std::static_pointer_cast<TreeCache<N>>(registry_.registered(key)); }

 private:
  CacheRegistry registry_;
};

}  // namespace engine::idx::trees
