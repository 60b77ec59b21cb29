#pragma once
// What the process holds in memory, for the tests that bound it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "base/memory_give_back.h"

namespace base::test {

// The resident bytes now.
inline std::uint64_t resident_now() {
  std::ifstream in("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  in >> size >> resident;
  if (!in) ADD_FAILURE() << "no resident size in /proc/self/statm";
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_purge_allocator();
#endif

// The resident bytes once the allocator has let go of what it keeps for
// itself: under the address sanitizer, its quarantine and the free pages of
// its size classes, which stay resident whatever the program still holds
// (a size class's freed blocks serve no other size). Elsewhere the same as
// resident_now: what malloc keeps is part of what the process holds.
inline std::uint64_t resident_held() {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_purge_allocator();
#endif
  return resident_now();
}

// Waits until the give-backs of freed memory asked for so far are done
// (they run on a thread of their own); fails after 30 s.
inline void settle_give_backs() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (memory::GiveBacks g; g = memory::give_backs(), g.done < g.asked;) {
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "the freed memory was not given back within 30 s";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The resident bytes at their peak since the start, or since reset_peak.
inline std::uint64_t resident_peak() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) << 10;
  ADD_FAILURE() << "no VmHWM in /proc/self/status";
  return 0;
}
inline void reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

// The address sanitizer keeps freed blocks aside, up to 256 MiB, before it
// gives them back: resident all the same, so a rise is held to its bound
// plus that quarantine there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::uint64_t kHeldAside = std::uint64_t{256} << 20;
#else
inline constexpr std::uint64_t kHeldAside = 0;
#endif

// Under the address sanitizer every block takes its redzones and header
// beside its own bytes: many small blocks (an automaton's states) take up to
// three times what they hold, though the accounts count only the latter.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::uint64_t kFootprint = 3;
#else
inline constexpr std::uint64_t kFootprint = 1;
#endif

}  // namespace base::test
