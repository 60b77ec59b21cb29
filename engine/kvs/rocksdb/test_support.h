#pragma once
// Helpers of the back end's tests: scratch directories, byte literals and
// child processes that run a test body with their own environment.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/kvs/kv.h"
#include "engine/kvs/rocksdb/scratch_dir.h"

extern char** environ;

namespace engine::kvs::rocksdb::test {

// A fresh directory, removed with everything in it at the end of the test
// (scratch_dir.h says what becomes of it when the test never ends).
class TempDir {
 public:
  TempDir() : path_(make_scratch_dir()) { EXPECT_FALSE(path_.empty()) << "mkdtemp failed"; }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

inline Key b(std::string_view s) { return Key(s.begin(), s.end()); }

// The store's query timeout in the tests of writers beside each other: a
// hold never let go fails the test with the timeout's error instead of
// hanging it. Far past any statement's time there, a loaded sanitizer
// build's too.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::uint64_t kStatementBoundMs = 300'000;
#else
inline constexpr std::uint64_t kStatementBoundMs = 30'000;
#endif

struct Child {
  pid_t pid = -1;
  int out = -1;  // the read end of the child's standard output
};

// A body's process ends with the test that started it: a test that timed
// out or was killed leaves no child running on, slowing the tests after it.
inline const bool kBodyEndsWithItsTest = [] {
  const char* parent = std::getenv("PINEBOX_TEST_BODY_OF");
  if (parent == nullptr) return false;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The test may have ended before the line above took hold.
  if (std::to_string(::getppid()) != parent) ::_exit(1);
  return true;
}();

// Starts this test program again to run only the disabled test `body`, with
// the MARQUEE_ variables of this process replaced by `env` and the extra
// variables given. The child's standard output comes back on a pipe.
inline Child spawn_body(const std::string& body, const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("MARQUEE_") && !std::string_view(*e).starts_with("PINEBOX_TEST_BODY_OF="))
      vars.emplace_back(*e);
  for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
  vars.push_back("PINEBOX_TEST_BODY_OF=" + std::to_string(::getpid()));
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=" + body;
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::string exe = "/proc/self/exe";
  char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
  int fds[2];
  if (::pipe(fds) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  Child c;
  if (posix_spawn(&c.pid, exe.c_str(), &fa, nullptr, argv, envp.data()) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  c.out = fds[0];
  return c;
}

// Runs the body to its end and gives what it wrote between the markers
// (gtest's own lines are dropped), or nullopt when it did not exit cleanly.
inline std::optional<std::string> run_body(const std::string& body,
                                           const std::vector<std::pair<std::string, std::string>>& env) {
  Child c = spawn_body(body, env);
  if (c.pid < 0) return std::nullopt;
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = ::read(c.out, buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
  ::close(c.out);
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  auto from = all.find("<<<");
  auto to = all.rfind(">>>");
  if (from == std::string::npos || to == std::string::npos || to < from) return std::nullopt;
  return all.substr(from + 3, to - from - 3);
}

}  // namespace engine::kvs::rocksdb::test
