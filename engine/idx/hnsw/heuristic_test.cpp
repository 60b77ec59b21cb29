#include <gtest/gtest.h>

#include <algorithm>

#include "engine/idx/hnsw/hnsw_test_env.h"

namespace engine::idx::hnsw::test {
namespace {

using Pair = CandidateQueue::Pair;
using Fixed5 = FixedIdSet<5>;
using Fixed9 = FixedIdSet<9>;
enum : ElementId { Sub = 1, Ign, Ca, Cb, Cc, Cd, N1, N2, N3, N4, N5, Nx };

// The candidates' distances to the subject come with the queue; the
// vectors (one-dimensional) only decide how near candidates lie to each other.
struct HeuristicTest : ::testing::Test {
  HnswStore store;
  std::shared_ptr<kvs::Transaction> tx = store.tx();
  HnswElements elements{store.names, sql::Distance{sql::Distance::Euclidean{}}};
  SharedVector subject = f64({0.0}).hash();

  void at(std::vector<std::pair<ElementId, double>> v) {
    for (auto [id, x] : v) put(*tx, elements, id, {x});
  }
  static CandidateQueue queue(std::vector<Pair> pairs) {
    CandidateQueue c;
    for (auto [d, id] : pairs) c.push(d, id);
    return c;
  }
  template <class S>
  std::vector<ElementId> select(HnswHeuristic h, const HnswLayer<S>& layer, std::vector<Pair> pairs,
                                const HnswElements& from) {
    S out = layer.graph().new_set();
    EXPECT_TRUE(h.select(*tx, from, layer, Sub, subject, queue(pairs), Ign, out));
    return members(out);
  }
  template <class S>
  std::vector<ElementId> select(HnswHeuristic h, const HnswLayer<S>& layer, std::vector<Pair> pairs) {
    return select(h, layer, pairs, elements);
  }
};

const HnswHeuristic kPlain(false, false), kKeep(false, true), kExtend(true, false);

TEST_F(HeuristicTest, RejectsOnlyAStrictlyNearerTakenNeighbour) {
  HnswLayer<Fixed5> two(store.names, 1, 2);
  at({{Ca, 0.0}, {Cb, 0.4}, {Cc, 5.0}});
  EXPECT_EQ(select(kPlain, two, {{0.5, Ca}, {0.6, Cb}, {0.9, Cc}}), (std::vector<ElementId>{Ca, Cc}));
  // b exactly as near to a as to the subject is taken, and with the set full
  // c is never read.
  at({{Cb, 0.6}});
  ASSERT_TRUE(tx->commit());
  tx = store.tx();
  HnswElements cold(store.names, sql::Distance{sql::Distance::Euclidean{}});
  store.reset_counts();
  EXPECT_EQ(select(kPlain, two, {{0.5, Ca}, {0.6, Cb}, {0.9, Cc}}, cold), (std::vector<ElementId>{Ca, Cb}));
  EXPECT_EQ(store.gets, 2);
  // A queue of at most the limit is taken whole, without a read.
  store.reset_counts();
  EXPECT_EQ(select(kPlain, two, {{0.5, 100}, {0.4, 101}}, cold), (std::vector<ElementId>{101, 100}));
  EXPECT_EQ(store.gets, 0);
}

TEST_F(HeuristicTest, KeepPrunedFillsFromTheNearestRejected) {
  HnswLayer<Fixed5> three(store.names, 1, 3);
  const std::vector<Pair> q{{0.1, Ca}, {0.2, Cb}, {0.3, Cc}, {0.4, Cd}};
  at({{Ca, 0.0}, {Cb, 0.05}, {Cc, 10.0}, {Cd, -10.0}});
  EXPECT_EQ(select(kPlain, three, q), (std::vector<ElementId>{Ca, Cc, Cd}));
  EXPECT_EQ(select(kKeep, three, q), (std::vector<ElementId>{Ca, Cc, Cd}));
  at({{Cd, 10.1}});
  EXPECT_EQ(select(kPlain, three, q), (std::vector<ElementId>{Ca, Cc}));
  EXPECT_EQ(select(kKeep, three, q), (std::vector<ElementId>{Ca, Cc, Cb}));

  // A candidate without a vector is rejected even by an empty set, and may
  // still enter by the fill.
  HnswLayer<Fixed5> two(store.names, 1, 2);
  const std::vector<Pair> r{{0.1, Nx}, {0.2, Ca}, {0.3, Cb}};
  EXPECT_EQ(select(kPlain, two, r), (std::vector<ElementId>{Ca}));
  EXPECT_EQ(select(kKeep, two, r), (std::vector<ElementId>{Ca, Nx}));
}

TEST_F(HeuristicTest, ExtensionAddsUnseenStoredNeighboursOneHop) {
  HnswLayer<Fixed9> layer(store.names, 0, 2);
  at({{Ca, 1}, {Cb, 2}, {N1, 3}, {N3, 4}, {N4, 5}, {N5, 6}, {Ign, 0.5}});
  link(layer, Ca, {Sub, Ign, Cb, N1, N2, N3});
  link(layer, Cb, {N1, N4});
  link(layer, N4, {N5});
  CandidateQueue c = queue({{1, Ca}, {2, Cb}});
  ASSERT_TRUE(HnswHeuristic::extend_candidates(*tx, elements, layer, Sub, subject, c, Ign));
  EXPECT_EQ(c.to_vec(), (std::vector<Pair>{{1, Ca}, {2, Cb}, {3, N1}, {4, N3}, {5, N4}}));
  // Two candidates are within the limit and taken whole; extended, they are
  // tested, and b lies nearer to a than to the subject.
  EXPECT_EQ(select(kPlain, layer, {{1, Ca}, {2, Cb}}), (std::vector<ElementId>{Ca, Cb}));
  EXPECT_EQ(select(kExtend, layer, {{1, Ca}, {2, Cb}}), (std::vector<ElementId>{Ca}));
}

TEST_F(HeuristicTest, AFilledResultSetIsRefused) {
  HnswLayer<Fixed5> two(store.names, 1, 2);
  Fixed5 out;
  ASSERT_TRUE(out.insert(9));
#ifdef NDEBUG
  auto r = kPlain.select(*tx, elements, two, Sub, subject, queue({{0.1, Ca}}), std::nullopt, out);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("HnswHeuristic::select"), std::string::npos);
#endif
}

}  // namespace
}  // namespace engine::idx::hnsw::test
