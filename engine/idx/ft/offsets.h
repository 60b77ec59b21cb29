#pragma once
// One occurrence of a term in a document's analysed values.
#include <cstdint>
#include <vector>

namespace engine::idx::ft {

struct Offset {
  std::uint32_t index = 0;
  std::uint32_t start = 0;
  std::uint32_t gen_start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const Offset&, const Offset&) = default;
};
using OffsetRecords = std::vector<Offset>;

}  // namespace engine::idx::ft
