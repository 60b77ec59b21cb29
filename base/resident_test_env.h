#pragma once
// What the process holds in memory, for the tests that bound it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace base::test {

// The resident bytes now.
inline std::uint64_t resident_now() {
  std::ifstream in("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  in >> size >> resident;
  if (!in) ADD_FAILURE() << "no resident size in /proc/self/statm";
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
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

}  // namespace base::test
