/*
 * A job counts as running from before its thread starts until it ends, so one condition variable
 * serves both the wait for room and the wait for the last job.
 */
#include "shell/connection_threads.h"

#include <pthread.h>

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/slots.h"

namespace shell {

void ConnectionThreads::enqueue(std::function<void()> fn) {
  {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return running_ < kConnections + kSpareThreads; });
    ++running_;
  }
  // Shared with the thread's lambda, so the catch below still has the job when no thread starts.
  auto job = std::make_shared<std::function<void()>>(std::move(fn));
  try {
    std::thread([this, job] {
      pthread_setname_np(pthread_self(), "connection");
      (*job)();
      finished();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: served here, while the accepting waits.
    (*job)();
    finished();
  }
}

void ConnectionThreads::shutdown() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [this] { return running_ == 0; });
}

void ConnectionThreads::finished() {
  std::lock_guard lock(mu_);
  --running_;
  changed_.notify_all();
}

}  // namespace shell
