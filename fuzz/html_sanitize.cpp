// The HTML sanitiser on any text: no input crashes or hangs it, and what it
// writes is already clean: sanitising the output again gives the output.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "engine/fnc/string/string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace s = engine::fnc::string;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto once = s::html_sanitize(input);
  if (!once) __builtin_trap();
  const auto& clean = once->as_strand();
  const auto twice = s::html_sanitize(clean);
  if (!twice) __builtin_trap();
  if (twice->as_strand() != clean) {
    std::fprintf(stderr, "once:  ");
    std::fwrite(clean.data(), 1, clean.size(), stderr);
    std::fprintf(stderr, "\ntwice: ");
    std::fwrite(twice->as_strand().data(), 1, twice->as_strand().size(), stderr);
    std::fprintf(stderr, "\n");
    __builtin_trap();
  }
  return 0;
}
