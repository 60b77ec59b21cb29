// Values and expressions from arbitrary text: every input either parses or
// fails with a syntax error; deep nesting ends in the depth error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/syn/expr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto v = engine::syn::value(text)) {
    std::string printed = v->to_string();
    (void)engine::syn::value(printed);
  }
  (void)engine::syn::kind(text);
  (void)engine::syn::idiom(text);
  // The same text nested deeply, to reach the depth bounds.
  if (size > 0 && size < 8) {
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep.append(text);
    (void)engine::syn::value(deep);
  }
  return 0;
}
