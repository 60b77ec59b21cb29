/*
 * Connects a transaction to the index caches shared across the datastore. Opening a tree store
 * reads the table's marker through the transaction, then asks the registry for the cache of that
 * build and generation. Removal runs from namespace to database to table to index, and ends in
 * remove_index, which picks the registries by the kind of index. The cascades read definitions
 * through the same transaction, so they must run while those definitions can still be read there.
 */
#include "engine/idx/trees/store/index_stores.h"

#include <memory>
#include <string>

#include "base/uuid/uuid.h"
#include "engine/ctx/options.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/catalogue.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/define.h"

namespace engine::idx::trees {

ctx::IndexRegistries& index_registries(ctx::IndexStores& stores) {
  // Callers racing on first use wait here until one of them has made the registries, so all get
  // the same object. The reference is good for as long as `stores` keeps it.
  std::call_once(stores.registries_made, [&] { stores.registries = std::make_shared<ctx::IndexRegistries>(); });
  return *stores.registries;
}

Result<base::uuid::Uuid> tree_build(kvs::Transaction& tx, const key::IndexNames& names) {
  auto t = tx.get_tb(names.ns, names.db, names.tb);
  if (t) return (*t)->cache_indexes_ts;
  // A missing table is an answer, not a failure: the nil id serves as its build. Other errors are
  // passed on, since taking them for nil could pair a tree with the wrong cache.
  if (t.error().is(err::Kind::TbNotFound)) return base::uuid::Uuid();
  return fail(std::move(t.error()));
}

Result<void> renew_tree_build(kvs::Transaction& tx, std::string_view ns, std::string_view db, std::string_view tb) {
  // The member pointer picks which of the table's markers is renewed: the one tree_build reads.
  auto renewed = kvs::renew_table_marker(tx, ns, db, tb, &sql::DefineTableStatement::cache_indexes_ts);
  if (!renewed) {
    if (renewed.error().is(err::Kind::TbNotFound)) return {};
    return fail(std::move(renewed.error()));
  }
  // Table definitions already cached in this transaction would still carry the old marker, and
  // tree_build would go on finding the old caches.
  tx.cache().clear();
  return {};
}

Result<TreeStore<BTreeNode<TrieKeys>>> get_store_btree(ctx::IndexStores& stores, kvs::Transaction& tx,
                                                       const TreeNodeProvider& provider, std::uint64_t generation,
                                                       TreeStoreMode mode, std::size_t cache_size) {
  // Read in the same transaction as the tree, so that the cache matches the definition this
  // transaction sees, its own uncommitted renewal included.
  const base::uuid::Uuid build = TRY(tree_build(tx, *provider.ikb()));
  auto cache = TRY(index_registries(stores).btree.get_cache(tx, generation, provider, cache_size, build));
  return TreeStore<BTreeNode<TrieKeys>>(provider, std::move(cache), mode);
}

Result<TreeStore<BTreeNode<FSTKeys>>> get_store_btree_fst(ctx::IndexStores& stores, kvs::Transaction& tx,
                                                          const TreeNodeProvider& provider, std::uint64_t generation,
                                                          TreeStoreMode mode, std::size_t cache_size) {
  const base::uuid::Uuid build = TRY(tree_build(tx, *provider.ikb()));
  auto cache = TRY(index_registries(stores).btree_fst.get_cache(tx, generation, provider, cache_size, build));
  return TreeStore<BTreeNode<FSTKeys>>(provider, std::move(cache), mode);
}

Result<std::shared_ptr<hnsw::HnswIndex>> get_index_hnsw(ctx::IndexStores& stores, const ctx::Context& ctx,
                                                        const ctx::Options& opt, const sql::DefineIndexStatement& ix,
                                                        const sql::HnswParams& p) {
  return hnsw::HnswIndex::get_or_create(stores, ctx, opt, ix, p);
}

Result<hnsw::HnswIndex::BuildScope> begin_hnsw_build(ctx::IndexStores& stores, const ctx::Context& ctx,
                                                     const ctx::Options& opt, const sql::DefineIndexStatement& ix,
                                                     const sql::HnswParams& p) {
  const auto [ns, db] = TRY(opt.selection());
  auto tx = TRY(ctx.tx());
  const key::IndexNames names{std::string(ns), std::string(db), ix.what, ix.name};
  // The key without an element is the registry's name for the index. remove_index forms the same
  // bytes; were the two to differ, a removal would miss this build's object.
  const key::Key k = TRY(key::index::vm(names, std::nullopt));
  const std::string bytes(k.begin(), k.end());
  hnsw::HnswRegistry& registry = index_registries(stores).hnsw;
  // Told first, so that an object made for the build is not taken for the
  // current definition's before the commit.
  registry.changing(bytes, *tx);
  auto index = TRY(get_index_hnsw(stores, ctx, opt, ix, p));
  // Told again now that the object exists. This has to precede the return, which moves `index`
  // away.
  registry.changing(bytes, *tx, index);
  return hnsw::HnswIndex::begin_build(std::move(index), *tx, hnsw::HnswIndex::reads(opt));
}

Result<void> remove_index(ctx::IndexStores& stores, kvs::Transaction& tx, std::string_view ns, std::string_view db,
                          const sql::DefineIndexStatement& ix) {
  using K = TreeNodeProvider::Kind;
  // Shared, because each provider made below holds the same names.
  auto ikb = std::make_shared<const key::IndexNames>(
      key::IndexNames{std::string(ns), std::string(db), std::string(ix.what), std::string(ix.name)});
  ctx::IndexRegistries& r = index_registries(stores);
  // An index of any other kind matches no branch and succeeds with nothing done. An error part way
  // leaves the caches already dropped as they are: if Postings fails, DocIds and DocLengths are
  // gone and Terms is not reached.
  if (std::holds_alternative<sql::Index::Search>(ix.index.v)) {
    for (K k : {K::DocIds, K::DocLengths, K::Postings}) TRY(r.btree.remove_caches(TreeNodeProvider(k, ikb), &tx));
    // Terms nodes have FSTKeys, so their caches are in the other registry.
    TRY(r.btree_fst.remove_caches(TreeNodeProvider(K::Terms, ikb), &tx));
  } else if (std::holds_alternative<sql::Index::MTree>(ix.index.v)) {
    TRY(r.btree.remove_caches(TreeNodeProvider(K::DocIds, ikb), &tx));
    // Vector trees are registered under the key of node 0, whatever the generation, so one key is
    // enough.
    r.mtree.remove(TRY(TreeNodeProvider(K::Vector, ikb).get_key(0)), &tx);
  } else if (std::holds_alternative<sql::Index::Hnsw>(ix.index.v)) {
    const key::Key k = TRY(key::index::vm(*ikb, std::nullopt));
    const std::string bytes(k.begin(), k.end());
    r.hnsw.changing(bytes, tx);
    r.hnsw.remove(bytes);
    // The registry is cleared by key bytes, the transaction's own view by names; without this step
    // the transaction would keep its view of the index.
    hnsw::HnswIndex::let_go(tx, *ikb);
  }
  return {};
}

Result<void> index_removed(ctx::IndexStores& stores, kvs::Transaction& tx, std::string_view ns, std::string_view db,
                           std::string_view tb, std::string_view ix) {
  // Held writes go first, or they would offer caches for what is removed.
  TRY(tx.flush_deferred());
  // The definition tells which kind of index goes, so it must still be readable here; failing to
  // read it ends the call before any cache is dropped.
  auto def = TRY(tx.get_tb_index(ns, db, tb, ix));
  return remove_index(stores, tx, ns, db, *def);
}

Result<void> table_removed(ctx::IndexStores& stores, kvs::Transaction& tx, std::string_view ns, std::string_view db,
                           std::string_view tb) {
  TRY(tx.flush_deferred());
  auto all = TRY(tx.all_tb_indexes(ns, db, tb));
  // With three indexes and an error on the second, the first stays forgotten and the third is not
  // tried.
  for (const auto& ix : *all) TRY(remove_index(stores, tx, ns, db, ix));
  return {};
}

Result<void> database_removed(ctx::IndexStores& stores, kvs::Transaction& tx, std::string_view ns,
                              std::string_view db) {
  // The lambda borrows `stores`, so it is good only during this call. Each table it is given goes
  // through table_removed, with the flush that entails.
  return kvs::database_removed(tx, ns, db,
                               [&stores](kvs::Transaction& t, std::string_view n, std::string_view d,
                                         std::string_view tb) { return table_removed(stores, t, n, d, tb); });
}

Result<void> namespace_removed(ctx::IndexStores& stores, kvs::Transaction& tx, std::string_view ns) {
  // Flushed before the databases are listed; table_removed flushes again for each table.
  TRY(tx.flush_deferred());
  auto all = TRY(tx.all_db(ns));
  for (const auto& db : *all) TRY(database_removed(stores, tx, ns, db.name));
  return {};
}

}  // namespace engine::idx::trees
