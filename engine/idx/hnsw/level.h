#pragma once
// The level draw of an HNSW graph: xoshiro256++ seeded from the operating
// system once per graph object, held in memory only.
#include <array>
#include <cstdint>
#include <optional>

namespace engine::idx::hnsw {

class LevelGenerator {
 public:
  // A level above this would append layers without end (a draw of u = 0, a
  // huge ml); every draw is capped here.
  static constexpr std::uint64_t kMaxLevel = 64;

  // An all-zero seed is replaced by SplitMix64's first four outputs from 0.
  explicit LevelGenerator(std::array<std::uint64_t, 4> seed);
  // 32 bytes of the system's entropy.
  static LevelGenerator from_entropy();
  // For tests: every generator from_entropy makes from now on starts from
  // `seed` instead, so that every graph draws the same levels (none: the
  // system's entropy again).
  static void seed_for_tests(std::optional<std::array<std::uint64_t, 4>> seed);

  // One xoshiro256++ step.
  std::uint64_t next();
  // floor(-ln(u) * ml) of the next u = (x >> 11) * 2^-53, saturated and capped.
  std::uint64_t random_level(double ml) { return level_of(static_cast<double>(next() >> 11) * 0x1p-53, ml); }
  static std::uint64_t level_of(double u, double ml);

  const std::array<std::uint64_t, 4>& state() const { return s_; }

 private:
  std::array<std::uint64_t, 4> s_;
};

}  // namespace engine::idx::hnsw
