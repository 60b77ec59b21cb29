/*
 * Opens an M-tree index in a transaction, applies record changes to it and writes the outcome
 * back. The stored state read on opening carries the generation that selects the node cache, and
 * finish stores the next generation together with the cache that belongs to it. In between, a
 * change first turns the record into a document id and then works on the tree one vector at a
 * time. finish has to follow the changes, before the transaction commits.
 */
#include "engine/idx/mtree/index.h"

#include "engine/idx/trees/store/index_stores.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/stored.h"
#include "engine/sql/value.h"

namespace engine::idx::mtree {

namespace {

Result<Store> node_store(ctx::IndexStores& stores, kvs::Transaction& tx,
                         const std::shared_ptr<const key::IndexNames>& ikb, std::uint64_t generation,
                         AccessMode mode, std::size_t cache_size) {
  trees::TreeNodeProvider provider(trees::TreeNodeProvider::Kind::Vector, ikb);
  // Node 0's key names the whole tree's cache in the registry; the node itself is not read here.
  Bytes key = TRY(provider.get_key(0));
  const base::uuid::Uuid build = TRY(trees::tree_build(tx, *ikb));
  trees::CacheRegistry& registry = trees::index_registries(stores).mtree;
  // Captures locals by reference, so it may be called only while this function runs.
  auto make = [&]() -> trees::CacheRegistry::Cache {
    return std::make_shared<trees::TreeCache<MTreeNode>>(generation, key, provider, cache_size, registry.budget(),
                                                         build);
  };
  auto cache = registry.get(tx, key, build, generation, make);
  // The cast is unchecked: it relies on the mtree registry holding only caches of MTreeNode, as
  // `make` builds them.
  return Store(provider, std::static_pointer_cast<trees::TreeCache<MTreeNode>>(std::move(cache)), mode);
}

}  // namespace

Result<MTreeIndex> MTreeIndex::make(std::shared_ptr<ctx::IndexStores> stores, kvs::Transaction& tx,
                                    std::shared_ptr<const key::IndexNames> ikb, const sql::MTreeParams& p,
                                    AccessMode mode) {
  if (!stores) return fail(err::unreachable("No index stores"));
  auto doc_ids = TRY(DocIds::make(stores, tx, mode, ikb, p.doc_ids_order, p.doc_ids_cache));
  Bytes state_key = TRY(key::index::vm(*ikb, std::nullopt));
  // The definition's capacity counts only until a state is stored, since a stored one replaces
  // this whole value: stored 2 with a definition of 40 stays 2.
  rev::MState state{p.capacity, std::nullopt, 0, 0};
  if (auto val = TRY(tx.get(state_key))) state = TRY(rev::from_stored_value<rev::MState>(*val));
  // Checked after the read, so that a stored capacity is covered as well as a defined one.
  TRY(check_capacity(state.node_capacity));
  Store store = TRY(node_store(*stores, tx, ikb, state.generation, mode, p.mtree_cache));
  auto tree = std::make_shared<Locked<TreeAndStore>>(TreeAndStore{MTree(state, p.distance), std::move(store)});
  return MTreeIndex(std::move(stores), std::move(state_key), std::make_shared<Locked<DocIds>>(std::move(doc_ids)),
                    std::move(tree), p.dimension, p.vector_type);
}

Result<SharedVector> MTreeIndex::vector_of(const sql::Value& v) const {
  return TRY(vector::Vector::of_index(vector_type_, dimension_, v)).hash();
}

Result<void> MTreeIndex::index_document(kvs::Transaction& tx, const sql::Thing& rid,
                                        std::span<const sql::Value> values) {
  const Bytes doc_key = TRY(rev::to_stored_value(rid));
  DocId doc = 0;
  {
    std::lock_guard lock(doc_ids_->lock);
    // The id is settled before any vector is converted. If a later value fails, the id and the
    // vectors already inserted stay in this handle; nothing here takes them back.
    doc = TRY(doc_ids_->value.resolve(tx, doc_key)).id;
  }
  std::lock_guard lock(tree_->lock);
  for (const sql::Value& v : values) {
    if (v.is_nullish()) continue;
    SharedVector sv = TRY(vector_of(v));
    TRY(tree_->value.tree.insert(tx, tree_->value.store, sv, doc));
  }
  return {};
}

// `values` must be those the record was indexed with: the tree is told vector by vector where to
// take the document off.
Result<void> MTreeIndex::remove_document(kvs::Transaction& tx, const sql::Thing& rid,
                                         std::span<const sql::Value> values) {
  const Bytes doc_key = TRY(rev::to_stored_value(rid));
  std::optional<DocId> doc;
  {
    std::lock_guard lock(doc_ids_->lock);
    doc = TRY(doc_ids_->value.remove(tx, doc_key));
    if (!doc) return doc_ids_->value.rewrite_state(tx);
  }
  std::lock_guard lock(tree_->lock);
  for (const sql::Value& v : values) {
    if (v.is_nullish()) continue;
    SharedVector sv = TRY(vector_of(v));
    TRY(tree_->value.tree.delete_doc(tx, tree_->value.store, sv, *doc));
  }
  return {};
}

Result<void> MTreeIndex::finish(kvs::Transaction& tx) {
  {
    std::lock_guard lock(doc_ids_->lock);
    TRY(doc_ids_->value.finish(tx));
  }
  std::lock_guard lock(tree_->lock);
  auto next = TRY(tree_->value.store.finish(tx));
  // No changed nodes: the stored state and its generation stay, and so does the cache that goes
  // with them.
  if (!next) return {};
  rev::MState& state = tree_->value.tree.state();
  // Tested before the increment, which would otherwise wrap to 0 and use old generations again.
  if (state.generation == UINT64_MAX) return fail(err::Internal(std::string("the tree's generation cannot grow any more")));
  state.generation += 1;
  // `state` refers to the tree's own state, so a root moved by the changes is written along with
  // the new generation.
  TRY(tx.set(state_key_, TRY(rev::to_stored_value(state))));
  trees::index_registries(*stores_).mtree.offer(tx, std::move(*next));
  return {};
}

Result<BStatistics> MTreeIndex::statistics(kvs::Transaction& tx) const {
  std::lock_guard lock(doc_ids_->lock);
  return doc_ids_->value.statistics(tx);
}

rev::MState MTreeIndex::state() const {
  std::lock_guard lock(tree_->lock);
  return tree_->value.tree.state();
}

}  // namespace engine::idx::mtree
