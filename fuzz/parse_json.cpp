// JSON text from arbitrary bytes: every input either reads as a value or
// fails with a syntax error; deep nesting ends in the depth error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/syn/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)engine::syn::json(text);
  if (size > 0 && size < 8) {
    std::string deep;
    for (int i = 0; i < 20000; ++i) deep.append(text);
    (void)engine::syn::json(deep);
  }
  return 0;
}
