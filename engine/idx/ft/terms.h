#pragma once
// The term dictionary of a full-text index: term texts to ids through the
// terms tree, ids back to texts through one bu entry each. Ids of removed
// terms go out again first, smallest first; the counter never wraps.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/idx/docids.h"
#include "engine/idx/ft/postings.h"

namespace engine::idx::ft {

class Terms {
 public:
  // Reads the terms state record (absent: an empty tree of `default_order`,
  // no freed ids, counter 0) and takes the tree's store at the stored
  // generation. An order below 2 fails with "Minimum degree should be >=
  // 2", whatever is stored. Writes nothing.
  static Result<Terms> make(std::shared_ptr<ctx::IndexStores> stores, kvs::Transaction& tx,
                            std::shared_ptr<const key::IndexNames> ikb, std::uint32_t default_order, AccessMode mode,
                            std::uint32_t cache_size);

  // The term's id, created with its bu entry when the dictionary lacks it.
  // Write handles only.
  Result<TermId> resolve_term_id(kvs::Transaction& tx, std::string_view term);
  // The term's id, creating nothing. Read handles only.
  Result<std::optional<TermId>> get_term_id(kvs::Transaction& tx, std::string_view term) const;
  // Removes the term of that id and frees the id; nothing for an id
  // without a bu entry.
  Result<void> remove_term_id(kvs::Transaction& tx, TermId id);
  // The id a new term takes, in memory only.
  Result<TermId> get_next_term_id();
  // Writes the changed nodes and then the state record; nothing when no
  // node changed.
  Result<void> finish(kvs::Transaction& tx, ctx::Workers* workers = nullptr);
  // Ends one document's changes (see TreeStore::mark).
  void mark() { store_.mark(); }
  std::size_t kept_nodes() const { return store_.nodes().size(); }
  Result<BStatistics> statistics(kvs::Transaction& tx) const;

  const rev::BState& tree_state() const { return tree_.state(); }
  const std::optional<base::roaring::Bitmap64>& free_ids() const { return free_ids_; }
  std::uint64_t id_counter() const { return id_counter_; }

 private:
  using Tree = trees::BTree<trees::FSTKeys>;
  using Store = Tree::Store;
  Terms(std::shared_ptr<ctx::IndexStores> stores, std::shared_ptr<const key::IndexNames> ikb, Bytes state_key,
        Tree tree, Store store, std::optional<base::roaring::Bitmap64> free_ids, std::uint64_t id_counter)
      : stores_(std::move(stores)),
        ikb_(std::move(ikb)),
        state_key_(std::move(state_key)),
        tree_(std::move(tree)),
        store_(std::move(store)),
        free_ids_(std::move(free_ids)),
        id_counter_(id_counter) {}

  std::shared_ptr<ctx::IndexStores> stores_;
  std::shared_ptr<const key::IndexNames> ikb_;
  Bytes state_key_;
  Tree tree_;
  mutable Store store_;
  std::optional<base::roaring::Bitmap64> free_ids_;
  std::uint64_t id_counter_ = 0;
};

}  // namespace engine::idx::ft
