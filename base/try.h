#pragma once
// Early return for std::expected-style results. Statement expressions are a
// GCC/Clang extension; both compilers the project supports have them.
#include <expected>
#include <utility>

// Evaluates `expr`; on failure returns its error from the enclosing function,
// otherwise yields the value (moved out).
#define TRY(expr)                                                        \
  ({                                                                     \
    auto&& try_result_ = (expr);                                         \
    if (!try_result_) [[unlikely]]                                       \
      return ::std::unexpected(std::move(try_result_).error());          \
    std::move(try_result_).value();                                      \
  })
