/*
 * Converts one table's change-feed entry to and from its stored bytes through the generic codec,
 * and turns the codec's own errors into the engine's.
 */
#include "engine/rev/changefeed.h"

#include "engine/rev/value_codec.h"

namespace engine::rev {

Result<void> TableMutations::write_versioned(std::vector<std::uint8_t>& out) const {
  if (auto w = rev::write(out, *this); !w) return fail(to_write_error(w.error()));
  return {};
}

Result<TableMutations> TableMutations::from_bytes(std::span<const std::uint8_t> bytes) {
  Input in(bytes);
  auto r = rev::read<TableMutations>(in);
  if (!r) return fail(to_error(r.error()));
  return std::move(*r);
}

}  // namespace engine::rev
