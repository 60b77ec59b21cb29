// The M-tree node decoder on arbitrary bytes: it refuses or reads, never
// crashes, hangs, reads outside the input or allocates by a count the input
// cannot back; what reads writes a form that reads back to the same node.
#include <cstdint>
#include <cstdlib>

#include "engine/idx/mtree/node.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using engine::idx::mtree::MTreeNode;
  auto node = MTreeNode::try_from_val(engine::idx::mtree::Bytes(data, data + size));
  if (!node) return 0;
  auto bytes = node->try_into_val();
  if (!bytes) std::abort();
  auto again = MTreeNode::try_from_val(*bytes);
  if (!again || again->is_leaf() != node->is_leaf() || again->size() != node->size()) std::abort();
  auto twice = again->try_into_val();
  if (!twice || *twice != *bytes) std::abort();
  return 0;
}
