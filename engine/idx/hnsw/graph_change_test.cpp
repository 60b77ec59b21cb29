#include <gtest/gtest.h>

#include "engine/idx/hnsw/hnsw_test_env.h"

namespace engine::idx::hnsw::test {
namespace {

// Upper layers hold fixed sets of 5, layer 0 fixed sets of 9; vectors are
// one-dimensional.
struct GraphChangeTest : ::testing::Test {
  HnswStore store;
  std::shared_ptr<kvs::Transaction> tx = store.tx();
  HnswFlavor flavor{store.names, params(4, 8)};
  H5x9& g = std::get<H5x9>(flavor.graph());

  Result<ElementId> at_level(double x, std::uint64_t level) {
    auto q = g.insert_level(*tx, f64({x}), level);
    if (!q) return q;
    if (auto s = g.save_state(*tx); !s) return fail(s.error());
    return q;
  }
  // Three elements in layers 0 and 1; 2 links to 1, which does not link
  // back, in both layers; 0 links to 2, which does not link back. Then 1
  // is removed.
  void remove_one_linked_to() {
    ASSERT_EQ(at_level(0.0, 1).value(), 0u);
    ASSERT_EQ(at_level(1.0, 1).value(), 1u);
    ASSERT_EQ(at_level(2.0, 1).value(), 2u);
    link(g.layer0_mut(), 0, {1, 2});
    link(g.layer0_mut(), 1, {0});
    link(g.layer0_mut(), 2, {1});
    link(g.layers_mut()[0], 0, {1, 2});
    link(g.layers_mut()[0], 1, {0});
    link(g.layers_mut()[0], 2, {1});
    ASSERT_TRUE(flavor.remove(*tx, 1).value());
    EXPECT_EQ(g.state().free_ids, (std::vector<ElementId>{1}));
    EXPECT_TRUE(g.layer0().graph().neighbours(2)->contains(1));
    EXPECT_TRUE(g.layers()[0].graph().neighbours(2)->contains(1));
    // The repaired neighbour's new link is linked back.
    EXPECT_EQ(members(*g.layer0().graph().neighbours(0)), (std::vector<ElementId>{2}));
    EXPECT_EQ(members(*g.layer0().graph().neighbours(2)), (std::vector<ElementId>{1, 0}));
  }
  bool holds(std::size_t level, ElementId id) const {
    return level == 0 ? g.layer0().graph().contains(id) : g.layers()[level - 1].graph().contains(id);
  }
};

TEST_F(GraphChangeTest, InsertionWritesElementLayersThenState) {
  store.reset_counts();
  ASSERT_EQ(at_level(0.0, 3).value(), 0u);
  EXPECT_EQ(store.writes(), (std::vector<std::string>{"set he 0", "set hl 1 0", "set hl 2 0", "set hl 3 0",
                                                      "set hl 0 0", "set hs"}));
  EXPECT_EQ(g.layers().size(), 3u);
  EXPECT_EQ(g.state().entry_point, 0u);
  EXPECT_EQ(g.state().next_element_id, 1u);

  // Below the top: a descent, linked into 1 and 0, the entry point kept.
  store.reset_counts();
  ASSERT_EQ(at_level(1.0, 1).value(), 1u);
  EXPECT_EQ(store.writes(), (std::vector<std::string>{"set he 1", "set hl 1 0", "set hl 0 0", "set hs"}));
  EXPECT_EQ(g.state().entry_point, 0u);
  EXPECT_EQ(members(*g.layers()[0].graph().neighbours(1)), (std::vector<ElementId>{0}));
  EXPECT_FALSE(holds(2, 1));

  // Above the top: layers appended first, linked top down to 0, unlinked
  // into the new ones, the new entry point.
  store.reset_counts();
  ASSERT_EQ(at_level(2.0, 5).value(), 2u);
  EXPECT_EQ(store.writes(), (std::vector<std::string>{"set he 2", "set hl 3 0", "set hl 2 0", "set hl 1 0",
                                                      "set hl 0 0", "set hl 4 0", "set hl 5 0", "set hs"}));
  EXPECT_EQ(g.state().entry_point, 2u);
  EXPECT_EQ(g.state().layers.size(), 5u);
  EXPECT_TRUE(g.layers()[4].graph().neighbours(2)->is_empty());
  EXPECT_EQ(members(*g.layers()[2].graph().neighbours(2)), (std::vector<ElementId>{0}));
  ASSERT_TRUE(tx->commit());

  // The stored state is the one held.
  HnswFlavor other(store.names, params(4, 8));
  auto t2 = store.tx();
  ASSERT_TRUE(other.refresh_state(*t2));
  EXPECT_EQ(std::get<H5x9>(other.graph()).state(), g.state());
  EXPECT_EQ(std::get<H5x9>(other.graph()).layer0().graph(), g.layer0().graph());
}

TEST_F(GraphChangeTest, ZeroMultiplierStaysOnLayerZero) {
  auto p = params(4, 8);
  p.ml = sql::Number(0.0);
  HnswFlavor flat(store.names, p);
  store.reset_counts();
  ASSERT_EQ(flat.insert(*tx, f64({0.0})).value(), 0u);
  EXPECT_EQ(store.writes(), (std::vector<std::string>{"set he 0", "set hl 0 0", "set hs"}));
  EXPECT_EQ(std::get<H5x9>(flat.graph()).state().next_element_id, 1u);
  for (int i = 1; i < 20; ++i) ASSERT_EQ(flat.insert(*tx, f64({double(i)})).value(), ElementId(i));
  const auto& fg = std::get<H5x9>(flat.graph());
  EXPECT_TRUE(fg.layers().empty());
  EXPECT_EQ(fg.layer0().graph().len(), 20u);
  EXPECT_EQ(fg.state().entry_point, 0u);
  EXPECT_EQ(fg.state().next_element_id, 20u);
}

TEST_F(GraphChangeTest, AFailedInsertionLeavesNothingAfterTheRefresh) {
  ASSERT_TRUE(at_level(0.0, 1));
  ASSERT_TRUE(tx->commit());
  tx = store.tx();
  ASSERT_TRUE(flavor.refresh_state(*tx));
  const HnswState stored = g.state();
  const auto layer0 = g.layer0().graph();
  store.fail_key = "set hl 0 0";
  ASSERT_FALSE(g.insert_level(*tx, f64({1.0}), 3));
  EXPECT_EQ(g.elements().next_element_id(), 1u);
  EXPECT_EQ(g.layers().size(), 3u);
  ASSERT_TRUE(tx->cancel());
  store.fail_key.clear();

  tx = store.tx();
  ASSERT_TRUE(flavor.refresh_state(*tx));
  EXPECT_EQ(g.state(), stored);
  EXPECT_EQ(g.layers().size(), 1u);
  EXPECT_EQ(g.layer0().graph(), layer0);
  EXPECT_FALSE(g.layers()[0].graph().contains(1));
  EXPECT_EQ(flavor.insert(*tx, f64({5.0})).value(), 1u);
}

TEST_F(GraphChangeTest, AnEntryPointWithoutVectorIsCorruption) {
  ASSERT_TRUE(at_level(0.0, 0));
  ASSERT_TRUE(g.elements_mut().remove(*tx, 0));
  auto r = at_level(1.0, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Index is corrupted: HNSW entry point without vector");
}

TEST_F(GraphChangeTest, RemovalReplacesTheEntryPointFromTheHighestLayerThatReachesAnother) {
  // Without a vector: only the state is written.
  store.reset_counts();
  EXPECT_FALSE(flavor.remove(*tx, 99).value());
  EXPECT_EQ(store.writes(), (std::vector<std::string>{"set hs"}));

  // The only element: no entry point, the layers kept.
  ASSERT_TRUE(at_level(0.0, 2));
  EXPECT_TRUE(flavor.remove(*tx, 0).value());
  EXPECT_FALSE(g.state().entry_point);
  EXPECT_EQ(g.layers().size(), 2u);
  EXPECT_FALSE(holds(0, 0) || holds(1, 0) || holds(2, 0));
  EXPECT_FALSE(tx->get(key::index::he(*store.names, 0)).value());

  // e alone on level 2; a and b tie at level 1, a queued first.
  ElementId e = at_level(0.0, 2).value();
  ElementId a = at_level(1.0, 1).value();
  ElementId b = at_level(-1.0, 1).value();
  ElementId c = at_level(0.5, 0).value();
  EXPECT_EQ(g.state().entry_point, e);
  // Not the entry point: it stays.
  EXPECT_TRUE(flavor.remove(*tx, c).value());
  EXPECT_EQ(g.state().entry_point, e);
  store.reset_counts();
  EXPECT_TRUE(flavor.remove(*tx, e).value());
  EXPECT_EQ(g.state().entry_point, a);
  EXPECT_EQ(store.writes(), (std::vector<std::string>{"set hl 2 0", "set hl 1 0", "set hl 0 0", "del he " + std::to_string(e),
                                                      "set hs"}));
  (void)b;
}

// A removed element's id goes to the next new vector: a link another
// element still holds to it leads to the new vector in the layers the new
// vector reaches, and is dropped in those above.
TEST_F(GraphChangeTest, ARemovedIdIsTakenAgainWithTheLinksHeldToIt) {
  remove_one_linked_to();
  store.reset_counts();
  ASSERT_EQ(at_level(5.0, 0).value(), 1u);
  EXPECT_EQ(store.writes(), (std::vector<std::string>{"set he 1", "set hl 0 0", "set hl 1 0", "set hs"}));
  EXPECT_TRUE(g.state().free_ids.empty());
  EXPECT_EQ(g.state().next_element_id, 3u);
  EXPECT_TRUE(g.layer0().graph().neighbours(2)->contains(1));
  EXPECT_FALSE(g.layers()[0].graph().neighbours(2)->contains(1));
  EXPECT_FALSE(g.layers()[0].graph().contains(1));
  EXPECT_FALSE(g.layer0().graph().neighbours(1)->contains(1));
  ASSERT_EQ(at_level(6.0, 0).value(), 3u);
}

// The same in a transaction's view over the graph: the link above is held
// by a node of the base that the view has not changed, and is dropped in
// the view only.
TEST_F(GraphChangeTest, AViewTakingARemovedIdDropsTheBasesLinksAboveIt) {
  remove_one_linked_to();
  H5x9 view(Overlay{}, g, tx->snapshot_position());
  ASSERT_EQ(view.insert_level(*tx, f64({5.0}), 0).value(), 1u);
  EXPECT_TRUE(view.layer0().graph().neighbours(2)->contains(1));
  EXPECT_FALSE(view.layers()[0].graph().neighbours(2)->contains(1));
  EXPECT_FALSE(view.layers()[0].graph().contains(1));
  EXPECT_TRUE(g.layers()[0].graph().neighbours(2)->contains(1));
}

}  // namespace
}  // namespace engine::idx::hnsw::test
