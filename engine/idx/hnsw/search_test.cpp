#include <gtest/gtest.h>

#include <limits>

#include "engine/idx/hnsw/hnsw_test_env.h"

namespace engine::idx::hnsw::test {
namespace {

using Pair = CandidateQueue::Pair;
using Fixed5 = FixedIdSet<5>;
enum : ElementId { A = 1, B, E, X, Y, W, Z, P, Q, R, S, C, D, N };

// One-dimensional vectors measured from the query [0].
struct SearchTest : ::testing::Test {
  HnswStore store;
  std::shared_ptr<kvs::Transaction> tx = store.tx();
  HnswElements elements{store.names, sql::Distance{sql::Distance::Euclidean{}}};
  HnswLayer<Fixed5> layer{store.names, 1, 4};
  SharedVector q = f64({0.0}).hash();

  void at(ElementId id, double x) { put(*tx, elements, id, {x}); }
  static CandidateQueue queue(std::vector<Pair> pairs) {
    CandidateQueue c;
    for (auto [d, id] : pairs) c.push(d, id);
    return c;
  }
  Result<CandidateQueue> run(std::vector<Pair> candidates, std::vector<Pair> results, std::vector<ElementId> visited,
                             std::size_t ef) {
    IdHashSet v;
    for (ElementId id : visited) v.insert(id);
    return layer.search(*tx, elements, q, queue(candidates), std::move(v), queue(results), ef);
  }
};

TEST_F(SearchTest, GreedyStepTakesOnlyStrictlyNearer) {
  at(A, 2), at(B, -2), at(E, 1.5), at(X, 0.1);
  link(layer, A, {B, E});
  link(layer, B, {X});  // found only if B were queued
  auto r = layer.search_single(*tx, elements, q, 2.0, A, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->to_vec(), (std::vector<Pair>{{1.5, E}}));
  // An entry the layer does not hold comes back alone.
  EXPECT_EQ(layer.search_single(*tx, elements, q, 7.0, 99, 4)->to_vec(), (std::vector<Pair>{{7.0, 99}}));
}

TEST_F(SearchTest, FullResultsDropTheLastPushedAtTheFarthest) {
  at(W, 2), at(X, 4), at(Y, -4), at(Z, 1);
  link(layer, W, {Z});
  auto r = run({{2.0, W}}, {{2.0, W}, {4.0, X}, {4.0, Y}}, {W, X, Y}, 3);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->to_vec(), (std::vector<Pair>{{1.0, Z}, {2.0, W}, {4.0, X}}));
  // Seeded beyond ef and nothing nearer: never cut.
  EXPECT_EQ(run({{2.0, X}}, {{2.0, W}, {4.0, X}, {4.0, Y}}, {W, X, Y}, 1)->len(), 3u);
}

TEST_F(SearchTest, EqualCandidatesExpandInPushOrder) {
  at(P, 1), at(Q, -1), at(R, 0.5), at(S, 0.1);
  link(layer, P, {R});
  link(layer, Q, {S});
  EXPECT_EQ(run({{1.0, P}, {1.0, Q}}, {}, {P, Q}, 1)->to_vec(), (std::vector<Pair>{{0.5, R}}));
}

TEST_F(SearchTest, StopsAndAdmissionsUnderInfinityAndNaN) {
  at(A, 2), at(B, 0.1);
  link(layer, A, {B});
  // Nothing held yet: the farthest is the largest finite double, so a
  // candidate at infinity ends the search.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(run({{inf, A}}, {}, {A}, 3)->is_empty());
  // An empty result and ef 0: every admission is dropped again.
  EXPECT_TRUE(run({{2.0, A}}, {}, {A}, 0)->is_empty());

  // A NaN farthest stops nothing: C is expanded after A although far, and
  // its neighbour's damaged vector fails the search.
  at(C, 9);
  link(layer, C, {D});
  ASSERT_TRUE(tx->set(key::index::he(*store.names, D), kvs::Val{0x02}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto r = run({{5.0, A}, {9.0, C}}, {{nan, N}}, {A, C}, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), err::Kind::Revision);
  // B was not admitted into the full result, so its neighbours were not read.
  link(layer, C, {});
  auto ok = run({{5.0, A}, {9.0, C}}, {{nan, N}}, {A, C}, 1);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->len(), 1u);
  EXPECT_EQ(ok->first()->second, N);
}

TEST_F(SearchTest, SearchAroundAnElementNeverAnswersIt) {
  at(E, 0.0), at(A, 1), at(B, -1);
  link(layer, E, {A, B});
  EXPECT_EQ(layer.search_single_with_ignore(*tx, elements, q, E, 10).value(), A);
  link(layer, E, {});
  EXPECT_FALSE(layer.search_single_with_ignore(*tx, elements, q, E, 10).value());
  EXPECT_FALSE(layer.search_single_with_ignore(*tx, elements, q, 77, 10).value());
}

}  // namespace
}  // namespace engine::idx::hnsw::test
