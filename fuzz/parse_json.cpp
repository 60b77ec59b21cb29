// JSON text from arbitrary bytes: every input either reads as a value or
// fails with a syntax error (deep nesting: fuzz/deep_nesting.cpp).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/syn/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)engine::syn::json(text);
  return 0;
}
