#include "engine/idx/id_map.h"

#include <string>
#include <type_traits>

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
  if (auto val = TRY(tx.get(state_key))) state = TRY(rev::from_stored_value<rev::IdAllocatorState>(*val));
  trees::TreeNodeProvider provider(places.nodes, ikb);
  auto take_store = [&] {
    if constexpr (std::is_same_v<Keys, trees::FSTKeys>)
      return trees::get_store_btree_fst(*stores, tx, provider, state.tree.generation, mode, cache_size);
    else
      return trees::get_store_btree(*stores, tx, provider, state.tree.generation, mode, cache_size);
  };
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
  if (!free_ids_) free_ids_.emplace();
  free_ids_->add(*id);
  return id;
}

template <class Keys>
Result<void> IdMap<Keys>::remove_id(kvs::Transaction& tx, std::uint64_t id) {
  auto text = TRY(tx.get(places_.entry(*ikb_, id)));
  if (!text) return {};
  TRY(tree_.delete_key(tx, store_, std::string(text->begin(), text->end())));
  TRY(tx.del(places_.entry(*ikb_, id)));
  if (!free_ids_) free_ids_.emplace();
  free_ids_->add(id);
  return {};
}

template <class Keys>
Result<std::optional<trees::Bytes>> IdMap<Keys>::key_of(kvs::Transaction& tx, std::uint64_t id) const {
  return tx.get(places_.entry(*ikb_, id));
}

template <class Keys>
Result<std::uint64_t> IdMap<Keys>::next_id() {
  rev::IdAllocatorState alloc{tree_.state(), std::move(free_ids_), id_counter_};
  auto id = trees::next_id(alloc);
  free_ids_ = std::move(alloc.free_ids);
  id_counter_ = alloc.next_id;
  return id;
}

template <class Keys>
Result<void> IdMap<Keys>::finish(kvs::Transaction& tx, ctx::Workers* workers) {
  return trees::finish_tree(
      *stores_, tx, store_, tree_.state(), state_key_,
      [&](const rev::BState& s) { return rev::to_stored_value(rev::IdAllocatorState{s, free_ids_, id_counter_}); },
      workers);
}

template class IdMap<trees::TrieKeys>;
template class IdMap<trees::FSTKeys>;

}  // namespace engine::idx
