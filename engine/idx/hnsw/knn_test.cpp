#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/idx/hnsw/hnsw_test_env.h"
#include "engine/idx/hnsw/index.h"
#include "engine/sql/value.h"

namespace engine::idx::hnsw::test {
namespace {

rev::Ids64 ids(std::vector<DocId> v) {
  rev::Ids64 s = ids64::empty();
  for (DocId d : v) ids64::insert(s, d);
  return s;
}

TEST(KnnResultBuilder, KeepsKDocumentsEvictingTheFarthestWhole) {
  KnnResultBuilder b(2);
  EXPECT_EQ(ids64::len(b.add(0.1, ids({1}))), 0u);
  EXPECT_EQ(ids64::len(b.add(0.2, ids({2, 3}))), 0u);
  EXPECT_EQ(b.len(), 3u);
  EXPECT_FALSE(b.check_add(0.3));
  EXPECT_TRUE(b.check_add(0.2));
  // A NaN is never among the nearest, whatever the builder holds.
  EXPECT_FALSE(b.check_add(std::nan("")));
  EXPECT_FALSE(KnnResultBuilder(2).check_add(-std::nan("")));
  EXPECT_EQ(ids64::len(b.add(std::nan(""), ids({9}))), 0u);
  EXPECT_EQ(b.len(), 3u);
  EXPECT_EQ(ids64::ids(b.add(0.15, ids({4}))), (std::vector<DocId>{2, 3}));
  EXPECT_EQ(std::move(b).build(), (KnnResult{{1, 0.1}, {4, 0.15}}));

  // Ties at the last distance are cut in their set order.
  KnnResultBuilder t(2);
  t.add(0.1, ids({1}));
  t.add(0.2, ids({3, 2}));
  EXPECT_EQ(std::move(t).build(), (KnnResult{{1, 0.1}, {3, 0.2}}));

  KnnResultBuilder none(0);
  EXPECT_EQ(ids64::ids(none.add(0.5, ids({7}))), (std::vector<DocId>{7}));
  EXPECT_TRUE(std::move(none).build().empty());
}

TEST(KnnResultBuilder, ADocumentReachedTwiceIsKeptOnceAtItsNearestDistance) {
  KnnResultBuilder b(3);
  b.add(0.1, ids({1, 2}));
  // 2 again, farther: not added, so evicting 0.3 cannot take it from 0.1.
  EXPECT_EQ(ids64::len(b.add(0.3, ids({2, 3}))), 0u);
  EXPECT_EQ(b.len(), 3u);
  EXPECT_EQ(ids64::ids(b.add(0.2, ids({4}))), (std::vector<DocId>{3}));
  EXPECT_EQ(std::move(b).build(), (KnnResult{{1, 0.1}, {2, 0.1}, {4, 0.2}}));
  // Reached first far, then near: it moves to the nearer distance.
  KnnResultBuilder m(2);
  m.add(0.5, ids({9}));
  m.add(0.2, ids({9, 8}));
  EXPECT_EQ(std::move(m).build(), (KnnResult{{9, 0.2}, {8, 0.2}}));
}

// A condition over documents: the approved ones pass; every judgement is
// counted; it may fail, or try to write the index it is searching.
class FakeChecker final : public DocumentChecker {
 public:
  std::set<DocId> approved;
  std::map<DocId, int> judged;
  std::set<DocId> expired;
  bool failing = false;
  HnswIndex* write_to = nullptr;

  bool conditional() const override { return true; }
  Result<bool> check_docs(kvs::Transaction&, const HnswDocs&, const rev::Ids64& docs) override {
    if (failing) return fail(err::Internal(std::string("the condition failed")));
    if (write_to != nullptr) {
      auto w = write_to->lock_for_write();
      if (!w) return fail(std::move(w.error()));
    }
    bool any = false;
    ids64::for_each(docs, [&](DocId d) {
      if (!cache_.contains(d)) {
        ++judged[d];
        cache_[d] = approved.contains(d);
      }
      any = any || cache_[d];
    });
    return any;
  }
  void expire_ids(const rev::Ids64& docs) override {
    ids64::for_each(docs, [&](DocId d) {
      expired.insert(d);
      cache_.erase(d);
    });
  }

 private:
  std::map<DocId, bool> cache_;
};

// An index of one-dimensional vectors (m 4, m0 8) whose graph and entries
// are written by hand; the query is [0].
struct KnnSearchTest : ::testing::Test {
  HnswStore store;
  std::shared_ptr<kvs::Transaction> tx = store.tx();
  std::shared_ptr<HnswIndex> index = make_index();
  H5x9& g = std::get<H5x9>(index->flavour().graph());
  SharedVector q = f64({0.0}).hash();

  std::shared_ptr<HnswIndex> make_index() {
    sql::HnswParams p = params(4, 8);
    p.dimension = 1;
    return *HnswIndex::make(*tx, store.names, "t", p);
  }
  // Element id at x, held by docs.
  void at(ElementId id, double x, std::vector<DocId> docs) {
    put(*tx, g.elements_mut(), id, {x});
    rev::ElementDocs e{id, ids(docs)};
    ASSERT_TRUE(tx->set(key::index::hv(*store.names, std::make_shared<const key::SerializedVector>(f64({x}).to_key())),
                        *rev::to_stored_value(e)));
    if (!g.state().entry_point) g.state_mut().entry_point = id;
  }
  Result<KnnResult> search(std::size_t k, std::size_t ef, DocumentChecker& c) {
    return index->knn_search(*tx, HnswSearch{q, k, ef}, c);
  }
};

TEST_F(KnnSearchTest, PlainSearchReadsOnlyWhatTheResultNeeds) {
  PlainChecker plain;
  store.reset_counts();
  EXPECT_TRUE(search(3, 10, plain)->empty());
  EXPECT_EQ(store.gets, 0) << "a graph without an entry point reads nothing";

  at(1, 0.1, {1});
  at(2, 0.2, {2, 3});
  at(3, 0.3, {4});
  link(g.layer0_mut(), 1, {2, 3});
  link(g.layer0_mut(), 2, {1});
  link(g.layer0_mut(), 3, {1});
  store.reset_counts();
  auto r = search(2, 10, plain);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, (KnnResult{{1, 0.1}, {2, 0.2}}));
  auto hv_reads = [&] { return std::count(store.keys.begin(), store.keys.end(), "get hv"); };
  EXPECT_EQ(hv_reads(), 2);
  // All three found, all approved: the builder takes 0.1 and 0.2, then
  // refuses 0.3 without reading its documents (three reads are the search's).
  FakeChecker all;
  all.approved = {1, 2, 3, 4};
  store.reset_counts();
  EXPECT_EQ(*search(2, 10, all), (KnnResult{{1, 0.1}, {2, 0.2}}));
  EXPECT_EQ(hv_reads(), 5);
  EXPECT_TRUE(search(0, 10, plain)->empty());
}

TEST_F(KnnSearchTest, EfBelowKStillFindsKNeighbours) {
  for (ElementId e = 1; e <= 5; ++e) at(e, 0.1 * static_cast<double>(e), {e});
  link(g.layer0_mut(), 1, {2, 3, 4, 5});
  link(g.layer0_mut(), 2, {1});
  PlainChecker plain;
  auto r = search(3, 1, plain);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->size(), 3u);
  FakeChecker all;
  all.approved = {1, 2, 3, 4, 5};
  EXPECT_EQ(search(3, 0, all)->size(), 3u);
}

TEST_F(KnnSearchTest, ConditionalSearchReturnsOnlyApprovedDocuments) {
  // The entry point 1 fails, but is expanded: 2 and 3 lie behind it.
  at(1, 0.1, {10});
  at(2, 0.2, {20, 21});
  at(3, 0.3, {30});
  at(4, 0.4, {40});
  link(g.layer0_mut(), 1, {2, 3, 4});
  FakeChecker c;
  c.approved = {20, 40};
  auto r = search(2, 4, c);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, (KnnResult{{20, 0.2}, {40, 0.4}}));
  // Both documents of {20, 21} judged once; the false one never entered.
  EXPECT_EQ(c.judged, (std::map<DocId, int>{{10, 1}, {20, 1}, {21, 1}, {30, 1}, {40, 1}}));

  // Nothing passes: each element judged once, nothing found.
  FakeChecker none;
  EXPECT_TRUE(search(2, 4, none)->empty());
  EXPECT_EQ(none.judged.size(), 5u);
  for (const auto& [d, n] : none.judged) EXPECT_EQ(n, 1) << d;

  FakeChecker failing;
  failing.failing = true;
  EXPECT_EQ(search(2, 4, failing).error().message(), "Internal database error: the condition failed");
}

TEST_F(KnnSearchTest, KApprovedDocumentsWhenKExistPastFalseOnes) {
  // Every element holds one failing and one passing document, except the
  // nearest two, which hold only failing ones.
  for (ElementId e = 1; e <= 6; ++e) {
    std::vector<DocId> docs{100 + e};
    if (e > 2) docs.push_back(200 + e);
    at(e, 0.1 * static_cast<double>(e), docs);
  }
  link(g.layer0_mut(), 1, {2, 3, 4, 5, 6});
  FakeChecker c;
  c.approved = {203, 204, 205, 206};
  auto r = search(3, 3, c);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].first, 203u);
  EXPECT_EQ((*r)[2].first, 205u);
}

TEST_F(KnnSearchTest, AWriteFromTheConditionFailsInsteadOfWaiting) {
  at(1, 0.1, {1});
  ASSERT_TRUE(g.layer0_mut().save(*tx, g.state_mut().layer0));
  ASSERT_TRUE(g.save_state(*tx));
  ASSERT_TRUE(tx->commit());
  tx = store.tx();
  auto held = index->lock_for_search(*tx, HnswIndex::Reads::Shared);
  ASSERT_TRUE(held) << held.error().message();
  FakeChecker c;
  c.write_to = index.get();
  EXPECT_EQ(search(1, 4, c).error().message(),
            "Internal database error: The HNSW index `i` cannot be changed by the condition of a nearest-neighbour "
            "search on it");
}

TEST_F(KnnSearchTest, ASearchSeesItsOwnTransactionsGraph) {
  const sql::Value v = sql::Value(sql::Array{sql::Value(sql::Number(0.5))});
  {
    auto w = index->lock_for_write();
    ASSERT_TRUE(index->index_document(*tx, sql::Id(1), std::span(&v, 1)));
  }
  ASSERT_TRUE(tx->commit());
  auto reader = store.tx();
  auto writer = store.tx();
  {
    auto w = index->lock_for_write();
    ASSERT_TRUE(index->remove_document(*writer, sql::Id(1), std::span(&v, 1)));
  }
  ASSERT_TRUE(writer->commit());
  // The shared graph is now empty; the reader's snapshot still holds one.
  auto held = index->lock_for_search(*reader, HnswIndex::Reads::Shared);
  ASSERT_TRUE(held) << held.error().message();
  PlainChecker plain;
  auto r = index->knn_search(*reader, HnswSearch{q, 3, 10}, plain);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, (KnnResult{{0, 0.5}}));
}

TEST_F(KnnSearchTest, AGraphChangeThatFailedToCommitIsNotServed) {
  auto one = [](double x) { return sql::Value(sql::Array{sql::Value(sql::Number(x))}); };
  auto p = store.tx();
  auto a = store.tx();
  const sql::Value near = one(0.1), far = one(0.9);
  {
    auto w = index->lock_for_write();
    ASSERT_TRUE(index->index_document(*p, sql::Id(1), std::span(&near, 1)));
  }
  ASSERT_TRUE(p->commit());
  {
    // From the older snapshot: the same element id, layer versions and
    // state counts as the committed change, another vector.
    auto w = index->lock_for_write();
    ASSERT_TRUE(index->index_document(*a, sql::Id(2), std::span(&far, 1)));
  }
  EXPECT_FALSE(a->commit());
  auto reader = store.tx();
  auto held = index->lock_for_search(*reader, HnswIndex::Reads::Shared);
  ASSERT_TRUE(held) << held.error().message();
  PlainChecker plain;
  auto r = index->knn_search(*reader, HnswSearch{q, 3, 10}, plain);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, (KnnResult{{0, 0.1}}));
}

}  // namespace
}  // namespace engine::idx::hnsw::test
