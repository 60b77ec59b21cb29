// The full-text index's stored records on arbitrary bytes: offset records
// and the id sets of term-document sets and document term lists refuse or
// read, never crash, hang or read outside the input; what reads writes a
// form that reads back to itself.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/idx/ft/offsets.h"
#include "engine/idx/trees/store/tree_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace engine::idx;
  const std::span<const std::uint8_t> in(data, size);
  if (auto r = ft::OffsetRecords::try_from(in)) {
    auto again = ft::OffsetRecords::try_from(r->encode());
    if (!again || !(*again == *r)) std::abort();
  }
  if (auto s = trees::id_set_try_from(in)) {
    const auto bytes = trees::id_set_to_bytes(*s);
    auto again = trees::id_set_try_from(bytes);
    if (!again || !(*again == *s) || trees::id_set_to_bytes(*again) != bytes) std::abort();
  }
  return 0;
}
