/*
 * Works out the defaults that depend on the machine, from the processor and memory figures sysconf
 * gives, and turns the exponent setting into a byte count.
 */
#include "engine/cnf/settings.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace engine::cnf {

std::int32_t online_processors_default() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 where it cannot tell, which also becomes 1.
  return n < 2 ? 1 : static_cast<std::int32_t>(n);
}

std::int32_t twice_online_processors_default() { return 2 * online_processors_default(); }

std::uint64_t query_memory_limit_default() {
  constexpr std::uint64_t kLeast = 256ull << 20, kMost = 1ull << 30;
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return kMost;
  // Divides before multiplying, which rounds down to whole pages: 1048576 pages of 4096 bytes give
  // 131072 * 4096, 512 MiB, inside the clamp.
  const std::uint64_t eighth = static_cast<std::uint64_t>(pages) / 8 * static_cast<std::uint64_t>(page);
  return std::clamp(eighth, kLeast, kMost);
}

std::uint64_t queries_memory_limit_default() {
  constexpr std::uint64_t kLeast = 512ull << 20;
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return 4ull << 30;
  const std::uint64_t quarter = static_cast<std::uint64_t>(pages) / 4 * static_cast<std::uint64_t>(page);
  return std::max(quarter, kLeast);
}

std::uint64_t AllocationLimit::get() const {
  static const std::uint64_t bytes = [] {
    // An exponent of 64 or more would overflow the shift; the largest limit
    // a 64-bit count can express stands in for it.
    std::uint32_t e = GENERATION_ALLOCATION_LIMIT_EXPONENT.get();
    // The one is 64 bits wide so that exponents above 31 work; the default 20 gives 1048576.
    return std::uint64_t{1} << (e > 63 ? 63 : e);
  }();
  return bytes;
}

}  // namespace engine::cnf
