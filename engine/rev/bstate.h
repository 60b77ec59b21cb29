#pragma once
// The state of a persistent B-tree, apart from its stored form (index_state.h)
// so that the trees can hold it without the value headers.
#include <cstdint>
#include <optional>

namespace engine::rev {

// A persistent B-tree: its minimum degree, root, next node id and the
// generation of the node cache its nodes belong to.
struct BState {
  std::uint32_t min_degree = 0;
  std::optional<std::uint64_t> root;
  std::uint64_t next_node = 0;
  std::uint64_t generation = 0;
  friend bool operator==(const BState&, const BState&) = default;
};

}  // namespace engine::rev
