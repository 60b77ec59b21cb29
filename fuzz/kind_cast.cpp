// Casts of arbitrary text: no input may crash, every failure is a refusal,
// and whatever a cast makes must already fit the kind under strict coercion.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/sql/kind.h"
#include "engine/syn/record_id.h"

using namespace engine::sql;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const Kind kinds[] = {
      Kind{Kind::Bool{}},   Kind{Kind::Bytes{}},  Kind{Kind::Datetime{}}, Kind{Kind::Decimal{}},
      Kind{Kind::Duration{}}, Kind{Kind::Float{}}, Kind{Kind::Int{}},      Kind{Kind::Number{}},
      Kind{Kind::String{}}, Kind{Kind::Uuid{}},   Kind{Kind::Record{}},   Kind{Kind::Point{}},
  };
  static const TextReaders readers = engine::syn::cast_readers();
  for (const Kind& k : kinds) {
    auto r = convert_to(Value(text), k, readers);
    if (!r) {
      if (!r.error().is(engine::err::Kind::ConvertTo)) std::abort();
      continue;
    }
    auto again = coerce_to(*r, k);
    if (!again || !again->eq(*r)) std::abort();
  }
  return 0;
}
