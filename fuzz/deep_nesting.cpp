// A short text repeated thousands of times, read as a value and as JSON:
// however deep the nesting, each read parses or fails with a syntax error
// (the depth error when too deep), never running out of stack.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/syn/expr.h"
#include "engine/syn/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Longer texts only repeat what a shorter one nests.
  if (size == 0 || size >= 8) return -1;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string deep;
  deep.reserve(20000 * size);
  for (int i = 0; i < 5000; ++i) deep.append(text);
  (void)engine::syn::value(deep);
  for (int i = 5000; i < 20000; ++i) deep.append(text);
  (void)engine::syn::json(deep);
  return 0;
}
