/*
 * Tests the neighbour sets, the choice of a graph flavour from the link limits, the id lookups of
 * layer graphs and overlays, and the reuse of visited sets. The two lookup tests apply many seeded
 * random or patterned changes and then compare each answer with the map that owns the entries.
 * They compare addresses and not values, so a pointer left over from a copy, a rebuild or a
 * removal shows up even where the contents happen to be equal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <unordered_map>

#include "engine/idx/hnsw/hnsw_test_env.h"
#include "engine/idx/hnsw/own_index.h"

namespace engine::idx::hnsw::test {
namespace {

TEST(HnswSets, FixedSetKeepsInsertionOrderAndNeverGrowsPastItsRoom) {
  FixedIdSet<5> s;
  for (ElementId id : {7, 3, 9}) ASSERT_TRUE(s.insert(id));
  EXPECT_TRUE(s.remove(3));
  EXPECT_EQ(members(s), (std::vector<ElementId>{7, 9}));
  EXPECT_FALSE(s.remove(3));
  EXPECT_EQ(members(s), (std::vector<ElementId>{7, 9}));

  FixedIdSet<5> t;
  for (ElementId id : {1, 2, 3}) ASSERT_TRUE(t.insert(id));
  // Leaves 1, 3. Inserting 3 again succeeds without moving it, and 4 then goes to the end.
  t.remove(2);
  ASSERT_TRUE(t.insert(3));
  ASSERT_TRUE(t.insert(4));
  EXPECT_EQ(members(t), (std::vector<ElementId>{1, 3, 4}));

  // Full: a member changes nothing, a sixth id is refused.
  ASSERT_TRUE(t.insert(5));
  ASSERT_TRUE(t.insert(6));
  EXPECT_TRUE(t.insert(4));
  EXPECT_FALSE(t.insert(8));
  EXPECT_EQ(members(t), (std::vector<ElementId>{1, 3, 4, 5, 6}));
  // The last slot freed takes a new id again.
  t.remove(6);
  EXPECT_TRUE(t.insert(8));
  EXPECT_EQ(members(t), (std::vector<ElementId>{1, 3, 4, 5, 8}));
}

TEST(HnswSets, HashSetHoldsEachIdOnce) {
  HashIdSet s(4);
  // The second 3 is also answered with true, since insert reports whether the id is held
  // afterwards, not whether it was new; only the length shows the duplicate.
  for (ElementId id : {7, 3, 9, 3}) ASSERT_TRUE(s.insert(id));
  EXPECT_EQ(s.len(), 3u);
  EXPECT_TRUE(s.remove(3));
  EXPECT_FALSE(s.remove(3));
  auto m = members(s);
  // The table's order depends on a key drawn for each set, so the members are sorted before
  // comparing.
  std::sort(m.begin(), m.end());
  EXPECT_EQ(m, (std::vector<ElementId>{7, 9}));
}

TEST(HnswFlavours, MAndM0ChooseTheSetTypes) {
  struct Case {
    int m, m0;
    std::size_t flavour;
  };
  // The boundaries matter most here: with m 4, m0 8 gives flavour 0 and 9 gives 1. An m0 of 0
  // counts with the large ones, so (4, 0) gives 3 just as (4, 25) does, and an m of 0 lands in 13
  // together with 29.
  for (const Case& c : std::vector<Case>{{12, 24, 7}, {12, 16, 8},  {6, 8, 4},   {4, 8, 0},   {4, 9, 1},
                                         {4, 25, 3}, {4, 0, 3},    {8, 1, 4},   {8, 24, 5},  {8, 40, 6},
                                         {12, 17, 7}, {13, 0, 9},  {28, 99, 12}, {29, 4, 13}, {0, 24, 13},
                                         {3, 0, 3},   {5, 16, 4},  {4, 1, 0}}) {
    EXPECT_EQ(HnswFlavor::flavour_of(static_cast<std::uint8_t>(c.m), static_cast<std::uint8_t>(c.m0)), c.flavour)
        << c.m << ", " << c.m0;
  }
  HnswStore store;
  HnswFlavor f(store.names, params(12, 24));
  EXPECT_EQ(f.name(), "H13x25");
  const auto& g = std::get<H13x25>(f.graph());
  EXPECT_EQ(g.state(), HnswState{});
  EXPECT_TRUE(g.layers().empty());
  // The limit stays the 24 asked for, not the 25 in the flavour's name.
  EXPECT_EQ(g.layer0().m_max(), 24u);
  EXPECT_EQ(g.layer0().graph().len(), 0u);
  EXPECT_EQ(g.elements().next_element_id(), 0u);
  EXPECT_EQ(g.heuristic().variant(), HnswHeuristic::Plain);
  auto p = params(12, 24);
  p.extend_candidates = true;
  p.keep_pruned_connections = true;
  p.ml = sql::Number(std::int64_t{2});
  HnswFlavor both(store.names, p);
  EXPECT_EQ(std::get<H13x25>(both.graph()).heuristic().variant(), 3);
  EXPECT_EQ(std::get<H13x25>(both.graph()).ml(), 2.0);
}

// Random operations on a layer graph with dense and sparse ids, copied,
// re-decoded and cleared: the node found by id is always the map's.
TEST(HnswSets, LayerGraphFindsByIdWhatItsMapHolds) {
  std::mt19937_64 rng(5);
  LayerGraph<FixedIdSet<5>> g(5);
  // Both directions are needed: the first loop also proves that absent ids answer null, the second
  // reaches the sparse ids far above 300.
  auto check = [](const LayerGraph<FixedIdSet<5>>& x, const char* when) {
    for (ElementId id = 0; id < 300; ++id) {
      auto it = x.nodes().find(id);
      EXPECT_EQ(x.neighbours(id), it == x.nodes().end() ? nullptr : &it->second) << when << " " << id;
    }
    for (const auto& [id, set] : x.nodes()) EXPECT_EQ(x.neighbours(id), &set) << when << " " << id;
  };
  // One id in four is sparse, from fifty values above 2^40; the rest fall in 0 to 299. Such small
  // ranges make the 3000 steps hit the same ids repeatedly, so nodes are replaced and removed as
  // well as added.
  auto id_of = [&] { return rng() % 4 == 0 ? (ElementId{1} << 40) + rng() % 50 : rng() % 300; };
  for (int step = 0; step < 3000; ++step) {
    const ElementId id = id_of();
    switch (rng() % 4) {
      case 0: g.add_empty_node(id); break;
      case 1: {
        FixedIdSet<5> s;
        // Three inserts cannot fill a set of five, so the result can be dropped.
        for (int i = 0; i < 3; ++i) (void)s.insert(id_of());
        g.add_node_and_links(id, s);
        break;
      }
      case 2: g.set_node(id, FixedIdSet<5>{}); break;
      default: g.remove_node_and_links(id);
    }
  }
  check(g, "changed");
  // The copy must answer with addresses in its own nodes, not in those of g.
  const LayerGraph<FixedIdSet<5>> copy = g;
  EXPECT_TRUE(copy == g);
  check(copy, "copied");
  LayerGraph<FixedIdSet<5>> moved = std::move(const_cast<LayerGraph<FixedIdSet<5>>&>(copy));
  check(moved, "moved");
  LayerGraph<FixedIdSet<5>> back(5);
  ASSERT_TRUE(back.decode(*g.encode()));
  EXPECT_TRUE(back == g);
  check(back, "decoded");
  g.clear();
  check(g, "cleared");
}

// An overlay's table over its own ids answers what its map does, however
// the ids come: from 0 up, from far up or down, at random in a window, and
// mixed with sparse ones, some past the marked range; then made again.
TEST(HnswSets, OwnIndexAnswersWhatItsMapHolds) {
  using Map = std::unordered_map<std::uint64_t, std::optional<int>>;
  struct Case {
    const char* name;
    std::function<std::uint64_t(int, std::mt19937_64&)> id;
  };
  const std::vector<Case> cases = {
      {"up from 0", [](int i, auto&) { return std::uint64_t(i); }},
      {"up from 5000", [](int i, auto&) { return std::uint64_t(5000 + i); }},
      {"down from 5000", [](int i, auto&) { return std::uint64_t(5000 - i); }},
      {"a window at random", [](int, auto& rng) { return 3000 + rng() % 400; }},
      {"sparse among dense",
       [](int i, auto& rng) {
         // Three draws in five follow the dense run from 2000, which therefore has gaps; the
         // others land near 2^30 or on one of seven ids from 2^20.
         switch (rng() % 5) {
           case 0: return (std::uint64_t{1} << 30) + rng() % 1000;
           case 1: return (std::uint64_t{1} << 20) + rng() % 7;
           default: return std::uint64_t(2000 + i);
         }
       }},
  };
  for (const auto& c : cases) {
    std::mt19937_64 rng(11);
    Map map;
    OwnIndex<int> index;
    auto check = [&](const OwnIndex<int>& x, const char* when) {
      std::vector<std::uint64_t> ids;
      // The range spans the dense windows, which end at 5399, along with absent ids around them;
      // the map's own ids add the sparse ones.
      for (std::uint64_t id = 0; id < 6000; ++id) ids.push_back(id);
      for (const auto& [id, e] : map) ids.push_back(id);
      for (std::uint64_t id : ids) {
        auto it = map.find(id);
        const OwnIndex<int>::Entry want = it == map.end() ? nullptr : &it->second;
        // The index may decline an id, which then passes here; only an id it claims to cover must
        // get the map's answer, null included.
        const OwnIndex<int>::Entry got = x.covers(id) ? x.at(id) : want;
        ASSERT_EQ(got, want) << c.name << ", " << when << ": id " << id;
      }
    };
    for (int i = 0; i < 400; ++i) {
      const std::uint64_t id = c.id(i, rng);
      // About a third of the entries hold an empty optional. The index must still return their
      // address, as null means that the map has no such entry. An unordered_map keeps its elements
      // in place when it rehashes, so the addresses handed to the index stay good.
      std::optional<int>& at = map.insert_or_assign(id, rng() % 3 == 0 ? std::nullopt : std::optional<int>(i)).first->second;
      index.put(id, &at, map);
      if (i % 50 == 0) check(index, "while put");
    }
    check(index, "put");
    OwnIndex<int> again;
    again.rebuild(map);
    check(again, "made again");
  }
}

// Stamped and hashed ids alike, across leases, nested ones their own.
TEST(HnswSets, VisitedSetsForgetBetweenSearches) {
  // Later rounds take back a set used before, so the same ids must count as new again. With a
  // bound of 100, ids 5 and 99 have stamps for certain, while 2^50 always goes to the overflow
  // set.
  for (int round = 0; round < 3; ++round) {
    VisitedLease outer(100);
    for (ElementId id : {ElementId{5}, ElementId{99}, ElementId{100}, ElementId{1} << 50})
      EXPECT_TRUE(outer->insert(id)) << round << " " << id;
    EXPECT_FALSE(outer->insert(5));
    EXPECT_FALSE(outer->insert(ElementId{1} << 50));
    {
      // Taken while the outer lease is alive, so it must be a different set: 5 and 100 are new
      // here although the outer one holds both.
      VisitedLease inner(10);
      EXPECT_TRUE(inner->insert(5));
      EXPECT_TRUE(inner->insert(100));
    }
    // Giving back the inner set must leave the outer one's ids in place.
    EXPECT_FALSE(outer->insert(99));
    EXPECT_FALSE(outer->insert(100));
  }
}

}  // namespace
}  // namespace engine::idx::hnsw::test
