#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/idx/hnsw/hnsw_test_env.h"
#include "engine/idx/hnsw/index.h"
#include "engine/idx/trees/store/index_stores.h"
#include "engine/sql/statement/define.h"
#include "engine/syn/expr.h"

namespace engine::idx::hnsw::test {
namespace {

std::vector<sql::Value> content(std::string_view text) {
  auto a = syn::value(text)->as_array();
  return std::vector<sql::Value>(a.begin(), a.end());
}

// An index of dimension 3 over the recording store.
struct HnswIndexTest : ::testing::Test {
  HnswStore store;
  std::shared_ptr<kvs::Transaction> tx = store.tx();
  std::shared_ptr<HnswIndex> index = make_index();

  std::shared_ptr<HnswIndex> make_index() {
    sql::HnswParams p = params(12, 24);
    p.dimension = 3;
    return *HnswIndex::make(*tx, store.names, "t", p);
  }
  Result<void> add(std::int64_t id, std::string_view values) {
    auto w = index->lock_for_write();
    const auto c = content(values);
    return index->index_document(*tx, sql::Id(id), c);
  }
  Result<void> drop(std::int64_t id, std::string_view values) {
    auto w = index->lock_for_write();
    const auto c = content(values);
    return index->remove_document(*tx, sql::Id(id), c);
  }
  std::optional<DocId> doc_of(std::int64_t id) {
    auto v = *tx->get(key::index::hi(*store.names, sql::Id(id)));
    if (!v) return std::nullopt;
    DocId d = 0;
    for (auto b : *v) d = (d << 8) | b;
    return d;
  }
};

TEST_F(HnswIndexTest, DocumentIdsStartAtZeroAndReuseTheSmallestReleased) {
  ASSERT_TRUE(add(1, "[[1, 2, 3]]"));
  ASSERT_TRUE(add(2, "[[4, 5, 6]]"));
  EXPECT_EQ(doc_of(1), 0u);
  EXPECT_EQ(doc_of(2), 1u);
  ASSERT_TRUE(drop(1, "[[1, 2, 3]]"));
  EXPECT_EQ(doc_of(1), std::nullopt);
  ASSERT_TRUE(add(3, "[[7, 8, 9]]"));
  EXPECT_EQ(doc_of(3), 0u);
  EXPECT_EQ((*index->docs().record_id_of(*tx, 0))->to_string(), "t:3");
  EXPECT_EQ(*index->docs().record_id_of(*tx, 5), std::nullopt);

  // The stored allocator state is the one each operation starts from.
  rev::HnswDocsState s;
  s.free_ids.add(7);
  s.free_ids.add(3);
  s.next_id = 10;
  ASSERT_TRUE(tx->set(key::index::hd(*store.names, std::nullopt), *rev::to_stored_value(s)));
  for (std::int64_t id : {10, 11, 12}) ASSERT_TRUE(add(id, "[NONE]"));
  EXPECT_EQ(doc_of(10), 3u);
  EXPECT_EQ(doc_of(11), 7u);
  EXPECT_EQ(doc_of(12), 10u);

  // Indexed again: its id kept, no mapping written.
  store.reset_counts();
  ASSERT_TRUE(add(3, "[[7, 8, 9]]"));
  EXPECT_EQ(std::count(store.keys.begin(), store.keys.end(), "set hi"), 0);
  EXPECT_EQ(std::count(store.keys.begin(), store.keys.end(), "set hd"), 0);
}

TEST_F(HnswIndexTest, ValuesBecomeVectorsOfTheIndexDimension) {
  for (const auto& [values, want] : std::vector<std::pair<std::string, std::string>>{
           {"[[1, 2]]", "Incorrect vector dimension (2). Expected a vector of 3 dimension."},
           {"[[[1, 2], [3]]]", "ok"},
           {"['abc']", "The value cannot be converted to a vector: abc"},
           {"[[1, 'x', 3]]", "The value cannot be converted to a vector: x"}}) {
    auto r = add(1, values);
    EXPECT_EQ(r ? std::string("ok") : r.error().message(), want) << values;
  }
  // The same check on removal.
  auto r = drop(1, "[[1, 2]]");
  EXPECT_EQ(r ? std::string("ok") : r.error().message(),
            "Incorrect vector dimension (2). Expected a vector of 3 dimension.");

  // NONE and NULL: a document id, no element.
  store.reset_counts();
  ASSERT_TRUE(add(5, "[NULL, NONE]"));
  EXPECT_TRUE(doc_of(5));
  EXPECT_EQ(std::count(store.keys.begin(), store.keys.end(), "get hv"), 0);
  EXPECT_EQ(std::count_if(store.keys.begin(), store.keys.end(), [](const auto& k) { return k.starts_with("set he"); }), 0);
}

TEST_F(HnswIndexTest, AMappingOfTheWrongSizeIsACorruptIndex) {
  ASSERT_TRUE(tx->set(key::index::hi(*store.names, sql::Id(4)), kvs::Val{1, 2, 3}));
  EXPECT_EQ(add(4, "[NONE]").error().message(), "Index is corrupted: HNSW record mapping of 3 bytes, not 8");
  ASSERT_TRUE(tx->set(key::index::hd(*store.names, 9), kvs::Val{0xff}));
  EXPECT_EQ(index->docs().record_id_of(*tx, 9).error().message(),
            "Index is corrupted: HNSW document 9 names no record id");
}

// The registry, through the entry every caller uses.
struct HnswRegistryTest : ::testing::Test {
  HnswStore store;
  std::shared_ptr<ctx::IndexStores> stores = std::make_shared<ctx::IndexStores>();
  sql::DefineIndexStatement ix = definition();
  ctx::Options opt = options("n", "d");

  static sql::DefineIndexStatement definition() {
    sql::DefineIndexStatement d;
    d.name = "i";
    d.what = "t";
    d.index.v = sql::Index::Hnsw{params(12, 24)};
    return d;
  }
  static ctx::Options options(std::optional<std::string> ns, std::optional<std::string> db) {
    ctx::Session s;
    s.ns = std::move(ns);
    s.db = std::move(db);
    return ctx::Options::new_for_session({}, s);
  }
  Result<std::shared_ptr<HnswIndex>> get(std::shared_ptr<kvs::Transaction> tx, const ctx::Options& o) {
    ctx::Context c = ctx::Context::background();
    c.set_transaction(std::move(tx));
    return trees::get_index_hnsw(*stores, c, o, ix, std::get<sql::Index::Hnsw>(ix.index.v).v);
  }
};

TEST_F(HnswRegistryTest, ConcurrentFirstUsesMakeOneObjectFromOneRead) {
  std::vector<std::shared_ptr<HnswIndex>> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = *get(store.tx(), opt); });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
  EXPECT_EQ(std::count(store.keys.begin(), store.keys.end(), "get hd"), 1);
  // Another database: another object.
  EXPECT_NE(*get(store.tx(), options("n", "e")), got[0]);
}

TEST_F(HnswRegistryTest, FailuresRegisterNothing) {
  EXPECT_EQ(get(store.tx(), options(std::nullopt, "d")).error().message(), "Specify a namespace to use");
  EXPECT_EQ(get(store.tx(), options("n", std::nullopt)).error().message(), "Specify a database to use");
  {
    auto tx = store.tx();
    ASSERT_TRUE(tx->set(key::index::hd(*store.names, std::nullopt), kvs::Val{2, 0}));
    ASSERT_TRUE(tx->commit());
  }
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(get(store.tx(), opt).error().message(),
              "Versioned error: A deserialization error occured: Invalid revision `2` for type `State`");
  const key::Key k = *key::index::vm(*store.names, std::nullopt);
  EXPECT_EQ(trees::index_registries(*stores).hnsw.find(std::string(k.begin(), k.end())), nullptr);
  // Once readable, the next call makes the object.
  {
    auto tx = store.tx();
    ASSERT_TRUE(tx->del(key::index::hd(*store.names, std::nullopt)));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_TRUE(get(store.tx(), opt));
}

}  // namespace
}  // namespace engine::idx::hnsw::test
