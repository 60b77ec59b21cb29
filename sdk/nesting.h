#pragma once
// How deep a tree the application hands the engine may nest, shared by the
// JSON text reader and the content conversions so both refuse alike.
#include <cstddef>
#include <string_view>

namespace sdk {

inline constexpr std::size_t kMaxNesting = 1024;
inline constexpr std::string_view kNestingExceeded = "nesting exceeds 1024 levels";

}  // namespace sdk
