#include <gtest/gtest.h>

#include "engine/idx/hnsw/hnsw_test_env.h"

namespace engine::idx::hnsw::test {
namespace {

// Upper layers hold fixed sets of 5, layer 0 fixed sets of 9.
struct RefreshTest : ::testing::Test {
  HnswStore store;
  HnswFlavor writer{store.names, params(4, 8)};
  HnswFlavor reader{store.names, params(4, 8)};
  static H5x9& g(HnswFlavor& f) { return std::get<H5x9>(f.graph()); }

  // Adds `id` to layer 0 (when `zero`) and to the upper layers of `levels`,
  // creating missing ones, and commits with the state.
  void write(std::vector<std::size_t> levels, ElementId id, bool zero = true) {
    auto tx = store.tx();
    H5x9& w = g(writer);
    for (std::size_t level : levels) {
      while (w.layers().size() < level) {
        w.layers_mut().emplace_back(store.names, static_cast<std::uint16_t>(w.layers().size() + 1), 4);
        w.state_mut().layers.emplace_back();
      }
      ASSERT_TRUE(w.layers_mut()[level - 1].add_empty_node(*tx, w.state_mut().layers[level - 1], id));
    }
    if (zero) {
      ASSERT_TRUE(w.layer0_mut().add_empty_node(*tx, w.state_mut().layer0, id));
    }
    w.state_mut().next_element_id = id + 1;
    ASSERT_TRUE(w.save_state(*tx));
    ASSERT_TRUE(tx->commit());
  }
  Result<void> refresh() {
    auto tx = store.tx();
    store.reset_counts();
    return reader.refresh_state(*tx);
  }
};

TEST_F(RefreshTest, ReloadsOnlyWhatChanged) {
  // Nothing stored: the empty state.
  ASSERT_TRUE(refresh());
  EXPECT_EQ(g(reader).state(), HnswState{});
  write({1}, 1);
  ASSERT_TRUE(refresh());
  EXPECT_EQ(store.gets, 3);  // the state, layer 0, level 1
  EXPECT_EQ(g(reader).state(), g(writer).state());
  EXPECT_EQ(g(reader).elements().next_element_id(), 2u);
  ASSERT_TRUE(refresh());
  EXPECT_EQ(store.gets, 1);

  // Stored three upper layers, held one: levels 2 and 3 made and loaded.
  write({1, 2, 3}, 2);
  ASSERT_TRUE(refresh());
  EXPECT_EQ(store.gets, 5);
  ASSERT_EQ(g(reader).layers().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g(reader).layers()[i].level(), i + 1);
    EXPECT_EQ(g(reader).layers()[i].m_max(), 4u);
    EXPECT_TRUE(g(reader).layers()[i].graph().contains(2));
  }

  // Only level 2 changed: only level 2 read.
  write({2}, 3, false);
  ASSERT_TRUE(refresh());
  EXPECT_EQ(store.gets, 2);
  EXPECT_TRUE(g(reader).layers()[1].graph().contains(3));
  EXPECT_EQ(g(reader).state(), g(writer).state());

  // A layer changed in memory and never saved is reloaded at an equal version.
  ASSERT_TRUE(g(reader).layer0_mut().change().add_empty_node(99));
  ASSERT_TRUE(refresh());
  EXPECT_EQ(store.gets, 2);
  EXPECT_FALSE(g(reader).layer0().graph().contains(99));
}

TEST_F(RefreshTest, DropsLayersTheStoreDoesNotHold) {
  write({1}, 1);
  ASSERT_TRUE(refresh());
  // An insertion that appended levels 2 and 3 and never reached the store.
  H5x9& r = g(reader);
  for (std::uint16_t level : {2, 3}) {
    r.layers_mut().emplace_back(store.names, level, 4);
    r.state_mut().layers.emplace_back();
  }
  r.state_mut().entry_point = 77;
  r.state_mut().next_element_id = 78;
  r.elements_mut().set_next_element_id(78);
  ASSERT_TRUE(refresh());
  EXPECT_EQ(r.layers().size(), 1u);
  EXPECT_EQ(r.state(), g(writer).state());
  EXPECT_EQ(r.elements().next_element_id(), 2u);
}

TEST_F(RefreshTest, AFailureLeavesTheStateForTheNextRefresh) {
  write({1}, 1);
  ASSERT_TRUE(refresh());
  const HnswState before = g(reader).state();
  write({1}, 2);
  // Level 1's chunk is gone from the store.
  {
    auto tx = store.tx();
    ASSERT_TRUE(tx->del(key::index::hl(*store.names, 1, 0)));
    ASSERT_TRUE(tx->commit());
  }
  auto r = refresh();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "The database encountered unreachable logic: idx/trees/hnsw/layer:392: Missing chunk");
  EXPECT_EQ(g(reader).state(), before);
  EXPECT_EQ(g(reader).elements().next_element_id(), 2u);
  // Layer 0 was reloaded before the failure and is read again next time.
  write({1}, 3);
  ASSERT_TRUE(refresh());
  EXPECT_EQ(store.gets, 3);
  EXPECT_EQ(g(reader).state(), g(writer).state());
  EXPECT_TRUE(g(reader).layers()[0].graph().contains(3));

  // A stored revision 3 leaves the graph unchanged.
  {
    auto tx = store.tx();
    ASSERT_TRUE(tx->set(key::index::hs(*store.names), kvs::Val{0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}));
    ASSERT_TRUE(tx->commit());
  }
  const HnswState held = g(reader).state();
  auto bad = refresh();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "Versioned error: A deserialization error occured: Invalid revision `3` for type `HnswState`");
  EXPECT_EQ(g(reader).state(), held);
  EXPECT_EQ(g(reader).layers().size(), 1u);
}

}  // namespace
}  // namespace engine::idx::hnsw::test
