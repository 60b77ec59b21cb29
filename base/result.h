#pragma once
// Results of the base libraries. They report failures as plain text, which the
// engine wraps into its own error kinds; the engine's Result lives in err.
#include <expected>
#include <string>

#include "base/try.h"

namespace base {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected(std::move(message));
}

}  // namespace base
