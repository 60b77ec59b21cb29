// Removing indexes, tables, databases and namespaces forgets the shared
// tree caches of the indexes below them, and only those.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/dbs/schema/schema_test_env.h"
#include "engine/idx/mtree/node.h"
#include "engine/idx/trees/store/index_stores.h"
#include "engine/key/index.h"

namespace engine::dbs::schema {
namespace {

using fixture::kNone;
using idx::trees::TreeNodeProvider;
using K = TreeNodeProvider::Kind;

// A store with one registry of shared tree caches that outlives the single transactions. run
// changes the catalogue, open fills the registry by hand without indexing a record, and cached
// counts what is left, so a test sees which caches a statement dropped.
struct CachedStore {
  fixture::Store st;
  std::shared_ptr<ctx::IndexStores> stores = std::make_shared<ctx::IndexStores>();

  // Each statement gets its own transaction and context, but all share `stores`, so caches
  // registered by open are within reach of later statements. Gives one result text per statement,
  // in order.
  std::vector<std::string> run(const std::string& text, const fixture::Selection& sel = {}) {
    std::vector<std::string> out;
    for (const auto& s : fixture::parse(text)) {
      auto t = st.tx();
      ctx::Context c = ctx::Context::background();
      c.set_transaction(t);
      c.set_index_stores(stores);
      out.push_back(fixture::run_statement(s, ctx::Context::freeze(std::move(c)), fixture::options(sel)));
      // Only a statement that gave NONE is committed; after any other result the transaction is
      // cancelled, so the next statement sees nothing of it.
      EXPECT_TRUE(out.back() == kNone ? t->commit() : t->cancel());
    }
    return out;
  }

  // The namespace is fixed to `test`; database, table and index tell the trees apart.
  TreeNodeProvider provider(K kind, const std::string& db, const std::string& tb, const std::string& ix) {
    return TreeNodeProvider(kind, std::make_shared<const engine::key::IndexNames>(engine::key::IndexNames{"test", db, tb, ix}));
  }
  // Registers the caches of every tree of a full-text or M-tree index.
  void open(const std::string& db, const std::string& tb, const std::string& ix, bool mtree = false) {
    auto t = st.tx(false);
    auto& r = idx::trees::index_registries(*stores);
    // Both index types have a tree of document ids, so it is opened before the two part ways.
    ASSERT_TRUE(idx::trees::get_store_btree(*stores, *t, provider(K::DocIds, db, tb, ix), 0,
                                            idx::trees::TreeStoreMode::Read, 0));
    if (mtree) {
      auto vector = provider(K::Vector, db, tb, ix);
      // cached looks the tree up by this same key; another key here would make it count nothing.
      auto key = *vector.get_key(0);
      r.mtree.get(*t, key, {}, 0, [&] {
        return std::make_shared<idx::trees::TreeCache<idx::mtree::MTreeNode>>(0, key, vector, 0, r.mtree.budget());
      });
    } else {
      for (K k : {K::DocLengths, K::Postings})
        ASSERT_TRUE(idx::trees::get_store_btree(*stores, *t, provider(k, db, tb, ix), 0,
                                                idx::trees::TreeStoreMode::Write, 3));
      ASSERT_TRUE(idx::trees::get_store_btree_fst(*stores, *t, provider(K::Terms, db, tb, ix), 0,
                                                  idx::trees::TreeStoreMode::Read, 0));
    }
  }
  // How many of the index's trees have a registered cache.
  int cached(const std::string& db, const std::string& tb, const std::string& ix) {
    // Asks every registry whatever the index type. A full-text index opened by open gives 3 + 1 +
    // 0 = 4, an M-tree index 1 + 0 + 1 = 2.
    auto& r = idx::trees::index_registries(*stores);
    int n = 0;
    for (K k : {K::DocIds, K::DocLengths, K::Postings})
      n += r.btree.registered(*provider(k, db, tb, ix).get_key(0)) != nullptr;
    n += r.btree_fst.registered(*provider(K::Terms, db, tb, ix).get_key(0)) != nullptr;
    n += r.mtree.registered(*provider(K::Vector, db, tb, ix).get_key(0)) != nullptr;
    return n;
  }
};

// Goes from the narrowest removal to the widest: an index, a table, a table turned into a view, a
// database, a namespace. Nearly every step also checks a neighbour whose caches must stay.
TEST(IndexCaches, RemovalsForgetTheCachesBelowThem) {
  CachedStore s;
  // `a` and `b` share a table, so removing one must spare the other. `p` is a plain index that is
  // never opened, and `w` stays in place until its namespace goes.
  const std::string define =
      "DEFINE ANALYZER simple TOKENIZERS blank;"
      "DEFINE INDEX a ON t FIELDS x SEARCH ANALYZER simple;"
      "DEFINE INDEX b ON t FIELDS y SEARCH ANALYZER simple;"
      "DEFINE INDEX m ON t FIELDS v MTREE DIMENSION 2;"
      "DEFINE INDEX p ON t FIELDS z;"
      "DEFINE INDEX c ON u FIELDS x SEARCH ANALYZER simple;"
      "DEFINE INDEX w ON w FIELDS x SEARCH ANALYZER simple;";
  // Both databases get the same table and index names, so only the database part of a key
  // separates their caches.
  for (const char* db : {"test", "other"})
    for (const auto& r : s.run(define, {"test", db})) ASSERT_EQ(r, kNone);
  for (const char* db : {"test", "other"}) {
    for (const char* ix : {"a", "b"}) s.open(db, "t", ix);
    s.open(db, "t", "m", true);
    s.open(db, "u", "c");
    s.open(db, "w", "w");
  }
  // Two stores of one tree and generation share a cache; an older
  // generation gets its own.
  {
    auto t = s.st.tx(false);
    auto p = s.provider(K::Postings, "test", "t", "a");
    auto one = *idx::trees::get_store_btree(*s.stores, *t, p, 0, idx::trees::TreeStoreMode::Read, 0);
    auto two = *idx::trees::get_store_btree(*s.stores, *t, p, 0, idx::trees::TreeStoreMode::Write, 0);
    EXPECT_EQ(one.cache(), two.cache());
    auto newer = *idx::trees::get_store_btree(*s.stores, *t, p, 2, idx::trees::TreeStoreMode::Read, 0);
    // Asked for after generation 2, so the registry keeps the newer cache and this store gets one
    // that is not registered.
    auto older = *idx::trees::get_store_btree(*s.stores, *t, p, 1, idx::trees::TreeStoreMode::Read, 0);
    EXPECT_NE(older.cache(), newer.cache());
    EXPECT_EQ(idx::trees::index_registries(*s.stores).btree.registered(*p.get_key(0)), newer.cache());
  }
  // Still 4 after the block above: generation 2 is registered under the key generation 0 had, not
  // beside it.
  EXPECT_EQ(s.cached("test", "t", "a"), 4);
  EXPECT_EQ(s.cached("test", "t", "m"), 2);

  EXPECT_EQ(s.run("REMOVE INDEX a ON t").at(0), kNone);
  EXPECT_EQ(s.cached("test", "t", "a"), 0);
  EXPECT_EQ(s.cached("test", "t", "b"), 4);
  // The index of the same name in the other database must not be touched.
  EXPECT_EQ(s.cached("other", "t", "a"), 4);
  EXPECT_EQ(s.run("REMOVE INDEX p ON t").at(0), kNone);  // nothing registered
  EXPECT_EQ(s.cached("test", "t", "b"), 4);

  EXPECT_EQ(s.run("REMOVE TABLE t").at(0), kNone);
  EXPECT_EQ(s.cached("test", "t", "b"), 0);
  EXPECT_EQ(s.cached("test", "t", "m"), 0);
  EXPECT_EQ(s.cached("test", "u", "c"), 4);

  // A table made a view loses its indexes.
  EXPECT_EQ(s.run("DEFINE TABLE OVERWRITE u AS SELECT * FROM w").at(0), kNone);
  // The view loses its own index, while `w`, the table it reads from, keeps its caches.
  EXPECT_EQ(s.cached("test", "u", "c"), 0);
  EXPECT_EQ(s.cached("test", "w", "w"), 4);

  EXPECT_EQ(s.run("REMOVE DATABASE other").at(0), kNone);
  EXPECT_EQ(s.cached("other", "t", "b"), 0);
  EXPECT_EQ(s.cached("other", "t", "m"), 0);
  EXPECT_EQ(s.cached("other", "u", "c"), 0);
  EXPECT_EQ(s.cached("test", "w", "w"), 4);

  // `w` holds the last caches checked in this namespace: those of `t` and `u` went in the steps
  // before.
  EXPECT_EQ(s.run("REMOVE NAMESPACE test").at(0), kNone);
  EXPECT_EQ(s.cached("test", "w", "w"), 0);
}

// The table has no records, so a count of 0 shows two things: the old caches went, and building
// the new index registered none.
TEST(IndexCaches, RedefiningAnIndexForgetsItsCaches) {
  CachedStore s;
  for (const auto& r : s.run("DEFINE ANALYZER simple TOKENIZERS blank;"
                             "DEFINE INDEX a ON t FIELDS x SEARCH ANALYZER simple;"))
    ASSERT_EQ(r, kNone);
  s.open("test", "t", "a");
  EXPECT_EQ(s.run("DEFINE INDEX OVERWRITE a ON t FIELDS y SEARCH ANALYZER simple").at(0), kNone);
  EXPECT_EQ(s.cached("test", "t", "a"), 0);
}

}  // namespace
}  // namespace engine::dbs::schema
