/*
 * Orders and hashes the BM25 constants by their float bits, so constants that compare equal also
 * feed equal bytes.
 */
#include <bit>
#include <cstdint>

#include "base/hash/hash.h"
#include "engine/sql/statement/index.h"

namespace engine::sql {

std::strong_ordering float_bits_cmp(float a, float b) {
  auto key = [](float x) {
    const auto bits = std::bit_cast<std::int32_t>(x);
    // Negative floats get every bit but the sign flipped, so larger magnitudes sort lower: -0.0f
    // (0x80000000) becomes -1, just below +0.0f at 0.
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  };
  return key(a) <=> key(b);
}

std::partial_ordering Scoring::Bm::partial_cmp(const Bm& o) const {
  if (auto r = float_bits_cmp(k1, o.k1); r != 0) return r;
  return float_bits_cmp(b, o.b);
}

void Scoring::hash(base::hash::Sink& s) const {
  if (const auto* bm = std::get_if<Bm>(&v)) {
    s.u32(std::bit_cast<std::uint32_t>(bm->k1));
    s.u32(std::bit_cast<std::uint32_t>(bm->b));
  } else {
    s.u32(0);
  }
}

}  // namespace engine::sql
