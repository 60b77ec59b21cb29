#pragma once
// Scratch directories of the tests, their drivers and the fuzz targets. A
// name carries the id of the process that made it: a process that never
// reached its end (a death test's child, a crashed or killed run, a fuzz
// input that failed) leaves its directory behind, and the next one made
// clears those whose process is gone.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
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
    const std::string pid = name.substr(kScratchPrefix.size(), dash - kScratchPrefix.size());
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (::kill(static_cast<pid_t>(std::stol(pid)), 0) == 0 || errno != ESRCH) continue;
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
