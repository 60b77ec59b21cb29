#pragma once
// What an index iterator adds to each record it yields, carried with the
// record's document so that evaluation and the search functions can go from
// a record back to the planned access that produced it.
#include <cstdint>
#include <optional>

namespace engine::idx {

struct IteratorRecord {
  // The position of the planned access in its table's executor.
  std::uint16_t iterator = 0;
  // Set by full-text hits only.
  std::optional<std::uint64_t> doc_id;
  // Set by nearest-neighbour results only.
  std::optional<double> distance;
};
using RecordOrigin = IteratorRecord;

}  // namespace engine::idx
