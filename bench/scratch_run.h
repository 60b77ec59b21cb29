#pragma once
// A benchmark's scratch folder that goes with the run however the run ends:
// the work runs in a child process, and the parent removes the folder once
// the child is gone, after a failure, a crash or an interrupt alike. The
// parent passes an interrupt, a hang-up or a termination on to the child;
// the child ends with the parent. Only a parent killed outright leaves the
// folder, and the next run of any test or benchmark clears it, as its name
// carries the parent's process id.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "engine/kvs/rocksdb/scratch_dir.h"

namespace bench {

namespace scratch_run_detail {
inline volatile sig_atomic_t child = 0;
inline void pass_on(int sig) {
  if (child > 0) ::kill(static_cast<pid_t>(child), sig);
}
}  // namespace scratch_run_detail

// Runs `body` with a new scratch folder and returns its exit status (128
// and the signal where a signal ended it); with `leave`, the folder stays,
// for a look at what the run wrote. Called before any thread is started:
// the child is a fork of the process.
inline int with_scratch(bool leave, const std::function<int(const std::string& dir)>& body) {
  const std::string dir = engine::kvs::rocksdb::test::make_scratch_dir();
  if (dir.empty()) {
    std::fprintf(stderr, "no scratch directory\n");
    return 1;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::fprintf(stderr, "no child process for the run\n");
    return 1;
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    std::fflush(nullptr);
    const int status = body(dir);
    std::fflush(nullptr);
    ::_exit(status);
  }
  scratch_run_detail::child = pid;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, scratch_run_detail::pass_on);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::error_code ec;
  if (leave) std::fprintf(stderr, "left %s\n", dir.c_str());
  else std::filesystem::remove_all(dir, ec);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

}  // namespace bench
