/*
 * Joins a B-tree with the node store it works through, and keeps the tree's state as a record of
 * its own under the key the caller gives. `make` loads that state and takes a store to match it;
 * the other methods run the tree's operations on that store, and `finish` hands the edited state
 * and the store over to be written.
 */
#include "engine/idx/ft/u64_tree.h"

#include "engine/idx/trees/store/tree_state.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/index_state.h"

namespace engine::idx::ft {

Result<U64Tree> U64Tree::make(std::shared_ptr<ctx::IndexStores> stores, kvs::Transaction& tx, AccessMode mode,
                              trees::TreeNodeProvider provider, Bytes state_key, std::uint32_t default_order,
                              std::uint32_t cache_size) {
  if (!stores) return fail(err::unreachable("No index stores"));
  // Made even when a state is stored, so a `default_order` that is refused here fails the call
  // either way.
  rev::BState state = TRY(trees::new_bstate(default_order));
  if (auto val = TRY(tx.get(state_key))) state = TRY(trees::bstate_try_from(*val));
  // Must follow the read above: the store is taken at the generation of the stored state, if there
  // is one.
  Store store = TRY(trees::get_store_btree(*stores, tx, provider, state.generation, mode, cache_size));
  return U64Tree(std::move(stores), std::move(state_key), Tree(state), std::move(store));
}

Result<std::optional<std::uint64_t>> U64Tree::get(kvs::Transaction& tx, const std::string& key) const {
  return tree_.search(tx, store_, key);
}

// Can be const because `store_` is mutable.
Result<std::optional<std::uint64_t>> U64Tree::get_mut(kvs::Transaction& tx, const std::string& key) const {
  return tree_.search_mut(tx, store_, key);
}

Result<void> U64Tree::set(kvs::Transaction& tx, std::string key, std::uint64_t value) {
  return tree_.insert(tx, store_, std::move(key), value);
}

Result<std::optional<std::uint64_t>> U64Tree::remove(kvs::Transaction& tx, std::string key) {
  return tree_.delete_key(tx, store_, std::move(key));
}

Result<void> U64Tree::finish(kvs::Transaction& tx, ctx::Workers* workers) {
  return trees::finish_tree(
      *stores_, tx, store_, tree_.edit_state(), state_key_, [](const rev::BState& s) { return rev::to_stored_value(s); },
      workers);
}

Result<BStatistics> U64Tree::statistics(kvs::Transaction& tx) const { return tree_.statistics(tx, store_); }

}  // namespace engine::idx::ft
