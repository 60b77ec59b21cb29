/*
 * Takes ids out of a state the caller holds, changing that state in place.
 */
#include "engine/idx/trees/store/ids.h"

#include "engine/idx/trees/btree.h"

namespace engine::idx::trees {

Result<rev::IdAllocatorState> new_id_allocator_state(std::uint32_t minimum_degree) {
  return rev::IdAllocatorState{TRY(new_bstate(minimum_degree)), std::nullopt, 0};
}

Result<std::uint64_t> next_id(rev::IdAllocatorState& state) {
  if (state.free_ids && !state.free_ids->empty()) {
    // With 3 and 7 freed, 3 is returned and 7 stays.
    const std::uint64_t id = state.free_ids->values().front();
    state.free_ids->remove(id);
    if (state.free_ids->empty()) state.free_ids.reset();
    return id;
  }
  // Checked before the increment: 2^64 - 2 is the last id given.
  if (state.next_id == UINT64_MAX) return fail(err::Internal("every id of the index has been used"));
  return state.next_id++;
}

}  // namespace engine::idx::trees
