#pragma once
// What the document ids and the term dictionary of an index share: keys to
// compact 64-bit ids through a B-tree, and back through one reverse entry per
// id that holds the key's bytes; a state record (the tree's state, the freed
// ids, the counter) read when the map is taken and written when it is
// finished. Freed ids go out again first, smallest first; the counter never
// wraps.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/roaring/bitmap64.h"
#include "engine/idx/trees/btree.h"
#include "engine/idx/trees/store/node.h"
#include "engine/key/writer.h"

namespace engine::ctx {
struct IndexStores;
}
namespace engine::key {
struct IndexNames;
}

namespace engine::idx {

// Where a map keeps its parts: its tree nodes' kind, and the store keys of
// its state record and of an id's reverse entry.
struct IdMapPlaces {
  trees::TreeNodeProvider::Kind nodes;
  Result<key::Key> (*state)(const key::IndexNames&, std::optional<std::uint64_t>);
  Result<key::Key> (*entry)(const key::IndexNames&, std::uint64_t);
};

// `Keys` is the tree's key kind (trees::TrieKeys or trees::FSTKeys).
template <class Keys>
class IdMap {
 public:
  using Tree = trees::BTree<Keys>;
  using Store = typename Tree::Store;

  // Reads the state record (absent: an empty tree of `default_order`, no
  // freed ids, counter 0) and takes the tree's store at the stored
  // generation. A stored state that does not read fails with its Revision
  // error; an order below 2 with "Minimum degree should be >= 2", whatever
  // is stored. Writes nothing. `stores` is not null.
  static Result<IdMap> make(std::shared_ptr<ctx::IndexStores> stores, kvs::Transaction& tx,
                            std::shared_ptr<const key::IndexNames> ikb, const IdMapPlaces& places,
                            std::uint32_t default_order, trees::TreeStoreMode mode, std::uint32_t cache_size);

  // The key's id and whether it is new: a new one is allocated, its reverse
  // entry written. Write handles only.
  Result<std::pair<std::uint64_t, bool>> resolve(kvs::Transaction& tx, std::string_view key);
  // The key's id, allocating nothing. Read handles only.
  Result<std::optional<std::uint64_t>> lookup(kvs::Transaction& tx, std::string_view key) const {
    return tree_.search(tx, store_, key);
  }
  // Forgets the key and frees its id; nothing (and no write) for a key the
  // map does not hold.
  Result<std::optional<std::uint64_t>> remove_key(kvs::Transaction& tx, std::string_view key);
  // Forgets the key of that id and frees it; nothing for an id without a
  // reverse entry.
  Result<void> remove_id(kvs::Transaction& tx, std::uint64_t id);
  // Writes the stored state record again as it stands (deletes it where
  // none is stored), changing nothing: the commit then meets any other
  // that changed the map since this snapshot.
  Result<void> rewrite_state(kvs::Transaction& tx);
  // The reverse entry's key of an id, and the entry itself.
  Result<key::Key> entry_key(std::uint64_t id) const { return places_.entry(*ikb_, id); }
  Result<std::optional<trees::Bytes>> key_of(kvs::Transaction& tx, std::uint64_t id) const;
  // The id a new key takes, in memory only.
  Result<std::uint64_t> next_id();

  // Writes the changed nodes and then the state record; nothing when no
  // node changed.
  Result<void> finish(kvs::Transaction& tx, ctx::Workers* workers);
  // Ends one document's changes (see TreeStore::mark).
  void mark() { store_.mark(); }
  // Save points of what the map holds in memory: its tree's state and
  // nodes, the freed ids and the counter.
  void point(base::PointOp op) {
    tree_.point(op);
    store_.point(op);
    base::on_point(op, free_ids_, id_counter_);
  }
  std::size_t kept_nodes() const { return store_.nodes().size(); }
  Result<trees::BTreeStatistics> statistics(kvs::Transaction& tx) const { return tree_.statistics(tx, store_); }

  const Tree& tree() const { return tree_; }
  Store& store() const { return store_; }
  const rev::BState& tree_state() const { return tree_.state(); }
  const std::optional<base::roaring::Bitmap64>& free_ids() const { return free_ids_.get(); }
  std::uint64_t id_counter() const { return id_counter_.get(); }

 private:
  IdMap(std::shared_ptr<ctx::IndexStores> stores, std::shared_ptr<const key::IndexNames> ikb,
        const IdMapPlaces& places, trees::Bytes state_key, Tree tree, Store store,
        std::optional<base::roaring::Bitmap64> free_ids, std::uint64_t id_counter)
      : stores_(std::move(stores)),
        ikb_(std::move(ikb)),
        places_(places),
        state_key_(std::move(state_key)),
        tree_(std::move(tree)),
        store_(std::move(store)),
        free_ids_(std::move(free_ids)),
        id_counter_(id_counter) {}

  void free_id(std::uint64_t id);

  std::shared_ptr<ctx::IndexStores> stores_;
  std::shared_ptr<const key::IndexNames> ikb_;
  IdMapPlaces places_;
  trees::Bytes state_key_;
  Tree tree_;
  mutable Store store_;
  base::SavePointedValue<std::optional<base::roaring::Bitmap64>> free_ids_;
  base::SavePointedValue<std::uint64_t> id_counter_;
};

extern template class IdMap<trees::TrieKeys>;
extern template class IdMap<trees::FSTKeys>;

}  // namespace engine::idx
