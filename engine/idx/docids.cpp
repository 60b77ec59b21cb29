#include "engine/idx/docids.h"

#include <algorithm>
#include <string>

#include "engine/idx/trees/store/ids.h"
#include "engine/idx/trees/store/tree_state.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/index_state.h"

namespace engine::idx {

namespace {

std::string key_text(std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); }

}  // namespace

Result<DocIds> DocIds::make(std::shared_ptr<ctx::IndexStores> stores, kvs::Transaction& tx, AccessMode mode,
                            std::shared_ptr<const key::IndexNames> ikb, std::uint32_t default_order,
                            std::uint32_t cache_size) {
  if (!stores) return fail(err::unreachable("No index stores"));
  rev::IdAllocatorState state = TRY(trees::new_id_allocator_state(default_order));
  Bytes state_key = TRY(key::index::bd(*ikb, std::nullopt));
  if (auto val = TRY(tx.get(state_key))) state = TRY(rev::from_stored_value<rev::IdAllocatorState>(*val));
  trees::TreeNodeProvider provider(trees::TreeNodeProvider::Kind::DocIds, ikb);
  Store store = TRY(trees::get_store_btree(*stores, tx, provider, state.tree.generation, mode, cache_size));
  return DocIds(std::move(stores), std::move(ikb), std::move(state_key), Tree(state.tree), std::move(store),
                std::move(state.free_ids), state.next_id);
}

Result<Resolved> DocIds::resolve(kvs::Transaction& tx, std::span<const std::uint8_t> doc_key) {
  std::string key = key_text(doc_key);
  if (auto id = TRY(tree_.search_mut(tx, store_, key))) return Resolved::Existing(*id);
  rev::IdAllocatorState alloc{tree_.state(), std::move(free_ids_), id_counter_};
  auto id = trees::next_id(alloc);
  free_ids_ = std::move(alloc.free_ids);
  id_counter_ = alloc.next_id;
  if (!id) return fail(std::move(id.error()));
  TRY(tx.set(key::index::bi(*ikb_, *id), Bytes(doc_key.begin(), doc_key.end())));
  TRY(tree_.insert(tx, store_, std::move(key), *id));
  return Resolved::New(*id);
}

Result<std::optional<DocId>> DocIds::lookup(kvs::Transaction& tx, std::span<const std::uint8_t> doc_key) const {
  return tree_.search(tx, store_, key_text(doc_key));
}

Result<std::optional<DocId>> DocIds::remove(kvs::Transaction& tx, std::span<const std::uint8_t> doc_key) {
  auto id = TRY(tree_.delete_key(tx, store_, key_text(doc_key)));
  if (!id) return std::optional<DocId>();
  TRY(tx.del(key::index::bi(*ikb_, *id)));
  if (!free_ids_) free_ids_.emplace();
  free_ids_->add(*id);
  return id;
}

Result<std::optional<Bytes>> DocIds::get_doc_key(kvs::Transaction& tx, DocId id) const {
  return tx.get(key::index::bi(*ikb_, id));
}

Result<std::vector<std::pair<DocId, Bytes>>> DocIds::get_doc_keys(kvs::Transaction& tx, DocId first,
                                                                  std::uint64_t count) const {
  kvs::Range r;
  r.start = TRY(key::index::bi(*ikb_, first));
  if (count == 0 || first > UINT64_MAX - count) {
    r.end = TRY(key::index::bi(*ikb_, UINT64_MAX));
    r.end.push_back(0x00);
  } else {
    r.end = TRY(key::index::bi(*ikb_, first + count));
  }
  const auto limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(count == 0 ? 1 : count, UINT32_MAX));
  std::vector<kvs::Pair> pairs = TRY(tx.scan(std::move(r), limit));
  std::vector<std::pair<DocId, Bytes>> out;
  out.reserve(pairs.size());
  for (kvs::Pair& p : pairs) {
    // The id is the key's last eight bytes, most significant first.
    if (p.first.size() < 8) continue;
    DocId id = 0;
    for (std::size_t i = p.first.size() - 8; i < p.first.size(); ++i) id = (id << 8) | p.first[i];
    out.emplace_back(id, std::move(p.second));
  }
  return out;
}

Result<void> DocIds::finish(kvs::Transaction& tx, ctx::Workers* workers) {
  return trees::finish_tree(
      *stores_, tx, store_, tree_.state(), state_key_,
      [&](const rev::BState& s) { return rev::to_stored_value(rev::IdAllocatorState{s, free_ids_, id_counter_}); },
      workers);
}

Result<BStatistics> DocIds::statistics(kvs::Transaction& tx) const { return tree_.statistics(tx, store_); }

}  // namespace engine::idx
