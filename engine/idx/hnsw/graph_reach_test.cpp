#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <set>

#include "engine/idx/hnsw/hnsw_test_env.h"

namespace engine::idx::hnsw::test {
namespace {

// Records that move keep the graph whole: after every element is replaced
// by a new vector (once, ten times) or a tenth of them leave and as many
// come, ten times, layer 0 still reaches the live elements from the entry
// point, and a search as wide as the graph finds them. Clustered points are the
// hard case: the links between clusters are few, made by the elements
// inserted early, and a removal that drops them cuts a cluster off.
struct ReachCase {
  const char* name;
  bool clustered;
  std::size_t dim;
  std::uint8_t m;
  enum Rounds { Once, TenTimes, Churn } rounds;
};

void PrintTo(const ReachCase& c, std::ostream* os) { *os << c.name; }

class HnswGraphReach : public ::testing::TestWithParam<ReachCase> {};

constexpr std::size_t kClusters = 20, kPerCluster = 100, kN = kClusters * kPerCluster;

struct Points {
  std::mt19937_64 rng;
  std::size_t dim;
  bool clustered;
  std::vector<std::vector<double>> centres;
  Points(std::uint64_t seed, std::size_t d, bool c) : rng(seed), dim(d), clustered(c) {
    std::uniform_real_distribution<double> u(0.0, 10.0);
    for (std::size_t i = 0; i < kClusters; ++i) {
      centres.emplace_back(dim);
      for (double& x : centres.back()) x = u(rng);
    }
  }
  // A point of a cluster drawn at random, or of the unit cube.
  std::vector<double> next() {
    std::vector<double> v(dim);
    if (clustered) {
      const auto& c = centres[rng() % kClusters];
      std::normal_distribution<double> tight(0.0, 0.02);
      for (std::size_t i = 0; i < dim; ++i) v[i] = c[i] + tight(rng);
    } else {
      std::uniform_real_distribution<double> u(0.0, 1.0);
      for (double& x : v) x = u(rng);
    }
    return v;
  }
};

// The live elements that a walk of layer 0 from the entry point reaches.
template <class G>
std::size_t reached(const G& g, const std::set<ElementId>& live) {
  if (!g.state().entry_point) return 0;
  std::set<ElementId> seen{*g.state().entry_point};
  std::deque<ElementId> todo{*g.state().entry_point};
  while (!todo.empty()) {
    const ElementId id = todo.front();
    todo.pop_front();
    const auto* set = g.layer0().graph().neighbours(id);
    if (set == nullptr) continue;
    for (ElementId n : *set)
      if (seen.insert(n).second) todo.push_back(n);
  }
  std::size_t n = 0;
  for (ElementId id : live) n += seen.contains(id) ? 1 : 0;
  return n;
}

template <class G>
void run_case(HnswStore& store, HnswFlavor& flavor, G& g, const ReachCase& c) {
  g.generator() = LevelGenerator({c.m, c.dim, 3, 4});
  Points points(7 + c.dim + c.m, c.dim, c.clustered);
  std::mt19937_64 order_rng(11);
  std::set<ElementId> live;
  // One transaction a round, each layer and the state written once at its end.
  auto round = [&](auto&& body) { store.round(flavor, body); };
  auto add = [&](kvs::Transaction& tx, HnswFlavor& view) {
    auto id = view.insert(tx, f64(points.next()));
    ASSERT_TRUE(id);
    // An id is handed out again only once its element has gone.
    ASSERT_TRUE(live.insert(*id).second) << "id " << *id << " handed out twice";
  };
  auto drop = [&](kvs::Transaction& tx, HnswFlavor& view, ElementId id) {
    ASSERT_TRUE(view.remove(tx, id).value());
    live.erase(id);
  };
  // A graph built afresh leaves an element or two with no link to it; the
  // changes may leave no more than a hundredth so (before, a single round
  // left a quarter to three quarters of the clustered points unreached).
  const std::size_t most_lost = kN / 100;
  auto check = [&](const std::string& when) {
    EXPECT_GE(reached(g, live) + most_lost, live.size()) << when;
    auto tx = store.tx(false);
    const SharedVector q = f64(points.next()).hash();
    auto found = g.knn_search(*tx, HnswSearch{q, live.size(), live.size()});
    ASSERT_TRUE(found);
    EXPECT_GE(found->size() + most_lost, live.size()) << when;
  };

  round([&](kvs::Transaction& tx, HnswFlavor& view) {
    for (std::size_t i = 0; i < kN; ++i) add(tx, view);
  });
  check("built");
  const int rounds = c.rounds == ReachCase::Once ? 1 : 10;
  for (int r = 1; r <= rounds; ++r) {
    std::vector<ElementId> ids(live.begin(), live.end());
    std::shuffle(ids.begin(), ids.end(), order_rng);
    round([&](kvs::Transaction& tx, HnswFlavor& view) {
      if (c.rounds == ReachCase::Churn) {
        for (std::size_t i = 0; i < kN / 10; ++i) drop(tx, view, ids[i]);
        for (std::size_t i = 0; i < kN / 10; ++i) add(tx, view);
        return;
      }
      // An UPDATE: the record's old vector leaves, its new one comes.
      for (ElementId id : ids) {
        drop(tx, view, id);
        add(tx, view);
      }
    });
    ASSERT_EQ(live.size(), kN);
    check("after round " + std::to_string(r));
  }
}

TEST_P(HnswGraphReach, EveryLiveElementStaysReachable) {
  const ReachCase& c = GetParam();
  HnswStore store;
  // A candidate list of 100 as each element comes: a third less work than
  // 150 over the ten rounds' 20,000 insertions, and the graph code of old
  // still fails every case by far (123 to 443 of 2,000 reached).
  auto p = params(c.m, static_cast<std::uint8_t>(2 * c.m), {sql::Distance::Euclidean{}}, 100);
  p.dimension = c.dim;
  HnswFlavor flavor(store.names, p);
  flavor.visit([&](auto& g) { run_case(store, flavor, g, c); });
}

using R = ReachCase;
INSTANTIATE_TEST_SUITE_P(
    Cases, HnswGraphReach,
    ::testing::Values(
        R{"clusters_4d_m8_once", true, 4, 8, R::Once}, R{"clusters_4d_m12_once", true, 4, 12, R::Once},
        R{"clusters_4d_m32_once", true, 4, 32, R::Once}, R{"clusters_32d_m8_once", true, 32, 8, R::Once},
        R{"clusters_32d_m12_once", true, 32, 12, R::Once}, R{"clusters_32d_m32_once", true, 32, 32, R::Once},
        R{"uniform_4d_m8_once", false, 4, 8, R::Once}, R{"uniform_4d_m12_once", false, 4, 12, R::Once},
        R{"uniform_4d_m32_once", false, 4, 32, R::Once}, R{"uniform_32d_m8_once", false, 32, 8, R::Once},
        R{"uniform_32d_m12_once", false, 32, 12, R::Once}, R{"uniform_32d_m32_once", false, 32, 32, R::Once},
        R{"clusters_4d_m8_ten_times", true, 4, 8, R::TenTimes},
        R{"clusters_4d_m12_ten_times", true, 4, 12, R::TenTimes},
        R{"clusters_32d_m12_ten_times", true, 32, 12, R::TenTimes},
        R{"uniform_4d_m12_ten_times", false, 4, 12, R::TenTimes},
        R{"clusters_4d_m12_churn", true, 4, 12, R::Churn}, R{"clusters_32d_m32_churn", true, 32, 32, R::Churn},
        R{"uniform_4d_m8_churn", false, 4, 8, R::Churn}, R{"uniform_32d_m12_churn", false, 32, 12, R::Churn}),
    [](const ::testing::TestParamInfo<ReachCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace engine::idx::hnsw::test
