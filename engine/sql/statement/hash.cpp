#include <bit>
#include <cstdint>

#include "base/hash/hash.h"
#include "engine/sql/statement/index.h"

namespace engine::sql {

void Scoring::hash(base::hash::Sink& s) const {
  if (const auto* bm = std::get_if<Bm>(&v)) {
    s.u32(std::bit_cast<std::uint32_t>(bm->k1));
    s.u32(std::bit_cast<std::uint32_t>(bm->b));
  } else {
    s.u32(0);
  }
}

}  // namespace engine::sql
