#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "engine/idx/hnsw/hnsw_test_env.h"

namespace engine::idx::hnsw::test {
namespace recall {

// One round of UPDATEs, every element replaced by a vector of another
// cluster, keeps the graph as good as hnswlib's after the same updates on
// the same data: recall@10 at ef 200 within a point of the fresh build, a
// search as wide as the graph reaching as many elements, and as few
// elements missed by a search for their own vector. 20 tight clusters in
// 32 dimensions at M 8 are the hard case: few links join the clusters, and
// a removal that gives each former neighbour the nearest elements of its
// own cluster alone drops them (one case here fell from 99.95 % to 98.25 %
// and missed 64 of 1,000 self-searches at ef 40, hnswlib 10; a run at 2,000
// elements did not show it).
struct RecallCase {
  std::uint64_t data_seed, level_seed;
};

void PrintTo(const RecallCase& c, std::ostream* os) { *os << "data " << c.data_seed << " levels " << c.level_seed; }

class HnswGraphRecall : public ::testing::TestWithParam<RecallCase> {};

constexpr std::size_t kN = 5000, kDim = 32, kClusters = 20, kQueries = 200, kSamples = 1000;
constexpr std::uint8_t kM = 8;
constexpr std::uint16_t kEfConstruction = 150;

struct Data {
  std::vector<std::vector<double>> base, moved, query;
  std::vector<std::size_t> order, sample;
  explicit Data(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 10.0);
    std::vector<std::vector<double>> centres(kClusters, std::vector<double>(kDim));
    for (auto& c : centres)
      for (double& x : c) x = u(rng);
    std::normal_distribution<double> tight(0.0, 0.02);
    auto next = [&] {
      std::vector<double> v(kDim);
      const auto& c = centres[rng() % kClusters];
      for (std::size_t i = 0; i < kDim; ++i) v[i] = c[i] + tight(rng);
      return v;
    };
    for (std::size_t i = 0; i < kN; ++i) base.push_back(next());
    for (std::size_t i = 0; i < kN; ++i) moved.push_back(next());
    for (std::size_t i = 0; i < kQueries; ++i) query.push_back(next());
    for (std::size_t i = 0; i < kN; ++i) order.push_back(i);
    std::shuffle(order.begin(), order.end(), rng);
    for (std::size_t i = 0; i < kSamples; ++i) sample.push_back(order[(i * 7919) % kN]);
  }
};

struct Figures {
  double recall = 0;             // @10, ef 200
  std::size_t reach = 0;         // one search with k = ef = every element
  std::size_t self_missed = 0;   // of the samples, k 1, ef 40
  std::size_t self_missed10 = 0; // the same at ef 10
};

std::ostream& operator<<(std::ostream& os, const Figures& f) {
  return os << "recall " << f.recall << ", reach " << f.reach << ", self missed " << f.self_missed << " / "
            << f.self_missed10;
}

template <class T>
void put(std::string& s, const T* p, std::size_t n) {
  s.append(reinterpret_cast<const char*>(p), n * sizeof(T));
}

// hnswlib built on the base vectors, then each record updated in the same
// order; the exact nearest ten of each query in both sets. Lines:
// "truth fresh|moved i ids...", "ref fresh|moved recall reach self self10".
std::string oracle(const Data& d, std::uint64_t seed) {
  std::string in;
  const std::uint64_t head[] = {kN, kDim, kQueries, kSamples, seed, kM, kEfConstruction};
  put(in, head, 7);
  for (const auto* vs : {&d.base, &d.moved, &d.query})
    for (const auto& v : *vs) put(in, v.data(), v.size());
  for (const auto* is : {&d.order, &d.sample})
    for (std::size_t i : *is) {
      const std::uint64_t x = i;
      put(in, &x, 1);
    }
  return run_python(R"(
import sys, numpy as np, hnswlib
b = sys.stdin.buffer.read()
n, dim, nq, ns, seed, M, efc = np.frombuffer(b[:56], dtype='<u8').tolist()
at = 56
def take(count, dt, shape):
    global at
    a = np.frombuffer(b[at:at + count * 8], dtype=dt).reshape(shape)
    at += count * 8
    return a
base = take(n * dim, '<f8', (n, dim)); moved = take(n * dim, '<f8', (n, dim)); q = take(nq * dim, '<f8', (nq, dim))
order = take(n, '<u8', (n,)).astype(np.int64); sample = take(ns, '<u8', (ns,)).astype(np.int64)
def truth(data):
    d = ((q[:, None, :] - data[None, :, :]) ** 2).sum(-1)
    return np.argsort(d, axis=1, kind='stable')[:, :10]
def figures(index, data, t):
    index.set_ef(200)
    labels, _ = index.knn_query(q.astype(np.float32), k=10, num_threads=1)
    out = [sum(len(set(labels[i].tolist()) & set(t[i].tolist())) for i in range(nq)) / (10.0 * nq)]
    index.set_ef(n)
    lo, hi = 1, n
    while lo < hi:
        mid = (lo + hi + 1) // 2
        try:
            index.knn_query(q[:1].astype(np.float32), k=mid, num_threads=1); lo = mid
        except RuntimeError:
            hi = mid - 1
    out.append(lo)
    for ef in (40, 10):
        index.set_ef(ef)
        labels, _ = index.knn_query(data[sample].astype(np.float32), k=1, num_threads=1)
        out.append(int((labels[:, 0] != sample).sum()))
    return out
for name, data in (('fresh', base), ('moved', moved)):
    t = truth(data)
    for i in range(nq): print('truth', name, i, ' '.join(str(x) for x in t[i]))
index = hnswlib.Index(space='l2', dim=dim)
index.init_index(max_elements=n, M=M, ef_construction=efc, random_seed=seed)
index.set_num_threads(1)
index.add_items(base.astype(np.float32), np.arange(n), num_threads=1)
print('ref fresh', *figures(index, base, truth(base)))
for i in order:
    index.add_items(moved[i:i + 1].astype(np.float32), np.array([i]), num_threads=1)
print('ref moved', *figures(index, moved, truth(moved)))
)", in);
}

template <class G>
Figures measure(HnswStore& store, const G& g, const std::vector<std::vector<double>>& data, const Data& d,
                const std::vector<ElementId>& element_of, const std::vector<std::vector<std::size_t>>& truth) {
  Figures f;
  auto tx = store.tx(false);
  std::map<ElementId, std::size_t> record_of;
  for (std::size_t r = 0; r < kN; ++r) record_of[element_of[r]] = r;
  std::size_t hits = 0;
  for (std::size_t i = 0; i < kQueries; ++i) {
    auto found = g.knn_search(*tx, HnswSearch{f64(d.query[i]).hash(), 10, 200});
    EXPECT_TRUE(found);
    if (!found) return f;
    const std::set<std::size_t> want(truth[i].begin(), truth[i].end());
    for (const auto& [dist, e] : *found) hits += want.contains(record_of[e]) ? 1 : 0;
  }
  f.recall = static_cast<double>(hits) / (10.0 * kQueries);
  f.reach = g.knn_search(*tx, HnswSearch{f64(d.query[0]).hash(), kN, kN})->size();
  for (std::size_t ef : {40, 10})
    for (std::size_t r : d.sample) {
      auto found = g.knn_search(*tx, HnswSearch{f64(data[r]).hash(), 1, ef});
      if (found->empty() || (*found)[0].second != element_of[r]) ++(ef == 40 ? f.self_missed : f.self_missed10);
    }
  return f;
}

TEST_P(HnswGraphRecall, OneRoundOfUpdatesKeepsHnswlibsRecall) {
  const RecallCase& c = GetParam();
  const Data d(c.data_seed);
  std::vector<std::vector<std::size_t>> truth_fresh(kQueries), truth_moved(kQueries);
  std::map<std::string, Figures> ref;
  std::istringstream lines(oracle(d, c.level_seed));
  for (std::string l; std::getline(lines, l);) {
    std::istringstream w(l);
    std::string tag, name;
    w >> tag >> name;
    if (tag == "truth") {
      std::size_t i = 0;
      w >> i;
      ASSERT_LT(i, kQueries) << l;
      auto& t = (name == "fresh" ? truth_fresh : truth_moved)[i];
      for (std::size_t x; w >> x;) t.push_back(x);
    } else if (tag == "ref") {
      Figures& f = ref[name];
      w >> f.recall >> f.reach >> f.self_missed >> f.self_missed10;
    }
  }
  ASSERT_TRUE(ref.contains("fresh") && ref.contains("moved")) << "hnswlib gave no figures";

  HnswStore store;
  auto p = params(kM, 2 * kM, {sql::Distance::Euclidean{}}, kEfConstruction);
  p.dimension = kDim;
  HnswFlavor flavor(store.names, p);
  flavor.visit([&](auto& g) {
    std::mt19937_64 words(c.level_seed);
    g.generator() = LevelGenerator({words(), words(), words(), words()});
    std::vector<ElementId> element_of(kN);
    auto round = [&](auto&& body) { store.round(flavor, body); };
    round([&](kvs::Transaction& tx, HnswFlavor& view) {
      for (std::size_t r = 0; r < kN; ++r) element_of[r] = *view.insert(tx, f64(d.base[r]));
    });
    const Figures fresh = measure(store, g, d.base, d, element_of, truth_fresh);
    round([&](kvs::Transaction& tx, HnswFlavor& view) {
      for (std::size_t r : d.order) {
        ASSERT_TRUE(view.remove(tx, element_of[r]).value());
        element_of[r] = *view.insert(tx, f64(d.moved[r]));
      }
    });
    const Figures moved = measure(store, g, d.moved, d, element_of, truth_moved);
    const Figures& theirs = ref["moved"];
    SCOPED_TRACE(::testing::Message() << "fresh: " << fresh << "; moved: " << moved << "; hnswlib moved: " << theirs);
    EXPECT_GE(moved.recall + 0.01, fresh.recall);
    // hnswlib's own reach varies by a few elements with its draws: five of
    // 5,000 fewer than its figure pass, the 70 to 130 of old did not.
    EXPECT_GE(moved.reach + kN / 1000, theirs.reach);
    EXPECT_LE(moved.self_missed, theirs.self_missed);
    EXPECT_LE(moved.self_missed10, theirs.self_missed10);
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, HnswGraphRecall,
                         ::testing::Values(RecallCase{1, 1}, RecallCase{3, 3}, RecallCase{4, 4}, RecallCase{5, 2}),
                         [](const ::testing::TestParamInfo<RecallCase>& i) {
                           return "data" + std::to_string(i.param.data_seed) + "_levels" +
                                  std::to_string(i.param.level_seed);
                         });

}  // namespace recall
}  // namespace engine::idx::hnsw::test
