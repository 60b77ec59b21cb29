#pragma once
// The datastore's registries of index tree caches: the stores of a tree at
// its generation, and forgetting the caches of removed indexes. Removals
// act at once and stay done whatever becomes of the removing transaction;
// they only drop caches, never stored data.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/ctx/context.h"
#include "engine/idx/hnsw/index.h"
#include "engine/idx/hnsw/registry.h"
#include "engine/idx/trees/btree.h"

namespace engine::sql {
struct DefineIndexStatement;
struct HnswParams;
}
namespace engine::ctx {
struct Options;
}

namespace engine::ctx {

struct IndexRegistries {
  // What every tree cache of the datastore holds, together.
  std::shared_ptr<idx::trees::CacheBudget> budget = std::make_shared<idx::trees::CacheBudget>();
  // Doc ids, doc lengths and postings trees, and M-tree doc ids.
  idx::trees::TreeCaches<idx::trees::BTreeNode<idx::trees::TrieKeys>> btree{budget};
  // Terms trees.
  idx::trees::TreeCaches<idx::trees::BTreeNode<idx::trees::FSTKeys>> btree_fst{budget};
  // The vector trees of M-tree indexes, by the node-0 key.
  idx::trees::CacheRegistry mtree{budget};
  // The shared objects of HNSW indexes.
  idx::hnsw::HnswRegistry hnsw;
};

}  // namespace engine::ctx

namespace engine::idx::trees {

ctx::IndexRegistries& index_registries(ctx::IndexStores& stores);

// The build of the trees of index `names` that `tx` sees: its table's
// index marker (nil without a table); the error of reading the table.
Result<base::uuid::Uuid> tree_build(kvs::Transaction& tx, const key::IndexNames& names);

// Gives the trees of the table's indexes a build no cache has seen, as a
// definition of one of them does (the table's index marker, renewed in
// `tx`): trees begun anew under the names of others then meet none of
// their cached nodes, whatever those left in the caches after they were
// dropped. Nothing without a table; the error of reading or writing it.
Result<void> renew_tree_build(kvs::Transaction& tx, std::string_view ns, std::string_view db, std::string_view tb);

// A store of the tree at `generation`, of the build `tx` sees, over the
// cache `tx` should see; the key encoding error for names holding 0x00, or
// the error of reading the build.
Result<TreeStore<BTreeNode<TrieKeys>>> get_store_btree(ctx::IndexStores& stores, kvs::Transaction& tx,
                                                       const TreeNodeProvider& provider, std::uint64_t generation,
                                                       TreeStoreMode mode, std::size_t cache_size);
Result<TreeStore<BTreeNode<FSTKeys>>> get_store_btree_fst(ctx::IndexStores& stores, kvs::Transaction& tx,
                                                          const TreeNodeProvider& provider, std::uint64_t generation,
                                                          TreeStoreMode mode, std::size_t cache_size);

// The shared object of an HNSW index that the context's transaction reads
// and changes it through, made on first use (hnsw::HnswIndex::get_or_create).
Result<std::shared_ptr<hnsw::HnswIndex>> get_index_hnsw(ctx::IndexStores& stores, const ctx::Context& ctx,
                                                        const ctx::Options& opt, const sql::DefineIndexStatement& ix,
                                                        const sql::HnswParams& p);

// A build of the HNSW definition `ix` in the context's transaction, which
// defines it: its records change the object it holds, which the registry
// holds once the transaction commits (HnswRegistry::changing).
Result<hnsw::HnswIndex::BuildScope> begin_hnsw_build(ctx::IndexStores& stores, const ctx::Context& ctx,
                                                     const ctx::Options& opt, const sql::DefineIndexStatement& ix,
                                                     const sql::HnswParams& p);

// Forgets the caches of one index by its definition: the four trees of a
// full-text index, the two of an M-tree index, the objects of an HNSW
// index; nothing for the others. Removed in `tx`, whose held writes were
// flushed: an HNSW index's view in it goes with the index, and its commit
// is the definition's last change.
Result<void> remove_index(ctx::IndexStores& stores, kvs::Transaction& tx, std::string_view ns, std::string_view db,
                          const sql::DefineIndexStatement& ix);
// The cascades read the definitions below the removed one in `tx` and stop
// at the first error.
Result<void> index_removed(ctx::IndexStores& stores, kvs::Transaction& tx, std::string_view ns, std::string_view db,
                           std::string_view tb, std::string_view ix);
Result<void> table_removed(ctx::IndexStores& stores, kvs::Transaction& tx, std::string_view ns, std::string_view db,
                           std::string_view tb);
Result<void> database_removed(ctx::IndexStores& stores, kvs::Transaction& tx, std::string_view ns,
                              std::string_view db);
Result<void> namespace_removed(ctx::IndexStores& stores, kvs::Transaction& tx, std::string_view ns);

}  // namespace engine::idx::trees
