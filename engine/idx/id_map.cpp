/*
 * Keeps the two directions of a key-to-id map in step. Reverse entries are written and deleted in
 * the transaction at once, while the tree's state, the freed ids and the counter change in memory
 * until finish writes them. A handle that changed the map must therefore be finished before its
 * transaction commits, or the stored tree and the reverse entries would disagree.
 */
#include "engine/idx/id_map.h"

#include <string>
#include <type_traits>
#include <utility>

#include "engine/idx/trees/store/ids.h"
#include "engine/idx/trees/store/index_stores.h"
#include "engine/idx/trees/store/tree_state.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/index_state.h"

namespace engine::idx {

template <class Keys>
Result<IdMap<Keys>> IdMap<Keys>::make(std::shared_ptr<ctx::IndexStores> stores, kvs::Transaction& tx,
                                      std::shared_ptr<const key::IndexNames> ikb, const IdMapPlaces& places,
                                      std::uint32_t default_order, trees::TreeStoreMode mode,
                                      std::uint32_t cache_size) {
  rev::IdAllocatorState state = TRY(trees::new_id_allocator_state(default_order));
  trees::Bytes state_key = TRY(places.state(*ikb, std::nullopt));
  // A stored record replaces the whole default, so default_order shapes only a map that has none
  // yet.
  if (auto val = TRY(tx.get(state_key))) state = TRY(rev::from_stored_value<rev::IdAllocatorState>(*val));
  trees::TreeNodeProvider provider(places.nodes, ikb);
  auto take_store = [&] {
    if constexpr (std::is_same_v<Keys, trees::FSTKeys>)
      return trees::get_store_btree_fst(*stores, tx, provider, state.tree.generation, mode, cache_size);
    else
      return trees::get_store_btree(*stores, tx, provider, state.tree.generation, mode, cache_size);
  };
  // The generation comes from the state, so the record has to be read before the store is taken.
  Store store = TRY(take_store());
  return IdMap(std::move(stores), std::move(ikb), places, std::move(state_key), Tree(state.tree), std::move(store),
               std::move(state.free_ids), state.next_id);
}

template <class Keys>
Result<std::pair<std::uint64_t, bool>> IdMap<Keys>::resolve(kvs::Transaction& tx, std::string_view key) {
  if (auto id = TRY(tree_.search_mut(tx, store_, key))) return std::pair(*id, false);
  const std::uint64_t id = TRY(next_id());
  TRY(tx.set(places_.entry(*ikb_, id), trees::Bytes(key.begin(), key.end())));
  TRY(tree_.insert(tx, store_, std::string(key), id));
  return std::pair(id, true);
}

template <class Keys>
Result<std::optional<std::uint64_t>> IdMap<Keys>::remove_key(kvs::Transaction& tx, std::string_view key) {
  auto id = TRY(tree_.delete_key(tx, store_, std::string(key)));
  if (!id) return std::optional<std::uint64_t>();
  TRY(tx.del(places_.entry(*ikb_, *id)));
  // Freed last: if either delete fails, the id is not offered again while its entry may still
  // stand.
  free_id(*id);
  return id;
}

template <class Keys>
Result<void> IdMap<Keys>::remove_id(kvs::Transaction& tx, std::uint64_t id) {
  auto text = TRY(tx.get(places_.entry(*ikb_, id)));
  // Returning here also keeps a second removal of the same id from freeing it twice.
  if (!text) return {};
  TRY(tree_.delete_key(tx, store_, std::string(text->begin(), text->end())));
  TRY(tx.del(places_.entry(*ikb_, id)));
  free_id(id);
  return {};
}

template <class Keys>
Result<void> IdMap<Keys>::rewrite_state(kvs::Transaction& tx) {
  // Takes the record from the transaction, not from memory, so changes not yet finished are not
  // written.
  if (auto stored = TRY(tx.get(state_key_))) return tx.set(state_key_, std::move(*stored));
  return tx.del(state_key_);
}

template <class Keys>
Result<std::optional<trees::Bytes>> IdMap<Keys>::key_of(kvs::Transaction& tx, std::uint64_t id) const {
  return tx.get(places_.entry(*ikb_, id));
}

template <class Keys>
void IdMap<Keys>::free_id(std::uint64_t id) {
  auto& free = free_ids_.edit();
  // The bitmap is absent until a first id is freed; next_id reads its presence as the sign that
  // there may be one to reuse.
  if (!free) free.emplace();
  free->add(id);
}

// Only what the allocation changes is kept for a save point: the freed ids
// when it takes one, else the counter.
template <class Keys>
Result<std::uint64_t> IdMap<Keys>::next_id() {
  const bool freed = free_ids_.get().has_value();
  rev::IdAllocatorState alloc{std::as_const(tree_).state(), std::nullopt, id_counter_.get()};
  if (freed) alloc.free_ids = std::move(free_ids_.edit());
  // Kept as a Result without TRY: the freed ids have been moved into alloc, and an early return on
  // failure would lose them before the next line puts them back.
  auto id = trees::next_id(alloc);
  if (freed) free_ids_.edit() = std::move(alloc.free_ids);
  if (alloc.next_id != id_counter_.get()) id_counter_.assign(alloc.next_id);
  return id;
}

template <class Keys>
Result<void> IdMap<Keys>::finish(kvs::Transaction& tx, ctx::Workers* workers) {
  return trees::finish_tree(
      *stores_, tx, store_, tree_.edit_state(), state_key_,
      [&](const rev::BState& s) {
        return rev::to_stored_value(rev::IdAllocatorState{s, free_ids_.get(), id_counter_.get()});
      },
      workers);
}

// The member bodies are only in this source file, so another key kind needs its own instantiation
// here to link.
template class IdMap<trees::TrieKeys>;
template class IdMap<trees::FSTKeys>;

}  // namespace engine::idx
