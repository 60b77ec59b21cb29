// Values and expressions from arbitrary text: every input either parses or
// fails with a syntax error (deep nesting: fuzz/deep_nesting.cpp).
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
  return 0;
}
