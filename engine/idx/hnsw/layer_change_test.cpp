#include <gtest/gtest.h>

#include "engine/idx/hnsw/hnsw_test_env.h"

namespace engine::idx::hnsw::test {
namespace {

using Fixed5 = FixedIdSet<5>;
const HnswHeuristic kPlainSelection(false, false);

struct LayerChangeTest : ::testing::Test {
  HnswStore store;
  std::shared_ptr<kvs::Transaction> tx = store.tx();
  HnswElements elements{store.names, sql::Distance{sql::Distance::Euclidean{}}};
  HnswLayer<Fixed5> layer{store.names, 0, 4};
  LayerState st;

  void at(std::vector<std::pair<ElementId, double>> v) {
    for (auto [id, x] : v) put(*tx, elements, id, {x});
  }
  Result<CandidateQueue> insert(ElementId q, double x, std::vector<std::pair<double, ElementId>> entries,
                                std::size_t ef = 10) {
    at({{q, x}});
    CandidateQueue e;
    for (auto [d, id] : entries) e.push(d, id);
    return layer.insert(*tx, st, elements, kPlainSelection, ef, q, *elements.get_vector(*tx, q).value(), std::move(e));
  }
  std::vector<ElementId> of(ElementId id) const {
    const Fixed5* s = layer.graph().neighbours(id);
    return s ? members(*s) : std::vector<ElementId>{999};
  }
};

TEST_F(LayerChangeTest, InsertLinksBothWaysAndShrinksOnlyOverFullNeighbours) {
  auto first = insert(1, 0.0, {});
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->is_empty());
  EXPECT_EQ(of(1), (std::vector<ElementId>{}));
  EXPECT_EQ(st.version, 1u);

  // A chosen neighbour the layer does not hold yet gets {q}.
  at({{5, 3.0}});
  auto second = insert(2, 1.0, {{2.0, 5}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->to_vec(), (std::vector<CandidateQueue::Pair>{{2.0, 5}}));
  EXPECT_EQ(of(5), (std::vector<ElementId>{2}));
  EXPECT_EQ(of(2), (std::vector<ElementId>{5}));
  EXPECT_EQ(st.version, 2u);

  // n1 holds the limit and is re-selected after the back link; n2 holds
  // three and keeps its four untouched.
  layer.change().clear();
  at({{11, 1}, {12, -1}, {20, 10}, {21, 11}, {22, -10}, {23, -11}});
  link(layer, 11, {20, 21, 22, 23});
  link(layer, 12, {20, 21, 22});
  ASSERT_TRUE(insert(30, 0.0, {{1.0, 11}, {1.0, 12}}, 2));
  EXPECT_EQ(of(30), (std::vector<ElementId>{11, 12}));
  EXPECT_EQ(of(11), (std::vector<ElementId>{30, 20}));
  EXPECT_EQ(of(12), (std::vector<ElementId>{20, 21, 22, 30}));
  EXPECT_EQ(st.version, 3u);

  // Without its vector a neighbour keeps the limit + 1, and once full it
  // gets no further back link.
  link(layer, 40, {20, 21, 22, 23});
  ASSERT_TRUE(insert(41, 50.0, {{1.0, 40}}, 1));
  EXPECT_EQ(of(40), (std::vector<ElementId>{20, 21, 22, 23, 41}));
  ASSERT_TRUE(insert(42, 0.0, {{1.0, 40}}, 1));
  EXPECT_EQ(of(42), (std::vector<ElementId>{40}));
  EXPECT_EQ(of(40), (std::vector<ElementId>{20, 21, 22, 23, 41}));
  EXPECT_EQ(st.version, 5u);
}

TEST_F(LayerChangeTest, RemoveRelinksFormerNeighboursInOrder) {
  EXPECT_FALSE(layer.remove(*tx, st, elements, kPlainSelection, 7, 10).value());
  EXPECT_EQ(st, LayerState{});
  EXPECT_TRUE(store.writes().empty());

  // The only element: the empty image.
  at({{7, 0.0}});
  link(layer, 7, {});
  EXPECT_TRUE(layer.remove(*tx, st, elements, kPlainSelection, 7, 10).value());
  EXPECT_EQ(tx->get(key::index::hl(*store.names, 0, 0)).value(), (kvs::Val{0, 0, 0, 0}));

  // A chain a - e - b: the ends are joined, each a candidate at hand for the
  // other; x lists e and keeps it.
  at({{1, 0.0}, {2, 1.0}, {3, 2.0}, {4, 5.0}});
  link(layer, 1, {2});
  link(layer, 2, {1, 3});
  link(layer, 3, {2});
  link(layer, 4, {2});
  EXPECT_TRUE(layer.remove(*tx, st, elements, kPlainSelection, 2, 10).value());
  EXPECT_EQ(of(1), (std::vector<ElementId>{3}));
  EXPECT_EQ(of(3), (std::vector<ElementId>{1}));
  EXPECT_EQ(of(4), (std::vector<ElementId>{2}));
  EXPECT_FALSE(layer.graph().contains(2));
}

// A former neighbour's new set comes from e's former neighbours and theirs,
// without a search: z, nearer to p than w but three links from e, is no
// candidate.
TEST_F(LayerChangeTest, FormerNeighboursChooseAmongTheCandidatesAtHand) {
  enum : ElementId { P = 1, Q, W, Z, E };
  HnswLayer<Fixed5> one(store.names, 1, 1);
  at({{P, 0}, {Z, 1}, {W, 1.5}, {Q, 3}, {E, 100}});
  link(one, E, {P, Q});
  link(one, P, {E, W});
  link(one, W, {Z});
  link(one, Q, {E, P});
  EXPECT_TRUE(one.remove(*tx, st, elements, kPlainSelection, E, 10).value());
  EXPECT_EQ(members(*one.graph().neighbours(P)), (std::vector<ElementId>{W}));
  EXPECT_EQ(members(*one.graph().neighbours(Q)), (std::vector<ElementId>{W}));
}

TEST_F(LayerChangeTest, AFailedRelinkWritesNothing) {
  at({{1, 0.0}, {2, 1.0}, {4, 3.0}});
  ASSERT_TRUE(tx->set(key::index::he(*store.names, 3), kvs::Val{0x02}));
  link(layer, 2, {1, 3, 4});
  link(layer, 1, {2});
  link(layer, 3, {2, 4});
  link(layer, 4, {2, 3});
  ASSERT_TRUE(layer.save(*tx, st));
  store.reset_counts();
  auto r = layer.remove(*tx, st, elements, kPlainSelection, 2, 10);
  ASSERT_FALSE(r);
  EXPECT_TRUE(store.writes().empty());
  EXPECT_TRUE(layer.dirty());
  EXPECT_EQ(st.version, 1u);
  EXPECT_FALSE(layer.graph().contains(2));
  EXPECT_EQ(of(3), (std::vector<ElementId>{4}));
  EXPECT_EQ(of(4), (std::vector<ElementId>{3}));
}

// An overlay's save point keeps what every node it changes after the point
// held at it: a node copied from the base, and one the overlay held already
// and changes in place (a link added back, a link taken out). A rollback
// gives back the nodes of the point, a release keeps the changes.
TEST(HnswOverlayPoints, ARollbackGivesBackTheNodesOfThePoint) {
  auto base = std::make_shared<LayerGraph<Fixed5>>(5);
  const auto set_of = [](std::vector<ElementId> ids) {
    Fixed5 s;
    for (ElementId id : ids) EXPECT_TRUE(s.insert(id));
    return s;
  };
  base->set_node(1, set_of({2}));
  base->set_node(2, set_of({1}));
  base->set_node(3, set_of({}));
  for (const base::PointOp op : {base::PointOp::Rollback, base::PointOp::Release}) {
    SCOPED_TRACE(op == base::PointOp::Rollback ? "rollback" : "release");
    LayerGraph<Fixed5> over(base, 5);
    // Held before the point.
    ASSERT_TRUE(over.neighbours_mut(1)->insert(3));
    over.point(base::PointOp::Set);
    ASSERT_TRUE(over.neighbours_mut(1)->insert(4));
    ASSERT_TRUE(over.neighbours_mut(1)->remove(2));
    ASSERT_TRUE(over.neighbours_mut(2)->insert(3));
    EXPECT_EQ(over.add_node_and_links(6, set_of({1, 3})), (std::vector<ElementId>{1, 3}));
    over.point(op);
    const auto of = [&](ElementId id) {
      const Fixed5* s = over.neighbours(id);
      return s ? members(*s) : std::vector<ElementId>{999};
    };
    if (op == base::PointOp::Rollback) {
      EXPECT_EQ(of(1), (std::vector<ElementId>{2, 3}));
      EXPECT_EQ(of(2), (std::vector<ElementId>{1}));
      EXPECT_EQ(of(3), (std::vector<ElementId>{}));
      EXPECT_FALSE(over.contains(6));
    } else {
      EXPECT_EQ(of(1), (std::vector<ElementId>{3, 4, 6}));
      EXPECT_EQ(of(2), (std::vector<ElementId>{1, 3}));
      EXPECT_EQ(of(3), (std::vector<ElementId>{6}));
      EXPECT_EQ(of(6), (std::vector<ElementId>{1, 3}));
    }
    // The base is never changed.
    EXPECT_EQ(members(*base->neighbours(1)), (std::vector<ElementId>{2}));
    EXPECT_EQ(members(*base->neighbours(3)), (std::vector<ElementId>{}));
  }
}

}  // namespace
}  // namespace engine::idx::hnsw::test
