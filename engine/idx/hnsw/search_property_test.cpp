/*
 * Checks the engine's layer search against a plain Python version on random graphs. Each run
 * builds elements and links in a store and writes the same graph, queries and distances as text
 * for the script. The engine's answers are collected in the same form, one line of ids per query,
 * nearest first, and the two texts must be equal. The text has to keep the order in which the
 * script reads it: the header, one line per element, then two lines per query. Fixed seeds make a
 * failure repeatable.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "engine/idx/hnsw/hnsw_test_env.h"
#include "engine/idx/vector/distance.h"

namespace engine::idx::hnsw::test {
namespace {

// The layer search of the engine against a Python one on the same
// adjacency (in the sets' own order) and the same distances.
const char* kReference = R"(
import bisect, struct, sys
def key(d):
    b = struct.unpack('<q', struct.pack('<d', d))[0]
    return b ^ 0x7fffffffffffffff if b < 0 else b
class Queue:
    def __init__(self): self.items, self.seq = [], 0
    def push(self, d, i):
        self.seq += 1
        bisect.insort(self.items, (key(d), self.seq, d, i))
    def pop_first(self): return self.items.pop(0)[2:] if self.items else None
    def pop_last(self): return self.items.pop()[2:] if self.items else None
    def last(self): return self.items[-1][2] if self.items else None
lines = sys.stdin.read().split('\n')
n, queries = map(int, lines[0].split())
adj = {}
for l in lines[1:1 + n]:
    f = list(map(int, l.split()))
    adj[f[0]] = f[2:]
at = 1 + n
for _ in range(queries):
    entry, ef = map(int, lines[at].split())
    dist = {}
    for tok in lines[at + 1].split():
        i, d = tok.split('=')
        dist[int(i)] = float.fromhex(d)
    at += 2
    cand, res, visited = Queue(), Queue(), {entry}
    cand.push(dist[entry], entry); res.push(dist[entry], entry)
    far = lambda: res.last() if res.items else 1.7976931348623157e308
    f = far()
    while True:
        c = cand.pop_first()
        if c is None or c[0] > f: break
        for nb in adj.get(c[1], []):
            if nb in visited: continue
            visited.add(nb)
            if nb not in dist: continue
            d = dist[nb]
            if d < f or len(res.items) < ef:
                cand.push(d, nb); res.push(d, nb)
                if len(res.items) > ef: res.pop_last()
                f = far()
    print(' '.join(str(i) for (_, _, _, i) in res.items))
)";

template <class S, class E>
void compare(const sql::Distance& distance, std::uint64_t seed) {
  HnswStore store;
  auto tx = store.tx();
  HnswElements elements(store.names, distance);
  HnswLayer<S> layer(store.names, 0, 8);
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal;
  // The cap matters for the hash set, whose capacity is SIZE_MAX; a fixed set of 9 keeps 9, so the
  // inserts below are never refused.
  const std::size_t n = 300, dim = 8, room = std::min<std::size_t>(S::capacity, 12);
  std::vector<std::optional<vector::Vector>> vectors(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (rng() % 20 == 0) continue;  // an element without a vector
    std::vector<E> v(dim);
    for (auto& x : v) x = static_cast<E>(normal(rng));
    vectors[i] = vector::Vector(std::move(v));
    auto stored = vectors[i]->to_stored();
    ASSERT_TRUE(elements.insert(*tx, i, *vectors[i], stored));
  }
  std::ostringstream in;
  const int queries = 40;
  in << n << " " << queries << "\n";
  for (std::size_t i = 0; i < n; ++i) {
    S s = layer.graph().new_set();
    // Ids run up to n + 9, so some links name no element at all, and repeats can leave the set
    // smaller than the number of draws.
    for (std::size_t k = rng() % (room + 1); k > 0; --k) ASSERT_TRUE(s.insert(rng() % (n + 10)));
    in << i << " " << s.len();
    // The order written here decides which of two equally distant neighbours is pushed first, so
    // it must be the order the layer will iterate.
    for (ElementId x : s) in << " " << x;
    in << "\n";
    layer.change().set_node(i, std::move(s));
  }
  std::ostringstream ours;
  for (int qi = 0; qi < queries; ++qi) {
    std::vector<E> qv(dim);
    for (auto& x : qv) x = static_cast<E>(normal(rng));
    SharedVector q = vector::Vector(std::move(qv)).hash();
    // The entry needs a vector, as its distance is dereferenced below and looked up
    // unconditionally by the script.
    ElementId entry = rng() % n;
    while (!vectors[entry]) entry = rng() % n;
    const std::size_t ef = 1 + rng() % 24;
    in << entry << " " << ef << "\n";
    // Hex floats carry every bit of the double; rounded decimals could create or break ties and
    // change the order of the results.
    for (std::size_t i = 0; i < n; ++i)
      if (vectors[i]) in << i << "=" << std::hexfloat << vector::calculate(distance, *vectors[i], q.vector()) << std::defaultfloat << " ";
    in << "\n";
    const double d = *elements.get_distance(*tx, q, entry).value();
    auto r = layer.search_single(*tx, elements, q, d, entry, ef);
    ASSERT_TRUE(r);
    std::string sep;
    for (const auto& [dist, id] : r->to_vec()) {
      ours << sep << id;
      sep = " ";
    }
    ours << "\n";
  }
  EXPECT_EQ(ours.str(), run_python(kReference, in.str()));
}

// Across the four runs each set type meets both distances and both component types.
TEST(HnswSearchProperty, MatchesThePythonSearch) {
  const sql::Distance euclidean{sql::Distance::Euclidean{}}, cosine{sql::Distance::Cosine{}};
  compare<FixedIdSet<9>, double>(euclidean, 1);
  compare<FixedIdSet<9>, float>(cosine, 2);
  compare<HashIdSet, float>(euclidean, 3);
  compare<HashIdSet, double>(cosine, 4);
}

}  // namespace
}  // namespace engine::idx::hnsw::test
