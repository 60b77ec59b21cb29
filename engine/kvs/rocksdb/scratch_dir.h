#pragma once
// Scratch directories of the tests, their drivers and the fuzz targets. A
// name carries the id of the process that made it: a process that never
// reached its end (a death test's child, a crashed or killed run, a fuzz
// input that failed) leaves its directory behind, and the next one made
// clears those whose process is gone.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string>
#include <string_view>

namespace engine::kvs::rocksdb::test {

inline constexpr std::string_view kScratchPrefix = "pinebox-kvs-";

inline void clear_stale_scratch(const std::filesystem::path& tmp) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(tmp, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kScratchPrefix)) continue;
    const std::size_t dash = name.find('-', kScratchPrefix.size());
    if (dash == std::string::npos || dash == kScratchPrefix.size()) continue;
    // A name whose id does not read as one (another tool's) is left alone.
    pid_t pid = 0;
    const char* first = name.data() + kScratchPrefix.size();
    const auto [end, bad] = std::from_chars(first, name.data() + dash, pid);
    if (bad != std::errc() || end != name.data() + dash || pid <= 0) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code gone;
    std::filesystem::remove_all(entry.path(), gone);
  }
}

// A new directory of this process under the temporary directory, or "".
inline std::string make_scratch_dir() {
  const std::filesystem::path tmp = std::filesystem::temp_directory_path();
  clear_stale_scratch(tmp);
  std::string tmpl = (tmp / (std::string(kScratchPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  return ::mkdtemp(tmpl.data()) ? tmpl : "";
}

}  // namespace engine::kvs::rocksdb::test
