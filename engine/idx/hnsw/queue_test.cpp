/*
 * Tests the two-ended queue by fixed cases, by a full drain compared with Python's sort, and by a
 * long random run beside a simple model. Together they cover the order of distances, the order of
 * ids at one distance, and the length. Random cases use fixed seeds, so a failure repeats.
 * Distances that may be NaN or a signed zero are checked by their bits, their sign or the ids
 * pushed with them.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <deque>
#include <map>
#include <limits>
#include <random>
#include <sstream>

#include "engine/idx/hnsw/hnsw_test_env.h"

namespace engine::idx::hnsw::test {
namespace {

using Pair = CandidateQueue::Pair;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Lets an order be checked by ids alone, since a pair with a NaN distance is not equal even to
// itself.
std::vector<ElementId> ids_of(const std::vector<Pair>& v) {
  std::vector<ElementId> out;
  for (const auto& p : v) out.push_back(p.second);
  return out;
}

TEST(HnswQueue, NearEndIsFirstInFirstOutAndFarEndLastInFirstOut) {
  CandidateQueue q;
  q.push(1.0, 7);
  q.push(1.0, 3);
  q.push(0.5, 9);
  EXPECT_EQ(q.first(), (Pair{0.5, 9}));
  EXPECT_EQ(q.last_key(), 1.0);
  // The copy lets each end be drained from the same start: the two ids at 1.0 come out as 7, 3
  // from the near end and as 3, 7 from the far one.
  CandidateQueue far = q;
  EXPECT_EQ(q.pop_first(), (Pair{0.5, 9}));
  EXPECT_EQ(q.pop_first(), (Pair{1.0, 7}));
  EXPECT_EQ(far.pop_last(), (Pair{1.0, 3}));
  EXPECT_EQ(far.pop_last(), (Pair{1.0, 7}));
  EXPECT_EQ(far.len(), 1u);
  EXPECT_EQ(q.pop_first(), (Pair{1.0, 3}));
  EXPECT_FALSE(q.pop_first());
  EXPECT_FALSE(q.pop_last());
  EXPECT_FALSE(q.first());
  EXPECT_FALSE(q.last_key());
  EXPECT_EQ(q.len(), 0u);
}

TEST(HnswQueue, KeysFollowTotalOrderAndRepeatsAreKept) {
  CandidateQueue q;
  const double pnan = std::bit_cast<double>(0x7ff8000000000001ull);
  const double nnan = std::bit_cast<double>(0xfff8000000000000ull);
  q.push(+0.0, 1);
  q.push(-0.0, 2);
  q.push(pnan, 3);
  q.push(kInf, 4);
  q.push(-kInf, 5);
  q.push(nnan, 6);
  q.push(2.0, 7);
  q.push(2.0, 7);
  EXPECT_EQ(ids_of(q.to_vec()), (std::vector<ElementId>{6, 5, 2, 1, 7, 7, 4, 3}));
  // The third place must give back -0.0 with its sign; an equality check would accept +0.0 as
  // well.
  EXPECT_TRUE(std::signbit(q.to_vec()[2].first));
  EXPECT_EQ(q.len(), 8u);
  // Eight entries but seven ids, as id 7 was pushed twice.
  EXPECT_EQ(q.to_hash_set().size(), 7u);
  EXPECT_EQ(ids_of(q.to_vec_limit(2)), (std::vector<ElementId>{6, 5}));
  EXPECT_EQ(q.to_vec_limit(10).size(), 8u);
  EXPECT_TRUE(q.to_vec_limit(0).empty());
  EXPECT_EQ(q.len(), 8u);
}

// Random bit patterns, specials among them, drained from the near end
// against a Python totalOrder on the same bits (ties keep push order).
TEST(HnswQueue, OrderMatchesPythonTotalOrder) {
  std::mt19937_64 rng(78);
  std::vector<std::uint64_t> bits;
  const std::uint64_t special[] = {0, 0x8000000000000000ull, 0x7ff0000000000000ull, 0xfff0000000000000ull,
                                   0x7ff8000000000000ull, 0xfff8000000000000ull, 0x7ff0000000000001ull,
                                   0x0000000000000001ull, 0x8000000000000001ull, 0x3ff0000000000000ull};
  for (int i = 0; i < 2000; ++i) {
    std::uint64_t b = rng();
    // Every fifth value is a special one: zeros, infinities, NaNs, the smallest subnormals or 1.0.
    // Every seventh then repeats an earlier value, so that ties are certain; purely random 64-bit
    // patterns would hardly ever give one.
    if (i % 5 == 0) b = special[rng() % std::size(special)];
    if (i % 7 == 0 && !bits.empty()) b = bits[rng() % bits.size()];
    bits.push_back(b);
  }
  CandidateQueue q;
  std::ostringstream in;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    // The id is the place in the input, so the drained ids are the sorting permutation that Python
    // prints, with ties in rising index.
    q.push(std::bit_cast<double>(bits[i]), i);
    in << bits[i] << "\n";
  }
  std::ostringstream ours;
  while (auto p = q.pop_first()) ours << p->second << "\n";
  const std::string program = R"(
import struct, sys
bits = [int(l) for l in sys.stdin.read().split()]
def key(b):
    d = struct.unpack('<d', struct.pack('<Q', b))[0]
    neg = b >> 63
    mag = b & ((1 << 63) - 1)
    # IEEE 754 totalOrder: every negative below every positive, negatives by
    # falling magnitude (NaNs beyond the infinities), positives by rising.
    return (0, -mag) if neg else (1, mag)
order = sorted(range(len(bits)), key=lambda i: (key(bits[i]), i))
print('\n'.join(map(str, order)))
)";
  EXPECT_EQ(ours.str(), run_python(program, in.str()));
}

// Random pushes and takings from both ends against a model of the order:
// a map from totalOrder key to a list taken from its front at the near end
// and from its back at the far end.
TEST(HnswQueue, BothEndsMatchAListPerDistance) {
  std::mt19937_64 rng(31);
  CandidateQueue q;
  std::map<std::int64_t, std::deque<Pair>> model;
  std::size_t count = 0;
  // Eight distances for thousands of pushes make long lists under one key, where the two ends must
  // differ in the id they take.
  const double pool[] = {0.0, -0.0, 1.0, 2.5, kInf, std::numeric_limits<double>::quiet_NaN(), 1e-300, 3.0};
  for (int step = 0; step < 20000; ++step) {
    const auto r = rng() % 10;
    // Half of the steps push, three in ten take from the near end and two in ten from the far end.
    // An empty queue forces a push, so the model has a first and a last list whenever one is taken
    // from.
    if (r < 5 || count == 0) {
      const double d = pool[rng() % std::size(pool)];
      const ElementId id = rng() % 64;
      q.push(d, id);
      model[CandidateQueue::order_key(d)].push_back({d, id});
      ++count;
    } else {
      const bool near = r < 8;
      auto it = near ? model.begin() : std::prev(model.end());
      const Pair want = near ? it->second.front() : it->second.back();
      near ? it->second.pop_front() : it->second.pop_back();
      // An emptied list must go at once, since the model's first and last keys stand for the ends
      // of the queue.
      if (it->second.empty()) model.erase(it);
      --count;
      const auto got = near ? q.pop_first() : q.pop_last();
      ASSERT_TRUE(got) << step;
      // Compared as bits, because NaN equals nothing and 0.0 equals -0.0.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got->first), std::bit_cast<std::uint64_t>(want.first)) << step;
      EXPECT_EQ(got->second, want.second) << step;
    }
    ASSERT_EQ(q.len(), count);
    if (count == 0) continue;
    EXPECT_EQ(q.first()->second, model.begin()->second.front().second) << step;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*q.last_key()),
              std::bit_cast<std::uint64_t>(std::prev(model.end())->second.back().first))
        << step;
  }
  // What is left, read key by key and oldest first, is the order to_vec must give.
  std::vector<Pair> all;
  for (const auto& [k, l] : model) all.insert(all.end(), l.begin(), l.end());
  const auto vec = q.to_vec();
  ASSERT_EQ(vec.size(), all.size());
  for (std::size_t i = 0; i < vec.size(); ++i) EXPECT_EQ(vec[i].second, all[i].second) << i;
}

}  // namespace
}  // namespace engine::idx::hnsw::test
