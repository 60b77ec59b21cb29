// Datetime, UUID and ULID texts: no input crashes a reader, and what a reader
// accepts writes back to a text that reads as the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/time/time.h"
#include "base/uuid/uuid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto t = base::time::DateTime::parse_rfc3339(text)) {
    auto again = base::time::DateTime::parse_rfc3339(t->to_rfc3339());
    if (!again || *again != *t) __builtin_trap();
    (void)t->iso_week();
    (void)t->checked_add(base::time::Duration::from_nanos(size));
  }
  if (auto u = base::uuid::Uuid::parse(text))
    if (base::uuid::Uuid::parse(u->to_string()) != u) __builtin_trap();
  if (auto u = base::uuid::Ulid::parse(text))
    if (base::uuid::Ulid::parse(u->to_string()) != u) __builtin_trap();
  return 0;
}
