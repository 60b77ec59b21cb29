/*
 * Decodes tree states and id sets from their stored bytes, and ends a tree's changes in a
 * transaction. Both finish_tree overloads lead to one template: the store writes its nodes, then
 * the state is raised and written, then the next cache is offered, and any error stops the
 * sequence.
 */
#include "engine/idx/trees/store/tree_state.h"

#include <algorithm>

#include "engine/kvs/tx/transaction.h"
#include "engine/rev/index_state.h"

namespace engine::idx::trees {

namespace {

template <class BK, class Caches>
Result<void> finish_any(Caches& caches, kvs::Transaction& tx, TreeStore<BTreeNode<BK>>& store, rev::BState& state,
                        const Bytes& state_key, const EncodeState& encode, ctx::Workers* workers) {
  // Read before finish, which resets the store's marks: three marked operations give 3 here and
  // take generation 4 to 7. The store passes the same count to its next cache, so both move
  // equally.
  const std::uint64_t steps = std::max<std::uint64_t>(store.steps(), 1);
  auto next = TRY(store.finish(tx, workers));
  if (!next) return {};
  if (state.generation > UINT64_MAX - steps) return fail(err::Internal("the tree's generation cannot grow any more"));
  state.generation += steps;
  Bytes val = TRY(encode(state));
  TRY(tx.set(state_key, std::move(val)));
  // Comes last, so a failed encode or set offers no cache.
  caches.new_cache(tx, std::move(*next));
  return {};
}

}  // namespace

Result<rev::BState> bstate_try_from(std::span<const std::uint8_t> bytes) {
  rev::Input first(bytes);
  auto r = rev::read_versioned<rev::BState>(first);
  if (r) return *r;
  // Each attempt gets its own input over the same bytes, so none starts where a failed one
  // stopped.
  rev::Input skip(bytes);
  if (auto s = rev::read_bstate_skip(skip)) return *s;
  rev::Input plain(bytes);
  if (auto s = rev::read_bstate_first(plain)) return *s;
  return fail(rev::to_error(r.error()));
}

Result<base::roaring::Bitmap64> id_set_try_from(std::span<const std::uint8_t> bytes) {
  rev::Input in(bytes);
  auto r = rev::read_id_set(in);
  // The reader's own words, without the stored form's kind prefix.
  if (!r) return fail(err::Io(err::component_error(r.error().text.empty() ? r.error().message() : r.error().text)));
  return std::move(*r);
}

Bytes id_set_to_bytes(const base::roaring::Bitmap64& set) {
  Bytes out;
  set.write_portable(out);
  return out;
}

Result<void> finish_tree(ctx::IndexStores& stores, kvs::Transaction& tx, TreeStore<BTreeNode<TrieKeys>>& store,
                         rev::BState& state, const Bytes& state_key, const EncodeState& encode,
                         ctx::Workers* workers) {
  return finish_any<TrieKeys>(index_registries(stores).btree, tx, store, state, state_key, encode, workers);
}

Result<void> finish_tree(ctx::IndexStores& stores, kvs::Transaction& tx, TreeStore<BTreeNode<FSTKeys>>& store,
                         rev::BState& state, const Bytes& state_key, const EncodeState& encode,
                         ctx::Workers* workers) {
  // The key type picks the registry: FSTKeys go to btree_fst, TrieKeys to btree.
  return finish_any<FSTKeys>(index_registries(stores).btree_fst, tx, store, state, state_key, encode, workers);
}

}  // namespace engine::idx::trees
