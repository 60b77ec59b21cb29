/*
 * Reads the system clock in whole milliseconds, dropping the rest: 1,234,567,890 ns gives 1 × 1000
 * + 234 = 1234.
 */
#include "engine/kvs/clock/clock.h"

#include <chrono>

namespace engine::kvs {

std::uint64_t Clock::now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (ns < 0) return 0;
  auto n = static_cast<std::uint64_t>(ns);
  return n / 1'000'000'000 * 1000 + n % 1'000'000'000 / 1'000'000;
}

}  // namespace engine::kvs
