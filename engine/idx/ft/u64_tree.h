#pragma once
// A B-tree of byte keys to unsigned 64-bit values whose state is stored
// alone under its state key: what the doc lengths and the postings share.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/idx/docids.h"

namespace engine::idx::ft {

class U64Tree {
 public:
  // An absent state: a new tree of `default_order`. Writes nothing.
  static Result<U64Tree> make(std::shared_ptr<ctx::IndexStores> stores, kvs::Transaction& tx, AccessMode mode,
                              trees::TreeNodeProvider provider, Bytes state_key, std::uint32_t default_order,
                              std::uint32_t cache_size);

  // Read handles.
  Result<std::optional<std::uint64_t>> get(kvs::Transaction& tx, const std::string& key) const;
  // Write handles, from here on.
  Result<std::optional<std::uint64_t>> get_mut(kvs::Transaction& tx, const std::string& key) const;
  Result<void> set(kvs::Transaction& tx, std::string key, std::uint64_t value);
  Result<std::optional<std::uint64_t>> remove(kvs::Transaction& tx, std::string key);
  // Encodes the changed nodes on `workers` too, when given.
  Result<void> finish(kvs::Transaction& tx, ctx::Workers* workers = nullptr);
  // Ends one document's changes (see TreeStore::mark).
  void mark() { store_.mark(); }
  // Save points of what the handle holds in memory (see TreeStore).
  void point(base::PointOp op) {
    tree_.point(op);
    store_.point(op);
  }
  std::size_t kept_nodes() const { return store_.nodes().size(); }
  Result<BStatistics> statistics(kvs::Transaction& tx) const;
  // Every entry with a key in [lo, hi], in key order (see BTree::scan).
  template <class F>
  Result<void> scan(kvs::Transaction& tx, std::string_view lo, std::string_view hi, F&& f) const {
    return tree_.scan(tx, store_, lo, hi, std::forward<F>(f));
  }

  // See TreeStore::derived.
  template <class T, class Make, class Weigh>
  Result<std::shared_ptr<const T>> derived(const std::string& name, Make&& make, Weigh&& bytes) const {
    return store_.template derived<T>(name, std::forward<Make>(make), std::forward<Weigh>(bytes));
  }

  const rev::BState& tree_state() const { return tree_.state(); }

 private:
  using Tree = trees::BTree<trees::TrieKeys>;
  using Store = Tree::Store;
  U64Tree(std::shared_ptr<ctx::IndexStores> stores, Bytes state_key, Tree tree, Store store)
      : stores_(std::move(stores)), state_key_(std::move(state_key)), tree_(std::move(tree)), store_(std::move(store)) {}

  std::shared_ptr<ctx::IndexStores> stores_;
  Bytes state_key_;
  Tree tree_;
  mutable Store store_;
};

}  // namespace engine::idx::ft
