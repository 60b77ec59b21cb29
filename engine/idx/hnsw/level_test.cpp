/*
 * Checks the level generator in two ways: a long run of raw outputs and levels is compared as text
 * with a Python model, and single values at the edges of the formula are checked by hand. The
 * model gets its seeds and multipliers on standard input and prints in the same format as the C++
 * side. A level is floor(-ln(u) * multiplier), kept within 0 to 64.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>

#include "engine/idx/hnsw/hnsw_test_env.h"

namespace engine::idx::hnsw::test {
namespace {

// Outputs and levels of fixed seeds, the all-zero one among them, against
// a Python xoshiro256++ with SplitMix64 and math.log.
TEST(HnswLevels, DrawsMatchPython) {
  const std::array<std::array<std::uint64_t, 4>, 3> seeds{{{0, 0, 0, 0},
                                                           {1, 2, 3, 4},
                                                           {0x0123456789abcdefull, ~0ull, 42, 1ull << 63}}};
  const double mls[] = {1.0 / std::log(12.0), 1.0 / std::log(2.0), 3.5};
  std::ostringstream ours, in;
  for (std::size_t s = 0; s < seeds.size(); ++s) {
    in << seeds[s][0] << " " << seeds[s][1] << " " << seeds[s][2] << " " << seeds[s][3] << " " << std::hexfloat
       << mls[s] << std::defaultfloat << "\n";
    // Two generators of one seed step together, so each line pairs a raw output with the level
    // drawn from that same output.
    LevelGenerator a(seeds[s]), b(seeds[s]);
    for (int i = 0; i < 200; ++i) ours << a.next() << " " << b.random_level(mls[s]) << "\n";
  }
  const std::string program = R"(
import math, sys
M = (1 << 64) - 1
def rotl(x, k): return ((x << k) | (x >> (64 - k))) & M
def splitmix(x):
    out = []
    for _ in range(4):
        x = (x + 0x9e3779b97f4a7c15) & M
        z = x
        z = ((z ^ (z >> 30)) * 0xbf58476d1ce4e5b9) & M
        z = ((z ^ (z >> 27)) * 0x94d049bb133111eb) & M
        out.append(z ^ (z >> 31))
    return out
for line in sys.stdin.read().strip().split('\n'):
    f = line.split()
    s = [int(w) for w in f[:4]]
    ml = float.fromhex(f[4])
    if s == [0, 0, 0, 0]: s = splitmix(0)
    for _ in range(200):
        x = (rotl((s[0] + s[3]) & M, 23) + s[0]) & M
        t = (s[1] << 17) & M
        s[2] ^= s[0]; s[3] ^= s[1]; s[1] ^= s[2]; s[0] ^= s[3]; s[2] ^= t; s[3] = rotl(s[3], 45)
        u = (x >> 11) * 2.0 ** -53
        r = math.floor(-math.log(u) * ml) if u > 0 else 64
        print(x, min(max(r, 0), 64))
)";
  EXPECT_EQ(ours.str(), run_python(program, in.str()));
}

// The bounds hold where the formula leaves the range: a draw of 0 has no logarithm and gives 64,
// unless the multiplier is 0 too. An ordinary case is -ln(0.01) = 4.6, which floors to 4.
TEST(HnswLevels, ZeroMultiplierAndZeroDraw) {
  LevelGenerator g({5, 6, 7, 8});
  for (int i = 0; i < 100; ++i) EXPECT_EQ(g.random_level(0.0), 0u);
  EXPECT_EQ(LevelGenerator::level_of(0.0, 0.5), 64u);
  EXPECT_EQ(LevelGenerator::level_of(0.0, 0.0), 0u);
  EXPECT_EQ(LevelGenerator::level_of(0.5, 1e300), 64u);
  EXPECT_EQ(LevelGenerator::level_of(0.5, -1.0), 0u);
  EXPECT_EQ(LevelGenerator::level_of(0.5, std::nan("")), 0u);
  EXPECT_EQ(LevelGenerator::level_of(0.01, 1.0), 4u);
}

}  // namespace
}  // namespace engine::idx::hnsw::test
