// The stored-form readers on arbitrary bytes: no crash, hang or oversized
// allocation, and whatever reads writes a form that reads back to itself.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/rev/index_state.h"
#include "engine/rev/stored.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/value.h"

namespace {

// The input is read, written, read and written again, and the two written forms are compared. T
// therefore needs no equality of its own, and the input itself may differ from what the writer
// makes of it.
template <class T>
void one(std::span<const std::uint8_t> in) {
  auto first = engine::rev::from_stored_value<T>(in);
  // Refused bytes are an accepted outcome; only a value that was read is held to the checks below.
  if (!first) return;
  // What read was walked once already, so it writes.
  const auto bytes = engine::rev::to_stored_value(*first);
  if (!bytes) std::abort();
  auto again = engine::rev::from_stored_value<T>(*bytes);
  if (!again) std::abort();
  const auto twice = engine::rev::to_stored_value(*again);
  if (!twice || *twice != *bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is no reader to pick, and size - 1 below would wrap round.
  if (size == 0) return 0;
  std::span<const std::uint8_t> in(data + 1, size - 1);
  namespace rev = engine::rev;
  // The remainder picks the type: 0 and 18 both read a Value. Changing the 18 for a new case sends
  // inputs already kept to other readers.
  switch (data[0] % 18) {
    case 0: one<engine::sql::Value>(in); break;
    case 1: one<engine::sql::Thing>(in); break;
    case 2: one<engine::sql::Id>(in); break;
    case 3: one<engine::sql::Idiom>(in); break;
    case 4: one<engine::sql::Kind>(in); break;
    case 5: one<engine::sql::LiveStatement>(in); break;
    case 6: one<rev::BState>(in); break;
    case 7: one<rev::MState>(in); break;
    case 8: one<rev::IdAllocatorState>(in); break;
    case 9: one<rev::FullTextState>(in); break;
    case 10: one<rev::HnswDocsState>(in); break;
    case 11: one<rev::HnswState>(in); break;
    case 12: one<rev::ElementDocs>(in); break;
    case 13: one<rev::SerializedVector>(in); break;
    case 14: one<rev::Appending>(in); break;
    case 15: one<rev::PrimaryAppending>(in); break;
    case 16: one<engine::sql::AccessGrant>(in); break;
    // Remainder 17 alone lands here, as from byte 35.
    default: one<engine::sql::Statement>(in); break;
  }
  return 0;
}
