#pragma once
// Serials that name an object to what is kept apart from it (a thread's own
// slots, a cache entry): each call gives a new one, never 0 and never given
// again in the process, so a serial cannot stand for an object that replaced
// a freed one at the same address.
#include <atomic>
#include <cstdint>

namespace base {

inline std::uint64_t next_serial() {
  static std::atomic<std::uint64_t> n{0};
  return n.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace base
