/*
 * Runs an operation at a steady interval on its own thread until a shared flag is raised. Between
 * runs the thread sleeps in CancelFlag::wait_until, so cancel ends that wait early, while a run
 * under way finishes first.
 */
#include "sdk/tasks.h"

#include <algorithm>

namespace sdk {

void CancelFlag::cancel() {
  {
    // Set under the mutex so that a waiter cannot read false and then miss the notification before
    // it sleeps.
    std::lock_guard lock(mu_);
    raised_ = true;
  }
  cv_.notify_all();
}

bool CancelFlag::cancelled() const {
  std::lock_guard lock(mu_);
  return raised_;
}

bool CancelFlag::wait_until(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mu_);
  return cv_.wait_until(lock, deadline, [&] { return raised_; });
}

namespace {

constexpr std::size_t kTaskStack = std::size_t(2) << 20;

std::chrono::steady_clock::duration to_steady(base::time::Duration d) {
  // Half the clock's maximum leaves room to add the period to the current time without overflow.
  const auto cap = static_cast<unsigned __int128>(std::chrono::steady_clock::duration::max().count() / 2);
  return std::chrono::steady_clock::duration(
      static_cast<std::chrono::steady_clock::rep>(std::min(d.as_nanos(), cap)));
}

}  // namespace

base::Result<base::thread::Thread> spawn_periodic(base::time::Duration interval,
                                                  std::shared_ptr<const CancelFlag> cancel,
                                                  std::function<engine::Result<void>()> op) {
  const auto period = to_steady(interval);
  return base::thread::Thread::spawn(kTaskStack, [period, cancel = std::move(cancel), op = std::move(op)] {
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now() + period;
    for (;;) {
      if (cancel->wait_until(next)) return;
      (void)op();
      next += period;
      const auto now = Clock::now();
      // With a period of 50 ms, a run from 50 to 200 leaves `next` at 100, already past, so it
      // moves to 250.
      if (now > next) next = now + period;
    }
  });
}

}  // namespace sdk
