// The HNSW layer-stream decoder on arbitrary bytes, into fixed and hash
// neighbour sets: no crash, no read or allocation beyond the input, and a
// stream that decodes encodes to one that decodes to the same layer.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/idx/hnsw/layer.h"

namespace {

template <class S>
void one(std::span<const std::uint8_t> in) {
  using Graph = engine::idx::hnsw::LayerGraph<S>;
  Graph first(5), again(5);
  if (!first.decode(in)) return;
  const auto bytes = first.encode();
  if (!bytes) std::abort();
  if (!again.decode(*bytes) || !(again == first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> in(data + 1, size - 1);
  if (data[0] & 1) one<engine::idx::hnsw::FixedIdSet<5>>(in);
  else one<engine::idx::hnsw::HashIdSet>(in);
  return 0;
}
