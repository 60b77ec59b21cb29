/*
 * Builds an HNSW index from random 16-dimensional vectors, removes half of them, and after each
 * stage checks the links and the search quality. `run` drives both stages in batches and keeps its
 * own record of which ids are live and which are gone. `check_shape` holds the graph against that
 * record, and `knn` answers the queries whose results a Python script scores against exact
 * distances. The data, the levels and the removal order all derive from the seed passed to `run`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "engine/idx/hnsw/hnsw_test_env.h"

namespace engine::idx::hnsw::test {
namespace {

// Mean recall@10 of our answers against numpy's brute force. The vectors
// and queries come as raw little-endian doubles in files.
const char* kRecall = R"(
import sys
import numpy as np
f = sys.stdin.read().split('\n')
dim, metric = int(f[0]), f[1]
data = np.fromfile(f[2], dtype='<f8').reshape(-1, dim)
ids = np.array([int(x) for x in f[3].split()])
queries = np.fromfile(f[4], dtype='<f8').reshape(-1, dim)
ours = [set(map(int, l.split())) for l in f[5:5 + len(queries)]]
total = 0.0
for q, got in zip(queries, ours):
    if metric == 'euclidean':
        d = np.sqrt(((data - q) ** 2).sum(axis=1))
    else:
        d = 1 - (data @ q) / (np.linalg.norm(data, axis=1) * np.linalg.norm(q))
    truth = set(ids[np.argsort(d, kind='stable')[:10]].tolist())
    total += len(truth & got) / 10
print('%.4f' % (total / len(queries)))
)";

// Rows go out back to back with no header, so the reader recovers them by the dimension alone and
// each row must have that length. The stream closes on return, which puts the bytes in the file
// before Python opens it.
void write_doubles(const std::string& path, const std::vector<std::vector<double>>& rows) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& r : rows) out.write(reinterpret_cast<const char*>(r.data()), std::streamsize(r.size() * 8));
}

template <class G>
void check_shape(const G& g, const std::set<ElementId>& live, const std::set<ElementId>& gone) {
  auto check_layer = [&](const auto& layer, const auto* below) {
    for (const auto& [id, set] : layer.graph().nodes()) {
      EXPECT_TRUE(live.contains(id)) << "layer " << layer.level() << " holds " << id;
      EXPECT_FALSE(set.contains(id)) << "self-link of " << id;
      // Over the limit only while a neighbour's vector is missing.
      if (set.len() > layer.m_max()) {
        bool lost = false;
        // One link to a removed id excuses the excess. Before any removal `gone` is empty, so the
        // limit is strict there.
        for (ElementId n : set) lost = lost || gone.contains(n);
        EXPECT_TRUE(lost) << id << " holds " << set.len() << " links in layer " << layer.level();
      }
      if (below != nullptr) {
        EXPECT_TRUE(below->graph().contains(id)) << id << " missing below " << layer.level();
      }
    }
  };
  // Layer 0 has a type of its own, so the two cases are separate calls instead of one chosen
  // pointer.
  for (std::size_t i = 0; i < g.layers().size(); ++i)
    i == 0 ? check_layer(g.layers()[0], &g.layer0()) : check_layer(g.layers()[i], &g.layers()[i - 1]);
  // A bare nullptr would not deduce `const auto*`, hence the cast.
  check_layer(g.layer0(), static_cast<const HnswLayer<typename G::Layer0>*>(nullptr));
  // The converse of the first check: together they make layer 0's nodes exactly the live ids.
  for (ElementId id : live) EXPECT_TRUE(g.layer0().graph().contains(id)) << id;
  if (g.state().entry_point) {
    EXPECT_TRUE(live.contains(*g.state().entry_point));
  } else {
    EXPECT_TRUE(live.empty());
  }
}

// The nearest 10 by the descent and a layer-0 search at ef 100.
template <class G>
std::vector<ElementId> knn(G& g, kvs::Transaction& tx, const SharedVector& q) {
  if (!g.state().entry_point) return {};
  ElementId ep = *g.state().entry_point;
  // The entry point must still have a vector, as the distance is dereferenced unchecked.
  double d = *g.elements().get_distance(tx, q, ep).value();
  for (std::size_t l = g.layers().size(); l > 0; --l) {
    auto r = g.layers()[l - 1].search_single(tx, g.elements(), q, d, ep, 1);
    // The nearest element found becomes the start one layer down; an empty result keeps the
    // previous start.
    if (auto f = r.value().first()) std::tie(d, ep) = *f;
  }
  std::vector<ElementId> out;
  for (const auto& [dist, id] : g.layer0().search_single(tx, g.elements(), q, d, ep, 100).value().to_vec_limit(10))
    out.push_back(id);
  return out;
}

template <class G, class E>
void run(std::uint8_t m, std::uint8_t m0, const sql::Distance& distance, const char* metric, std::uint64_t seed,
         bool scan, bool extend = false, bool keep = false) {
  HnswStore store;
  auto p = params(m, m0, distance, 40);
  p.dimension = 16;
  p.extend_candidates = extend;
  p.keep_pruned_connections = keep;
  HnswFlavor flavor(store.names, p);
  // G must be the alternative that m and m0 select, or std::get throws.
  G& g = std::get<G>(flavor.graph());
  // Fixed levels: the same graph on every run.
  g.generator() = LevelGenerator({seed, 2, 3, 4});
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal;
  auto draw = [&] {
    std::vector<double> v(16);
    // Rounding through E here gives numpy the same values as the index when E is float.
    for (auto& x : v) x = static_cast<E>(normal(rng));
    return v;
  };
  const std::size_t n = 3000;
  std::vector<std::vector<double>> data(n), queries(60);
  for (auto& v : data) v = draw();
  for (auto& v : queries) v = draw();
  std::vector<SharedVector> qs;
  for (const auto& v : queries) qs.push_back(vector::Vector(std::vector<E>(v.begin(), v.end())).hash());

  std::set<ElementId> live, gone;
  for (std::size_t at = 0; at < n; at += 100) {
    auto tx = store.tx();
    ASSERT_TRUE(flavor.refresh_state(*tx));
    for (std::size_t i = at; i < at + 100; ++i) {
      auto id = flavor.insert(*tx, vector::Vector(std::vector<E>(data[i].begin(), data[i].end())));
      ASSERT_TRUE(id);
      // Ids must equal positions, because `recall` looks up an element's vector as data[id].
      ASSERT_EQ(*id, i);
      live.insert(*id);
    }
    ASSERT_TRUE(tx->commit());
  }
  auto recall = [&] {
    auto tx = store.tx();
    std::vector<std::vector<double>> rows;
    std::ostringstream ids, ours;
    for (ElementId id : live) {
      // Row and id are appended together, so the script can turn a row number back into an id.
      rows.push_back(data[id]);
      ids << id << " ";
    }
    for (const auto& q : qs) {
      for (ElementId id : knn(g, *tx, q)) ours << id << " ";
      // One line per query even without results, since the script pairs lines with queries by
      // position.
      ours << "\n";
    }
    write_doubles(store.dir / "data", rows);
    write_doubles(store.dir / "queries", queries);
    std::ostringstream in;
    in << 16 << "\n" << metric << "\n" << (store.dir / "data") << "\n" << ids.str() << "\n" << (store.dir / "queries")
       << "\n" << ours.str();
    // The leading zero leaves a figure unchanged ("00.9712" is 0.9712) and turns empty output into
    // 0, which fails the bound instead of making stod throw.
    return std::stod("0" + run_python(kRecall, in.str()));
  };
  check_shape(g, live, gone);
  const double before = recall();
  EXPECT_GE(before, 0.95) << metric << " m " << int(m);

  std::vector<ElementId> order(live.begin(), live.end());
  std::shuffle(order.begin(), order.end(), rng);
  order.resize(n / 2);
  for (std::size_t at = 0; at < order.size(); at += 100) {
    auto tx = store.tx();
    ASSERT_TRUE(flavor.refresh_state(*tx));
    for (std::size_t i = at; i < std::min(order.size(), at + 100); ++i) {
      ASSERT_TRUE(flavor.remove(*tx, order[i]).value());
      live.erase(order[i]);
      gone.insert(order[i]);
    }
    ASSERT_TRUE(tx->commit());
  }
  check_shape(g, live, gone);
  // The exact answers now cover live elements only, so a removed element returned by a search
  // takes a place without counting as a hit.
  const double after = recall();
  EXPECT_GE(after, 0.9) << metric << " m " << int(m);
  if (!scan) return;
  // What the store holds, through ldb: no element key of a removed element.
  std::istringstream lines(store.ldb_scan());
  std::set<ElementId> stored;
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("216865");  // "!he"
    // The tag takes 6 hex digits and the id 16, so the separator must follow at 22; other keys
    // containing the tag are skipped. An id of 000000000000000a is read as 10.
    if (at == std::string::npos || line.find(" : ") != at + 22) continue;
    stored.insert(std::stoull(line.substr(at + 6, 16), nullptr, 16));
  }
  // Equality also catches a live element whose key was lost.
  EXPECT_EQ(stored, live);
}

// 3000 vectors inserted, committed every 100, then half of them removed.
const sql::Distance kEuclidean{sql::Distance::Euclidean{}}, kCosine{sql::Distance::Cosine{}};
TEST(HnswGraphProperty, DefaultsF64Euclidean) { run<H13x25, double>(12, 24, kEuclidean, "euclidean", 1, true); }
TEST(HnswGraphProperty, DefaultsF32Cosine) { run<H13x25, float>(12, 24, kCosine, "cosine", 2, false); }
// The smallest links, with the two selection options.
TEST(HnswGraphProperty, SmallF64CosineExtended) { run<H5x9, double>(4, 8, kCosine, "cosine", 3, false, true); }
TEST(HnswGraphProperty, SmallF32EuclideanKeepPruned) {
  run<H5x9, float>(4, 8, kEuclidean, "euclidean", 4, false, false, true);
}

}  // namespace
}  // namespace engine::idx::hnsw::test
