// The stored-form readers on arbitrary bytes: no crash, hang or oversized
// allocation, and whatever reads writes a form that reads back to itself.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/rev/stored.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/value.h"

namespace {

template <class T>
void one(std::span<const std::uint8_t> in) {
  auto first = engine::rev::from_stored_value<T>(in);
  if (!first) return;
  const auto bytes = engine::rev::to_stored_value(*first);
  auto again = engine::rev::from_stored_value<T>(bytes);
  if (!again || engine::rev::to_stored_value(*again) != bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> in(data + 1, size - 1);
  switch (data[0] % 6) {
    case 0: one<engine::sql::Value>(in); break;
    case 1: one<engine::sql::Thing>(in); break;
    case 2: one<engine::sql::Id>(in); break;
    case 3: one<engine::sql::Idiom>(in); break;
    case 4: one<engine::sql::Kind>(in); break;
    default: one<engine::sql::Statement>(in); break;
  }
  return 0;
}
