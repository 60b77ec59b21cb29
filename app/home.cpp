/*
 * Finds the user's home folder, builds the store's path under it and makes that path exist with
 * owner-only access. create_folders leaves the mode of a folder that is already there, so
 * tightening an older one takes make_private as well.
 */
#include "app/home.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace app {

std::optional<std::string> home_folder() {
  if (const char* h = std::getenv("HOME")) return std::string(h);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  for (;;) {
    const int rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found);
    // ERANGE means the entry did not fit: the buffer doubles, 16384 to 32768 and so on, until it
    // has reached 1 MiB.
    if (rc == ERANGE && buf.size() < (std::size_t(1) << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || !found || !pw.pw_dir) return std::nullopt;
    return std::string(pw.pw_dir);
  }
}

std::string join(std::string path, std::string_view part) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(part);
  return path;
}

std::string data_folder(const std::string& home) { return join(join(home, ".pinebox"), "super"); }

std::expected<void, std::string> create_folders(const std::string& path) {
  auto make = [](const std::string& p) -> std::expected<void, std::string> {
    struct stat st{};
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    if (::mkdir(p.c_str(), 0700) == 0) return {};
    // Saved first, since the stat below can overwrite errno. A folder made by another process
    // since the first stat counts as success; a plain file of that name stays an error.
    const int err = errno;
    if (err == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
  };
  // Each prefix ending before a separator, then the whole path.
  for (std::size_t i = 1; i < path.size(); ++i)
    if (path[i] == '/' && path[i - 1] != '/') {
      // For "/a//b" this makes "/a" only: the root and the second slash are skipped.
      auto r = make(path.substr(0, i));
      if (!r) return r;
    }
  if (path.empty()) return {};
  return make(path);
}

std::expected<void, std::string> make_private(const std::string& path) {
  struct stat st{};
  // The mask takes in the set-id and sticky bits, so 01700 is reset too.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 07777) == 0700) return {};
  if (::chmod(path.c_str(), 0700) == 0) return {};
  const int err = errno;
  return std::unexpected(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
}

}  // namespace app
