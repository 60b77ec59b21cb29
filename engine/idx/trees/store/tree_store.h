#pragma once
// The node store of one index tree inside one transaction. A read store
// hands out the shared cached nodes; a write store hands out private copies
// and collects what changed, which finish writes into the transaction
// while building the next cache generation. What a write store holds keeps
// save points (`point`), its finish counting as a change of all of it; the
// cache it reads through is the one it was opened with, whatever happens.
#include <algorithm>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "base/save_points.h"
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
    if (auto it = nodes_.map().find(id); it != nodes_.map().end()) return View{nullptr, &it->second};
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
  // cached one. Inside a save point the first node taken out after it is
  // copied for the point.
  Result<StoredNode<N>> get_node_mut(kvs::Transaction& tx, NodeId id) {
    if (mode_ != TreeStoreMode::Write)
      return fail(err::Unreachable("engine/idx/trees/store/mod:58: TreeStore::get_node_mut"));
    if (auto it = nodes_.find(id); it != nodes_.end()) return nodes_.take(it);
    Shared shared = TRY(cache_->get_node(tx, id));
    return StoredNode<N>(*shared);
  }

  // Hands a node back; `updated` says whether the caller changed it. A
  // removed id fails, after being marked updated.
  Result<void> set_node(StoredNode<N> node, bool updated) {
    if (mode_ != TreeStoreMode::Write) return fail(err::Unreachable("engine/idx/trees/store/mod:94: TreeStore::set_node"));
    if (updated) {
      if (!updated_.map().contains(node.id)) updated_.assign(node.id, {});
      set_changed();
    }
    if (removed_.map().contains(node.id))
      return fail(err::Unreachable("engine/idx/trees/store/tree:71: TreeTransactionWrite::set_node(2)"));
    const NodeId id = node.id;
    nodes_.assign(id, std::move(node));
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
    if (auto it = updated_.find(id); it != updated_.end()) updated_.erase(it);
    removed_.assign(id, std::move(key));
    set_changed();
    return {};
  }

  // Ends one operation of a store kept for several: one that changed a node
  // raises the generation the finish gives by one, as its own finish would
  // have.
  void mark() {
    if (const Marks m = marks_.get(); m.changed) marks_.assign(Marks{false, m.steps + 1});
  }
  // How far the finish raises the generation.
  std::uint64_t steps() const { return marks_.get().steps + (marks_.get().changed ? 1 : 0); }

  // Writes every updated node, then deletes every removed key, and returns
  // the next cache generation; none when nothing changed (or on a read
  // store). Terms blocks are compiled into their map form first, so the
  // node written is the node cached. The nodes are encoded on `workers`
  // too, when given, and written here in the same order either way.
  Result<std::optional<Cache>> finish(kvs::Transaction& tx, ctx::Workers* workers = nullptr) {
    if (mode_ != TreeStoreMode::Write || (updated_.empty() && removed_.empty())) return std::optional<Cache>();
    const std::unordered_set<NodeId> ids = updated();
    Cache next = cache_->next_generation(ids, removed_.map(), std::max<std::uint64_t>(steps(), 1));
    marks_.assign(Marks{});
    // Encoded and written where the store holds them, copied into the next
    // generation, then moved out: to the innermost save point's journal
    // when one is open, else away.
    std::vector<typename Nodes::iterator> written;
    written.reserve(ids.size());
    for (NodeId id : ids) {
      auto it = nodes_.find(id);
      if (it == nodes_.end())
        return fail(err::Unreachable("engine/idx/trees/store/tree:119: TreeTransactionWrite::finish(2)"));
      written.push_back(it);
    }
    // The nodes are taken for their change of form here, on this thread:
    // the workers only encode what they are handed.
    std::vector<StoredNode<N>*> forms;
    forms.reserve(written.size());
    for (auto it : written) forms.push_back(&nodes_.edit_form(it));
    std::vector<Result<Bytes>> vals(written.size(), Bytes());
    spread(workers, written.size(), [&](std::size_t i) {
      StoredNode<N>& node = *forms[i];
      if constexpr (requires { node.node.keys.to_map(); }) node.node.keys.to_map();
      vals[i] = node.node.try_into_val();
    });
    for (std::size_t i = 0; i < written.size(); ++i) {
      StoredNode<N>& node = *forms[i];
      TRY(provider_->save_encoded(tx, node, std::move(vals[i])));
      next->set_node(node);
      const NodeId id = node.id;
      nodes_.erase(written[i]);
      updated_.erase(updated_.find(id));
    }
    for (auto it = removed_.begin(); it != removed_.end();) {
      TRY(TreeNodeProvider::erase(tx, it->second));
      next->remove_node(it->first);
      it = removed_.erase(it);
    }
    return std::optional<Cache>(std::move(next));
  }

  void point(base::PointOp op) { base::on_point(op, nodes_, updated_, removed_, marks_); }

  const std::unordered_map<NodeId, StoredNode<N>>& nodes() const { return nodes_.map(); }
  // The nodes changed since the last finish.
  std::unordered_set<NodeId> updated() const {
    std::unordered_set<NodeId> ids;
    ids.reserve(updated_.size());
    for (const auto& [id, unit] : updated_.map()) ids.insert(id);
    return ids;
  }
  const std::unordered_map<NodeId, Bytes>& removed() const { return removed_.map(); }

 private:
  // Whether a node changed since the last mark, and the marks that saw one.
  struct Marks {
    bool changed = false;
    std::uint64_t steps = 0;
  };
  void set_changed() {
    if (!marks_.get().changed) marks_.assign(Marks{true, marks_.get().steps});
  }

  using Nodes = base::SavePointed<std::unordered_map<NodeId, StoredNode<N>>>;

  TreeStoreMode mode_;
  std::optional<TreeNodeProvider> provider_;
  Cache cache_;
  Nodes nodes_;
  base::SavePointed<std::unordered_map<NodeId, std::monostate>> updated_;
  base::SavePointed<std::unordered_map<NodeId, Bytes>> removed_;
  base::SavePointedValue<Marks> marks_;
};

}  // namespace engine::idx::trees
