#include "engine/idx/ft/terms.h"

#include <string>

#include "engine/idx/trees/store/ids.h"
#include "engine/idx/trees/store/tree_state.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/index_state.h"

namespace engine::idx::ft {

Result<Terms> Terms::make(std::shared_ptr<ctx::IndexStores> stores, kvs::Transaction& tx,
                          std::shared_ptr<const key::IndexNames> ikb, std::uint32_t default_order, AccessMode mode,
                          std::uint32_t cache_size) {
  if (!stores) return fail(err::unreachable("No index stores"));
  rev::IdAllocatorState state = TRY(trees::new_id_allocator_state(default_order));
  Bytes state_key = TRY(key::index::bt(*ikb, std::nullopt));
  if (auto val = TRY(tx.get(state_key))) state = TRY(rev::from_stored_value<rev::IdAllocatorState>(*val));
  trees::TreeNodeProvider provider(trees::TreeNodeProvider::Kind::Terms, ikb);
  Store store = TRY(trees::get_store_btree_fst(*stores, tx, provider, state.tree.generation, mode, cache_size));
  return Terms(std::move(stores), std::move(ikb), std::move(state_key), Tree(state.tree), std::move(store),
               std::move(state.free_ids), state.next_id);
}

Result<TermId> Terms::resolve_term_id(kvs::Transaction& tx, std::string_view term) {
  if (auto id = TRY(tree_.search_mut(tx, store_, term))) return *id;
  const TermId id = TRY(get_next_term_id());
  TRY(tx.set(key::index::bu(*ikb_, id), Bytes(term.begin(), term.end())));
  TRY(tree_.insert(tx, store_, std::string(term), id));
  return id;
}

Result<std::optional<TermId>> Terms::get_term_id(kvs::Transaction& tx, std::string_view term) const {
  return tree_.search(tx, store_, term);
}

Result<void> Terms::remove_term_id(kvs::Transaction& tx, TermId id) {
  auto text = TRY(tx.get(key::index::bu(*ikb_, id)));
  if (!text) return {};
  TRY(tree_.delete_key(tx, store_, std::string(text->begin(), text->end())));
  TRY(tx.del(key::index::bu(*ikb_, id)));
  if (!free_ids_) free_ids_.emplace();
  free_ids_->add(id);
  return {};
}

Result<TermId> Terms::get_next_term_id() {
  rev::IdAllocatorState alloc{tree_.state(), std::move(free_ids_), id_counter_};
  auto id = trees::next_id(alloc);
  free_ids_ = std::move(alloc.free_ids);
  id_counter_ = alloc.next_id;
  return id;
}

Result<void> Terms::finish(kvs::Transaction& tx, ctx::Workers* workers) {
  return trees::finish_tree(
      *stores_, tx, store_, tree_.state(), state_key_,
      [&](const rev::BState& s) { return rev::to_stored_value(rev::IdAllocatorState{s, free_ids_, id_counter_}); },
      workers);
}

Result<BStatistics> Terms::statistics(kvs::Transaction& tx) const { return tree_.statistics(tx, store_); }

}  // namespace engine::idx::ft
