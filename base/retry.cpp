/*
 * Draws each pause from a per-thread generator, so concurrent callers share no state.
 */
#include "base/retry.h"

#include <algorithm>
#include <cstdint>
#include <random>

namespace base::retry {

std::chrono::microseconds pause_after(int n) {
  thread_local std::minstd_rand draw{std::random_device{}()};
  // For n = 3, 2000 to 4000 µs.
  const std::int64_t most = std::int64_t{1000} << std::clamp(n - 1, 0, 6);
  return std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(most / 2, most)(draw));
}

}  // namespace base::retry
