#pragma once
// The node store of one index tree inside one transaction. A read store
// hands out the shared cached nodes; a write store hands out private copies
// and collects what changed, which finish writes into the transaction
// while building the next cache generation.
#include <algorithm>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/idx/trees/store/cache.h"
#include "engine/idx/trees/store/spread.h"

namespace engine::idx::trees {

enum class TreeStoreMode : std::uint8_t { Read, Write };

template <class N>
class TreeStore {
 public:
  using Cache = std::shared_ptr<TreeCache<N>>;
  using Shared = typename TreeCache<N>::Node;

  // A read store keeps only the cache.
  TreeStore(TreeNodeProvider provider, Cache cache, TreeStoreMode mode) : mode_(mode), cache_(std::move(cache)) {
    if (mode == TreeStoreMode::Write) provider_.emplace(std::move(provider));
  }

  TreeStoreMode mode() const { return mode_; }
  const Cache& cache() const { return cache_; }

  // Read stores: the shared cached node.
  Result<Shared> get_node(kvs::Transaction& tx, NodeId id) {
    if (mode_ != TreeStoreMode::Read) return fail(err::Unreachable("engine/idx/trees/store/mod:69: TreeStore::get_node"));
    return cache_->get_node(tx, id);
  }

  // Read stores, from the query context's transaction (the M-tree's way);
  // `Ctx` is the query context, kept a parameter so this header need not
  // read it.
  template <class Ctx>
  Result<Shared> get_node_txn(const Ctx& ctx, NodeId id) {
    if (mode_ != TreeStoreMode::Read)
      return fail(err::Unreachable("engine/idx/trees/store/mod:83: TreeStore::get_node_txn"));
    auto tx = TRY(ctx.tx());
    return cache_->get_node(*tx, id);
  }

  // A node to read only, in either mode: a write store's own copy when it
  // holds one, else the shared cached node, never copied. `hold` keeps a
  // cached node alive; `node` stays valid until the store next changes.
  struct View {
    Shared hold;
    const StoredNode<N>* node = nullptr;
  };
  Result<View> read_node(kvs::Transaction& tx, NodeId id) {
    if (auto it = nodes_.find(id); it != nodes_.end()) return View{nullptr, &it->second};
    Shared shared = TRY(cache_->get_node(tx, id));
    const StoredNode<N>* n = shared.get();
    return View{std::move(shared), n};
  }

  // The structure `make` builds from the tree (Result<T>), kept with a
  // read store's cache generation under `name` and built once for it; a
  // write store, whose nodes may be its own, builds it each time. `bytes`
  // gives what the structure weighs.
  template <class T, class Make, class Weigh>
  Result<std::shared_ptr<const T>> derived(const std::string& name, Make&& make, Weigh&& bytes) {
    const bool keep = mode_ == TreeStoreMode::Read && cache_ != nullptr;
    if (keep)
      if (std::shared_ptr<const void> hit = cache_->derived(name)) return std::static_pointer_cast<const T>(hit);
    auto made = std::make_shared<const T>(TRY(make()));
    if (keep) cache_->keep_derived(name, made, bytes(*made));
    return made;
  }

  // Write stores: the node handed back earlier, else a private copy of the
  // cached one.
  Result<StoredNode<N>> get_node_mut(kvs::Transaction& tx, NodeId id) {
    if (mode_ != TreeStoreMode::Write)
      return fail(err::Unreachable("engine/idx/trees/store/mod:58: TreeStore::get_node_mut"));
    if (auto it = nodes_.find(id); it != nodes_.end()) {
      StoredNode<N> n = std::move(it->second);
      nodes_.erase(it);
      return n;
    }
    Shared shared = TRY(cache_->get_node(tx, id));
    return StoredNode<N>(*shared);
  }

  // Hands a node back; `updated` says whether the caller changed it. A
  // removed id fails, after being marked updated.
  Result<void> set_node(StoredNode<N> node, bool updated) {
    if (mode_ != TreeStoreMode::Write) return fail(err::Unreachable("engine/idx/trees/store/mod:94: TreeStore::set_node"));
    if (updated) {
      updated_.insert(node.id);
      changed_ = true;
    }
    if (removed_.contains(node.id))
      return fail(err::Unreachable("engine/idx/trees/store/tree:71: TreeTransactionWrite::set_node(2)"));
    const NodeId id = node.id;
    nodes_.insert_or_assign(id, std::move(node));
    return {};
  }

  // A new node under `id`, size 0; the store records nothing until it is
  // handed back.
  Result<StoredNode<N>> new_node(NodeId id, N node) {
    if (mode_ != TreeStoreMode::Write) return fail(err::Unreachable("engine/idx/trees/store/mod:101: TreeStore::new_node"));
    Bytes key = TRY(provider_->get_key(id));
    return StoredNode<N>{std::move(node), id, std::move(key), 0};
  }

  Result<void> remove_node(NodeId id, Bytes key) {
    if (mode_ != TreeStoreMode::Write)
      return fail(err::Unreachable("engine/idx/trees/store/mod:112: TreeStore::remove_node"));
    updated_.erase(id);
    removed_.insert_or_assign(id, std::move(key));
    changed_ = true;
    return {};
  }

  // Ends one operation of a store kept for several: one that changed a node
  // raises the generation the finish gives by one, as its own finish would
  // have.
  void mark() {
    if (changed_) ++steps_;
    changed_ = false;
  }
  // How far the finish raises the generation.
  std::uint64_t steps() const { return steps_ + (changed_ ? 1 : 0); }

  // Writes every updated node, then deletes every removed key, and returns
  // the next cache generation; none when nothing changed (or on a read
  // store). Terms blocks are compiled into their map form first, so the
  // node written is the node cached. The nodes are encoded on `workers`
  // too, when given, and written here in the same order either way.
  Result<std::optional<Cache>> finish(kvs::Transaction& tx, ctx::Workers* workers = nullptr) {
    if (mode_ != TreeStoreMode::Write || (updated_.empty() && removed_.empty())) return std::optional<Cache>();
    Cache next = cache_->next_generation(updated_, removed_, std::max<std::uint64_t>(steps(), 1));
    steps_ = 0;
    changed_ = false;
    std::vector<StoredNode<N>> written;
    written.reserve(updated_.size());
    for (NodeId id : std::exchange(updated_, {})) {
      auto it = nodes_.find(id);
      if (it == nodes_.end())
        return fail(err::Unreachable("engine/idx/trees/store/tree:119: TreeTransactionWrite::finish(2)"));
      written.push_back(std::move(it->second));
      nodes_.erase(it);
    }
    std::vector<Result<Bytes>> vals(written.size(), Bytes());
    spread(workers, written.size(), [&](std::size_t i) {
      StoredNode<N>& node = written[i];
      if constexpr (requires { node.node.keys.to_map(); }) node.node.keys.to_map();
      vals[i] = node.node.try_into_val();
    });
    for (std::size_t i = 0; i < written.size(); ++i) {
      TRY(provider_->save_encoded(tx, written[i], std::move(vals[i])));
      next->set_node(std::move(written[i]));
    }
    for (auto& [id, key] : std::exchange(removed_, {})) {
      TRY(TreeNodeProvider::erase(tx, key));
      next->remove_node(id);
    }
    return std::optional<Cache>(std::move(next));
  }

  const std::unordered_map<NodeId, StoredNode<N>>& nodes() const { return nodes_; }
  const std::unordered_set<NodeId>& updated() const { return updated_; }
  const std::unordered_map<NodeId, Bytes>& removed() const { return removed_; }

 private:
  TreeStoreMode mode_;
  std::optional<TreeNodeProvider> provider_;
  Cache cache_;
  std::unordered_map<NodeId, StoredNode<N>> nodes_;
  std::unordered_set<NodeId> updated_;
  std::unordered_map<NodeId, Bytes> removed_;
  bool changed_ = false;
  std::uint64_t steps_ = 0;
};

}  // namespace engine::idx::trees
