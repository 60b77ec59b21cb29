// JSON text parsed and read as a record id, a value and a whole query: no
// crash, hang or allocation far past the input, however the text nests or
// claims lengths. The allocation bound needs the sanitizer's allocator
// hooks: a replay built without a sanitizer checks the rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/sql/boxed.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/value.h"
#include "sdk/json/parse.h"
#include "sdk/json/read.h"

// GCC tells of its sanitizer by a macro, clang by a feature.
#ifndef __has_feature
#define __has_feature(x) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
#define PINEBOX_ALLOCATION_HOOKS 1
// The sanitizer runtime's, as its allocator_interface.h declares it (GCC
// ships no such header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

std::size_t g_limit = 0;  // 0: no read under way

#ifdef PINEBOX_ALLOCATION_HOOKS
void on_malloc(const volatile void*, std::size_t size) {
  if (g_limit && size > g_limit) std::abort();
}
void on_free(const volatile void*) {}
#endif

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
#ifdef PINEBOX_ALLOCATION_HOOKS
  __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
#endif
  // Deep nesting ends in the depth error, not on an exhausted stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto r = sdk::json::parse(deep);
  if (r || r.error().message() != "Serialization error: nesting exceeds 1024 levels") std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // A list reserves at most what its array holds, so one block stays within
  // a small multiple of the text.
  g_limit = (std::size_t(1) << 20) + 1024 * size;
  if (auto tree = sdk::json::parse(text)) {
    (void)sdk::json::read<engine::sql::Thing>(*tree);
    (void)sdk::json::read<engine::sql::Value>(*tree);
    (void)sdk::json::read<engine::sql::Query>(*tree);
    (void)sdk::json::read_record_id(*tree, "snippets");
  }
  g_limit = 0;
  return 0;
}
