#pragma once
// The document and term ids of a full-text index: freed ids are handed out
// again first, smallest first, before the counter advances.
#include <cstdint>

#include "engine/err/error.h"
#include "engine/rev/index_state.h"

namespace engine::idx::trees {

// A new state: a new tree of that degree, no freed ids, next id 0. Fails
// with "Minimum degree should be >= 2" below 2.
Result<rev::IdAllocatorState> new_id_allocator_state(std::uint32_t minimum_degree);

// The id to use, taken out of the state: the smallest freed id (the set is
// dropped once empty), else the counter, which never wraps: past 2^64 - 1
// it fails with Internal.
Result<std::uint64_t> next_id(rev::IdAllocatorState& state);

}  // namespace engine::idx::trees
