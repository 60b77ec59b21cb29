#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

#include "base/memory_account.h"
#include "base/save_points.h"
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/idx/hnsw/hnsw_test_env.h"
#include "engine/idx/hnsw/index.h"
#include "engine/idx/hnsw/registry.h"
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

// Inserts into one index in one transaction save each layer whole, every
// time: the transaction holds, and the query is charged, about one image of
// each layer and the vectors, however many inserts there were. The commit
// stores the last images: a fresh index object loads a graph in which every
// vector finds itself.
TEST(HnswIndexMemory, InsertsInOneTransactionHoldEachLayerOnce) {
  constexpr int kBefore = 1000, kInserts = 500;
  constexpr std::size_t kDimension = 512;
  HnswStore store;
  sql::HnswParams p = params(12, 24);
  p.dimension = kDimension;
  std::mt19937 random(3);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<sql::Value> vectors;
  for (int i = 0; i < kBefore + kInserts; ++i) {
    sql::Array v;
    for (std::size_t d = 0; d < kDimension; ++d) v.push_back(sql::Value(unit(random)));
    vectors.push_back(sql::Value(sql::Array{sql::Value(std::move(v))}));
  }
  std::shared_ptr<HnswIndex> index;
  const auto insert = [&](kvs::Transaction& tx, int from, int to) {
    auto w = index->lock_for_write();
    for (int i = from; i < to; ++i) {
      auto r = index->index_document(tx, sql::Id(std::int64_t{i}), std::span(&vectors[i], 1));
      ASSERT_TRUE(r) << r.error().message();
    }
  };
  {
    auto tx = store.tx();
    index = *HnswIndex::make(*tx, store.names, "t", p);
    insert(*tx, 0, kBefore);
    ASSERT_TRUE(tx->commit());
  }
  const base::memory::AccountRef query = base::memory::Account::make(UINT64_MAX, nullptr);
  {
    const base::memory::Charging charging(query);
    auto tx = store.tx();
    insert(*tx, kBefore, kBefore + kInserts);
    ASSERT_TRUE(tx->commit());
  }
  // A layer-0 element's image: its id, its count and 24 neighbours. Each
  // new vector is written twice (its element, and its entry of documents
  // keyed by the vector), each held and then copied into the store's batch
  // at the commit, and kept in the element cache. (Each layer written once
  // per insert held 341 MiB here.)
  constexpr std::int64_t kImage = 10 + 8 * 24, kVector = 8 * kDimension + 64;
  const std::int64_t bound = 4 * (kBefore + kInserts) * kImage + 8 * kInserts * kVector + (std::int64_t{4} << 20);
  EXPECT_LT(query->peak(), bound) << "a query of " << kInserts << " inserts onto " << kBefore << " held "
                                  << (query->peak() >> 20) << " MiB";

  auto tx = store.tx(false);
  auto fresh = *HnswIndex::make(*tx, store.names, "t", p);
  auto held = fresh->lock_for_search(*tx, HnswIndex::Reads::Shared);
  ASSERT_TRUE(held);
  for (int i = 0; i < kBefore + kInserts; i += 97) {
    PlainChecker plain;
    const auto& a = vectors[i].as_array()[0].as_array();
    std::vector<double> q;
    for (const auto& x : a) q.push_back(x.as_number().as_float());
    auto r = fresh->knn_search(*tx, HnswSearch{f64(q).hash(), 1, 64}, plain);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_FALSE(r->empty());
    EXPECT_EQ((*fresh->docs().record_id_of(*tx, r->front().first))->to_string(), "t:" + std::to_string(i));
  }
}

// The documents of the elements a search returns are kept between searches
// of read-only transactions: each must still answer as its own snapshot.
TEST(HnswDocsCacheTest, EverySearchSeesItsOwnSnapshot) {
  HnswStore store;
  sql::HnswParams p = params(12, 24);
  p.dimension = 3;
  std::shared_ptr<HnswIndex> index;
  const auto write = [&](kvs::Transaction& tx, bool add, std::int64_t id) {
    auto w = index->lock_for_write();
    const auto c = content("[[1, 2, 3]]");
    auto r = add ? index->index_document(tx, sql::Id(id), c) : index->remove_document(tx, sql::Id(id), c);
    ASSERT_TRUE(r) << r.error().message();
  };
  // The records of the documents found, and whether the "!hv" entry was read.
  const auto search = [&](kvs::Transaction& tx) {
    store.reset_counts();
    std::string out;
    {
      auto held = index->lock_for_search(tx, HnswIndex::Reads::Shared);
      EXPECT_TRUE(held);
      PlainChecker plain;
      auto r = index->knn_search(tx, HnswSearch{f64({1, 2, 3}).hash(), 3, 10}, plain);
      EXPECT_TRUE(r);
      for (const auto& [doc, d] : *r) out += (*index->docs().record_id_of(tx, doc))->to_string() + " ";
    }
    return out + (std::count(store.keys.begin(), store.keys.end(), "get hv") ? "read" : "kept");
  };
  {
    auto w = store.tx();
    index = *HnswIndex::make(*w, store.names, "t", p);
    write(*w, true, 1);
    ASSERT_TRUE(w->commit());
  }
  auto r1 = store.tx(false);
  EXPECT_EQ(search(*r1), "t:1 read");
  EXPECT_EQ(search(*r1), "t:1 kept");

  // A second record on the same vector, written but not committed yet.
  auto w2 = store.tx();
  write(*w2, true, 2);
  EXPECT_EQ(search(*w2), "t:1 t:2 read") << "its own writes";
  EXPECT_EQ(search(*r1), "t:1 read");
  ASSERT_TRUE(w2->commit());
  EXPECT_EQ(search(*r1), "t:1 read") << "a snapshot from before the commit";
  auto r2 = store.tx(false);
  EXPECT_EQ(search(*r2), "t:1 t:2 read");
  EXPECT_EQ(search(*r2), "t:1 t:2 kept");
  EXPECT_EQ(search(*r1), "t:1 read");

  // A removal that is cancelled changes nothing.
  {
    auto w3 = store.tx();
    write(*w3, false, 1);
    EXPECT_EQ(search(*w3), "t:2 read");
    EXPECT_EQ(search(*r2), "t:1 t:2 read");
    ASSERT_TRUE(w3->cancel());
  }
  auto r3 = store.tx(false);
  EXPECT_EQ(search(*r3), "t:1 t:2 kept");
  EXPECT_EQ(search(*r1), "t:1 read");

  // Committed, then across a restart.
  {
    auto w4 = store.tx();
    write(*w4, false, 1);
    ASSERT_TRUE(w4->commit());
  }
  EXPECT_EQ(search(*r3), "t:1 t:2 read");
  EXPECT_EQ(search(*store.tx(false)), "t:2 read");
  EXPECT_EQ(search(*store.tx(false)), "t:2 kept");
  r1.reset();
  r2.reset();
  r3.reset();
  w2.reset();
  index.reset();
  store.ds.reset();
  store.ds.emplace(*kvs::rocksdb::RocksdbDatastore::open(store.dir / "db"));
  {
    auto r = store.tx(false);
    index = *HnswIndex::make(*r, store.names, "t", p);
  }
  EXPECT_EQ(search(*store.tx(false)), "t:2 read");
  EXPECT_EQ(search(*store.tx(false)), "t:2 kept");

  // Every object of the names shares one documents cache: a writer that
  // still holds an object the registry let go of commits through it, and
  // the next object's searches see its commit, not what they read before.
  HnswRegistry registry;
  const auto make = [&](std::shared_ptr<ElementDocsCache> cache) {
    auto r = store.tx(false);
    return HnswIndex::make(*r, store.names, "t", p, std::move(cache));
  };
  index = *registry.get_or_create("k", p, *store.tx(false), make);
  EXPECT_EQ(search(*store.tx(false)), "t:2 read");
  EXPECT_EQ(search(*store.tx(false)), "t:2 kept");
  auto w5 = store.tx();
  write(*w5, true, 3);
  const std::shared_ptr<HnswIndex> old = std::exchange(index, nullptr);
  registry.remove("k");
  index = *registry.get_or_create("k", p, *store.tx(false), make);
  ASSERT_NE(index, old);
  EXPECT_EQ(search(*store.tx(false)), "t:2 read");
  ASSERT_TRUE(w5->commit());
  EXPECT_EQ(search(*store.tx(false)), "t:2 t:3 read");
  EXPECT_EQ(search(*store.tx(false)), "t:2 t:3 kept");

  // Two commits whose ends come out of their order (the first one's end
  // commits the second, beside a reader begun between the two): the cache
  // holds from the later one. The first changes nothing of the index (a
  // record it never held), but might.
  std::shared_ptr<kvs::Transaction> between;
  {
    auto w6 = store.tx();
    auto w7 = store.tx();
    w6->on_completion([&](bool) {
      between = store.tx(false);
      ASSERT_TRUE(w7->commit());
    });
    write(*w6, false, 99);
    ASSERT_TRUE(w6->set(kvs::Key{'x'}, kvs::Val{1}));
    write(*w7, true, 7);
    ASSERT_TRUE(w6->commit());
  }
  EXPECT_EQ(search(*between), "t:2 t:3 read");
  EXPECT_EQ(search(*store.tx(false)), "t:2 t:3 t:7 read");
  EXPECT_EQ(search(*store.tx(false)), "t:2 t:3 t:7 kept");
}

// With the shared parts off (Reads::Store, the fast path's bit off), every
// transaction reads the graph, the vectors and the documents from the
// store: a second search, or a change, reads again what a first search
// read, where with them on it reads only the state.
TEST(HnswReads, WithoutTheSharedPartsEveryTransactionReadsTheStore) {
  for (const HnswIndex::Reads reads : {HnswIndex::Reads::Shared, HnswIndex::Reads::Store}) {
    const bool shared = reads == HnswIndex::Reads::Shared;
    SCOPED_TRACE(shared ? "shared" : "store");
    HnswStore store;
    sql::HnswParams p = params(12, 24);
    p.dimension = 3;
    std::shared_ptr<HnswIndex> index;
    const auto vec = [](int i) { return "[[" + std::to_string(i) + ", " + std::to_string(i % 4) + ", 1]]"; };
    {
      auto w = store.tx();
      index = *HnswIndex::make(*w, store.names, "t", p);
      for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(index->change(*w, reads, [&] { return index->index_document(*w, sql::Id(i), content(vec(i))); }));
      ASSERT_TRUE(w->commit());
    }
    // How often the layers, the vectors and the documents were read.
    const auto counted = [&] {
      std::string out;
      for (const std::string k : {"get hl", "get he", "get hv"})
        out += std::string(out.empty() ? "" : " ") +
               (std::any_of(store.keys.begin(), store.keys.end(), [&](const std::string& x) { return x.starts_with(k); })
                    ? "read"
                    : "-");
      return out;
    };
    for (int round = 0; round < 2; ++round) {
      auto r = store.tx(false);
      store.reset_counts();
      {
        auto held = index->lock_for_search(*r, reads);
        ASSERT_TRUE(held);
        PlainChecker plain;
        auto found = index->knn_search(*r, HnswSearch{f64({3, 3, 1}).hash(), 3, 10}, plain);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->size(), 3u);
      }
      EXPECT_EQ(counted(), shared ? (round == 0 ? "- - read" : "- - -") : "read read read") << "search " << round;
    }
    auto w = store.tx();
    store.reset_counts();
    ASSERT_TRUE(index->change(*w, reads, [&] { return index->index_document(*w, sql::Id(30), content(vec(30))); }));
    EXPECT_EQ(counted().substr(0, 4), shared ? "- - " : "read") << "a change";
  }
}

// The registry, through the entry every caller uses.

// A transaction's searches answer as of its snapshot while another one
// changes the index and commits: the vectors kept in memory for the newer
// state name other vectors under the same element ids. So do those of a
// transaction that changed the index before (its view reads the vectors
// the commit left alone from memory). A transaction that begins after the
// commit finds the newer vectors.
TEST(HnswSnapshotTest, ATransactionFindsTheVectorsItsSnapshotHolds) {
  struct Case {
    const char* name;
    // t:3 sits at [3, 2]; the change puts something at [50, 50].
    std::function<void(HnswIndex&, kvs::Transaction&)> change;
    const char* found_at_far;  // by the newer transaction
  };
  const auto doc = [](HnswIndex& ix, kvs::Transaction& tx, bool add, std::int64_t id, std::string_view v) {
    auto w = ix.lock_for_write();
    const auto c = content(v);
    auto r = add ? ix.index_document(tx, sql::Id(id), c) : ix.remove_document(tx, sql::Id(id), c);
    ASSERT_TRUE(r) << r.error().message();
  };
  const std::vector<Case> cases = {
      {"update r",
       [&](HnswIndex& ix, kvs::Transaction& tx) {
         doc(ix, tx, false, 3, "[[3, 2]]");
         doc(ix, tx, true, 3, "[[50, 50]]");
       },
       "t:3"},
      {"delete r, create s",
       [&](HnswIndex& ix, kvs::Transaction& tx) {
         const auto element = [&](std::vector<double> v) {
           auto e = ix.vector_docs().get_entry(tx, f64(std::move(v)));
           return e && *e ? std::optional<ElementId>((*e)->element) : std::nullopt;
         };
         const auto was = element({3, 2});
         doc(ix, tx, false, 3, "[[3, 2]]");
         doc(ix, tx, true, 99, "[[50, 50]]");
         ASSERT_TRUE(was);
         EXPECT_EQ(element({50, 50}), was) << "s takes r's element";
       },
       "t:99"},
      {"update another",
       [&](HnswIndex& ix, kvs::Transaction& tx) {
         doc(ix, tx, false, 5, "[[5, 4]]");
         doc(ix, tx, true, 5, "[[50, 50]]");
       },
       "t:5"},
      {"update three side by side",
       [&](HnswIndex& ix, kvs::Transaction& tx) {
         for (std::int64_t i = 2; i <= 4; ++i) {
           doc(ix, tx, false, i, "[[" + std::to_string(i) + ", " + std::to_string(i * i % 7) + "]]");
           doc(ix, tx, true, i, "[[" + std::to_string(48 + i) + ", 50]]");
         }
       },
       "t:2"},
  };
  enum Reader { ReadOnly, Writeable, Changing };
  for (const Reader reader : {ReadOnly, Writeable, Changing})
    for (const Case& c : cases) {
      const bool writeable = reader != ReadOnly;
      SCOPED_TRACE(std::string(c.name) + (reader == ReadOnly    ? ", read-only reader"
                                          : reader == Writeable ? ", writeable reader"
                                                                : ", reader that changed the index"));
      HnswStore store;
      sql::HnswParams p = params(4, 8);
      std::shared_ptr<HnswIndex> index;
      {
        auto w = store.tx();
        index = *HnswIndex::make(*w, store.names, "t", p);
        for (std::int64_t i = 0; i < 10; ++i)
          doc(*index, *w, true, i, "[[" + std::to_string(i) + ", " + std::to_string(i * i % 7) + "]]");
        ASSERT_TRUE(w->commit());
      }
      const auto nearest = [&](kvs::Transaction& tx, std::vector<double> q) {
        auto held = index->lock_for_search(tx, HnswIndex::Reads::Shared);
        EXPECT_TRUE(held);
        PlainChecker plain;
        auto r = index->knn_search(tx, HnswSearch{f64(std::move(q)).hash(), 1, 40}, plain);
        EXPECT_TRUE(r);
        if (!r || r->empty()) return std::string("nothing");
        return (*index->docs().record_id_of(tx, r->front().first))->to_string() + " at " +
               std::to_string(r->front().second);
      };
      auto first = store.tx(writeable);
      if (reader == Changing) doc(*index, *first, true, 100, "[[-50, -50]]");
      EXPECT_EQ(nearest(*first, {3, 2}), "t:3 at 0.000000");
      {
        auto second = store.tx();
        c.change(*index, *second);
        ASSERT_TRUE(second->commit());
      }
      EXPECT_EQ(nearest(*first, {3, 2}), "t:3 at 0.000000");
      EXPECT_EQ(nearest(*first, {50, 50}), "t:9 at " + std::to_string(std::hypot(41.0, 46.0)));
      // Its view goes on changing among the vectors its snapshot holds.
      if (reader == Changing) {
        doc(*index, *first, true, 101, "[[3, 3]]");
        EXPECT_EQ(nearest(*first, {3, 3}), "t:101 at 0.000000");
        EXPECT_EQ(nearest(*first, {3, 2}), "t:3 at 0.000000");
      }
      auto later = store.tx(false);
      EXPECT_EQ(nearest(*later, {50, 50}), std::string(c.found_at_far) + " at 0.000000");
      EXPECT_EQ(nearest(*first, {3, 2}), "t:3 at 0.000000");
      first.reset();
      EXPECT_EQ(nearest(*store.tx(false), {50, 50}), std::string(c.found_at_far) + " at 0.000000");
    }
}

// Changes made through HnswIndex::change in one transaction are held for it:
// the store sees each changed layer and the state once, at the commit;
// another transaction meanwhile answers from the committed graph, the
// holder from its own; a cancel leaves the store as it was.
TEST(HnswHeldChanges, ATransactionWritesEachLayerAndTheStateOnceAndAloneSeesThem) {
  HnswStore store;
  sql::HnswParams p = params(4, 8);
  std::shared_ptr<HnswIndex> index;
  const auto vec = [](std::int64_t i, std::int64_t shift) {
    return "[[" + std::to_string(i + shift) + ", " + std::to_string(i * i % 7) + "]]";
  };
  const auto move = [&](kvs::Transaction& tx, std::int64_t i, std::int64_t from, std::int64_t to) {
    auto r = index->change(tx, HnswIndex::Reads::Shared, [&]() -> Result<void> {
      TRY(index->remove_document(tx, sql::Id(i), content(vec(i, from))));
      return index->index_document(tx, sql::Id(i), content(vec(i, to)));
    });
    ASSERT_TRUE(r) << r.error().message();
  };
  const auto nearest = [&](HnswIndex& ix, kvs::Transaction& tx, std::int64_t i, std::int64_t shift) {
    auto held = ix.lock_for_search(tx, HnswIndex::Reads::Shared);
    EXPECT_TRUE(held) << held.error().message();
    PlainChecker plain;
    const std::vector<double> q{double(i + shift), double(i * i % 7)};
    auto r = ix.knn_search(tx, HnswSearch{f64(q).hash(), 1, 40}, plain);
    EXPECT_TRUE(r);
    if (!r || r->empty()) return std::string("nothing");
    return (*ix.docs().record_id_of(tx, r->front().first))->to_string() + " at " + std::to_string(r->front().second);
  };
  constexpr std::int64_t kRecords = 40, kMoved = 30, kGone = 35;
  {
    auto w = store.tx();
    index = *HnswIndex::make(*w, store.names, "t", p);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      auto r = index->change(*w, HnswIndex::Reads::Shared, [&] { return index->index_document(*w, sql::Id(i), content(vec(i, 0))); });
      ASSERT_TRUE(r) << r.error().message();
    }
    ASSERT_TRUE(w->commit());
  }
  const auto layer_and_state_writes = [&] {
    std::vector<std::string> out;
    for (const auto& k : store.writes())
      if (k.starts_with("set hl") || k.starts_with("del hl") || k.starts_with("set hs")) out.push_back(k);
    return out;
  };
  const auto stored_state = [&] { return *store.tx(false)->get(*key::index::hs(*store.names)); };
  const auto committed = stored_state();
  // A cancelled transaction writes none of its layers or its state.
  {
    store.reset_counts();
    auto t = store.tx();
    for (std::int64_t i = 0; i < kMoved; ++i) move(*t, i, 0, 1000);
    EXPECT_EQ(nearest(*index, *t, 7, 1000), "t:7 at 0.000000");
    ASSERT_TRUE(t->cancel());
    EXPECT_EQ(layer_and_state_writes(), std::vector<std::string>{});
    EXPECT_EQ(stored_state(), committed);
    EXPECT_EQ(nearest(*index, *store.tx(false), 7, 0), "t:7 at 0.000000");
  }
  store.reset_counts();
  auto t = store.tx();
  for (std::int64_t i = 0; i < kMoved / 2; ++i) move(*t, i, 0, 1000);
  // Another transaction reads the committed graph between the holder's
  // changes, which then go on from its own.
  auto other = store.tx();
  EXPECT_EQ(nearest(*index, *other, 3, 0), "t:3 at 0.000000");
  for (std::int64_t i = kMoved / 2; i < kMoved; ++i) move(*t, i, 0, 1000);
  const auto element_of = [&](kvs::Transaction& tx, std::int64_t i, std::int64_t shift) -> std::optional<ElementId> {
    auto e = index->vector_docs().get_entry(tx, f64({double(i + shift), double(i * i % 7)}));
    return e && *e ? std::optional<ElementId>((*e)->element) : std::nullopt;
  };
  const std::optional<ElementId> gone = element_of(*t, kGone, 0);
  ASSERT_TRUE(gone);
  // A removal alone leaves its element out of the holder's layers.
  ASSERT_TRUE(index->change(*t, HnswIndex::Reads::Shared, [&] { return index->remove_document(*t, sql::Id(kGone), content(vec(kGone, 0))); }));
  // A rollback to a save point gives back what was held at it: the id that
  // removal listed is the next one taken, not the one a move after the
  // point listed.
  ASSERT_TRUE(t->save_point(base::PointOp::Set));
  move(*t, kGone + 1, 0, 1000);
  ASSERT_TRUE(t->save_point(base::PointOp::Rollback));
  ASSERT_TRUE(index->change(*t, HnswIndex::Reads::Shared, [&] { return index->index_document(*t, sql::Id(77), content("[[500, 500]]")); }));
  {
    auto e = index->vector_docs().get_entry(*t, f64({500, 500}));
    ASSERT_TRUE(e && *e);
    EXPECT_EQ((*e)->element, *gone);
  }
  EXPECT_EQ(nearest(*index, *other, 20, 0), "t:20 at 0.000000");
  EXPECT_EQ(nearest(*index, *other, kGone, 0), "t:" + std::to_string(kGone) + " at 0.000000");
  EXPECT_NE(nearest(*index, *t, kGone, 0), "t:" + std::to_string(kGone) + " at 0.000000");
  EXPECT_EQ(nearest(*index, *t, 20, 1000), "t:20 at 0.000000");
  EXPECT_EQ(nearest(*index, *t, 3, 1000), "t:3 at 0.000000");
  EXPECT_EQ(layer_and_state_writes(), std::vector<std::string>{});
  ASSERT_TRUE(t->commit());
  std::vector<std::string> writes = layer_and_state_writes();
  EXPECT_EQ(std::count(writes.begin(), writes.end(), "set hs"), 1);
  std::sort(writes.begin(), writes.end());
  EXPECT_EQ(std::adjacent_find(writes.begin(), writes.end()), writes.end()) << "a layer's chunk written twice";
  EXPECT_NE(std::find(writes.begin(), writes.end(), "set hl 0 0"), writes.end());
  // The older transaction still answers from its snapshot; a fresh object
  // over the store (a restart) finds the moved vectors.
  EXPECT_EQ(nearest(*index, *other, 5, 0), "t:5 at 0.000000");
  other.reset();
  auto r = store.tx(false);
  auto fresh = *HnswIndex::make(*r, store.names, "t", p);
  for (std::int64_t i = 0; i < kRecords; ++i)
    if (i != kGone) {
      EXPECT_EQ(nearest(*fresh, *r, i, i < kMoved ? 1000 : 0), "t:" + std::to_string(i) + " at 0.000000");
    }
}

// A commit that fails once its changes are written (a conflict with a
// transaction that committed first, on the index's keys or on another key
// alone, or a write of the state refused)
// leaves the shared graph as the store holds it: the same layers as a
// graph read afresh, and searches that find the committed vectors only.
TEST(HnswFailedCommits, LeaveTheSharedGraphAsTheStoreHoldsIt) {
  const auto vec = [](std::int64_t i, std::int64_t shift) {
    return "[[" + std::to_string(i + shift) + ", " + std::to_string(i * i % 7) + "]]";
  };
  for (const std::string how : {"conflict", "conflict elsewhere", "refused state write"}) {
    SCOPED_TRACE(how);
    HnswStore store;
    sql::HnswParams p = params(4, 8);
    std::shared_ptr<HnswIndex> index;
    const auto move = [&](kvs::Transaction& tx, std::int64_t i, std::int64_t from, std::int64_t to) {
      auto r = index->change(tx, HnswIndex::Reads::Shared, [&]() -> Result<void> {
        TRY(index->remove_document(tx, sql::Id(i), content(vec(i, from))));
        return index->index_document(tx, sql::Id(i), content(vec(i, to)));
      });
      ASSERT_TRUE(r) << r.error().message();
    };
    const auto nearest = [&](kvs::Transaction& tx, std::int64_t i, std::int64_t shift) {
      auto held = index->lock_for_search(tx, HnswIndex::Reads::Shared);
      EXPECT_TRUE(held) << held.error().message();
      PlainChecker plain;
      const std::vector<double> q{double(i + shift), double(i * i % 7)};
      auto r = index->knn_search(tx, HnswSearch{f64(q).hash(), 1, 60}, plain);
      EXPECT_TRUE(r);
      if (!r || r->empty()) return std::string("nothing");
      return (*index->docs().record_id_of(tx, r->front().first))->to_string();
    };
    {
      auto w = store.tx();
      index = *HnswIndex::make(*w, store.names, "t", p);
      for (std::int64_t i = 0; i < 40; ++i) move(*w, i, -100000, 0);
      ASSERT_TRUE(w->commit());
    }
    auto loser = store.tx();
    for (std::int64_t i = 0; i < 10; ++i) move(*loser, i, 0, 1000);
    const kvs::Key elsewhere{'x'};
    ASSERT_TRUE(loser->set(elsewhere, kvs::Val{1}));
    if (how == "conflict") {
      auto winner = store.tx();
      for (std::int64_t i = 20; i < 30; ++i) move(*winner, i, 0, 2000);
      ASSERT_TRUE(winner->commit());
    } else if (how == "conflict elsewhere") {
      auto winner = store.tx();
      ASSERT_TRUE(winner->set(elsewhere, kvs::Val{2}));
      ASSERT_TRUE(winner->commit());
    } else {
      store.fail_key = "set hs";
    }
    EXPECT_FALSE(loser->commit());
    store.fail_key.clear();
    loser.reset();
    auto reader = store.tx(false);
    // The shared graph against one read from the store, before a search
    // could read it again.
    auto fresh = *HnswIndex::make(*reader, store.names, "t", p);
    ASSERT_TRUE(fresh->flavour().refresh_state(*reader));
    index->flavour().visit([&](const auto& g) {
      const auto& f = std::get<std::decay_t<decltype(g)>>(fresh->flavour().graph());
      EXPECT_EQ(g.state(), f.state());
      EXPECT_TRUE(g.layer0().graph() == f.layer0().graph());
      ASSERT_EQ(g.layers().size(), f.layers().size());
      for (std::size_t i = 0; i < g.layers().size(); ++i) EXPECT_TRUE(g.layers()[i].graph() == f.layers()[i].graph());
    });
    const bool conflict = how == "conflict";
    EXPECT_EQ(nearest(*reader, 5, 0), "t:5");
    EXPECT_NE(nearest(*reader, 5, 1000), "t:5");
    EXPECT_EQ(nearest(*reader, 25, conflict ? 2000 : 0), "t:25");
  }
}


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
    return ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, s);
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
