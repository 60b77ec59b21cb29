/*
 * Draws random levels for graph elements. from_entropy picks a seed, either the one set for tests
 * or 32 system bytes, and the constructor turns it into a usable four-word state. Each draw
 * advances that state through next, and level_of maps the resulting fraction to a capped level.
 */
#include "engine/idx/hnsw/level.h"

#include <sys/random.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/hash/hash.h"

namespace engine::idx::hnsw {

LevelGenerator::LevelGenerator(std::array<std::uint64_t, 4> seed) : s_(seed) {
  // An all-zero state maps to itself in next, so each output would be 0 and the draws would never
  // vary.
  if ((s_[0] | s_[1] | s_[2] | s_[3]) != 0) return;
  std::uint64_t x = 0;
  for (auto& w : s_) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    w = z ^ (z >> 31);
  }
}

namespace {
struct TestSeed {
  std::mutex mu;
  std::optional<std::array<std::uint64_t, 4>> seed;
};
// Built on first use, so it is ready even for callers running during static initialisation.
TestSeed& test_seed() {
  static TestSeed s;
  return s;
}
}  // namespace

void LevelGenerator::seed_for_tests(std::optional<std::array<std::uint64_t, 4>> seed) {
  std::lock_guard l(test_seed().mu);
  test_seed().seed = seed;
}

LevelGenerator LevelGenerator::from_entropy() {
  {
    std::lock_guard l(test_seed().mu);
    if (test_seed().seed) return LevelGenerator(*test_seed().seed);
  }
  std::uint8_t bytes[32];
  std::size_t got = 0;
  // getrandom may deliver fewer bytes or be interrupted; both cases continue from got, while other
  // errors end the loop.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR) break;
  }
  std::array<std::uint64_t, 4> seed{};
  if (got == sizeof bytes) {
    // Little-endian words, as on every target this builds for.
    std::memcpy(seed.data(), bytes, sizeof bytes);
  } else {
    // No kernel entropy: the per-thread keys of the hash maps still differ
    // between graphs and runs, which is all the level draw needs.
    for (std::size_t i = 0; i < 4; i += 2) {
      const auto k = base::hash::RandomState::make();
      seed[i] = k.k0;
      seed[i + 1] = k.k1;
    }
  }
  return LevelGenerator(seed);
}

std::uint64_t LevelGenerator::next() {
  const std::uint64_t out = std::rotl(s_[0] + s_[3], 23) + s_[0];
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = std::rotl(s_[3], 45);
  return out;
}

// With ml = 0.36, u = 0.001 gives 6.908 * 0.36 = 2.49, hence level 2, and u = 0.5 gives level 0.
std::uint64_t LevelGenerator::level_of(double u, double ml) {
  const double r = std::floor(-std::log(u) * ml);
  if (!(r > 0)) return 0;  // negative, zero or NaN
  // Must precede the cast: u = 0 makes r infinite, and converting that to an integer is undefined.
  if (r >= static_cast<double>(kMaxLevel)) return kMaxLevel;
  return static_cast<std::uint64_t>(r);
}

}  // namespace engine::idx::hnsw
