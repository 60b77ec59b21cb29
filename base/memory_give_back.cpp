#include "base/memory_give_back.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/memory_account.h"

namespace base::memory {

namespace {

// Never torn down: accounts are told, and work ends, until the process's
// last thread is gone.
class GiveBack {
 public:
  void let_go(std::uint64_t bytes) noexcept {
    const std::uint64_t before = freed_.fetch_add(bytes, std::memory_order_relaxed);
    if (before < kGiveBack && before + bytes >= kGiveBack) ask(false);
  }

  // The thread starts at the first request: a process that never frees
  // much never has it. `always`: give back whatever the process holds now.
  void ask(bool always) noexcept {
    asked_count_.fetch_add(1, std::memory_order_relaxed);
    {
      std::lock_guard lock(mu_);
      asked_ = true;
      always_ = always_ || always;
      if (!started_) {
        started_ = true;
        try {
          std::thread([this] { run(); }).detach();
        } catch (...) {
          // No thread: memory is given back at no time rather than at a bad one.
          started_ = false;
          asked_ = false;
          always_ = false;
          done_.store(asked_count_.load(std::memory_order_relaxed), std::memory_order_release);
          return;
        }
      }
    }
    wake_.notify_one();
  }

  GiveBacks counts() const noexcept {
    const std::uint64_t done = done_.load(std::memory_order_acquire);
    return {asked_count_.load(std::memory_order_relaxed), done, given_.load(std::memory_order_relaxed)};
  }

 private:
  void run() {
    using Clock = std::chrono::steady_clock;
    // What it allocates is the process's, no query's.
    const Charging none(nullptr);
    // What the caches let go is given back at most once a second: under
    // steady writes a full node cache replaces the nodes they change, and
    // lets go 16 MiB every few writes that the allocator mostly reuses; a
    // give-back each time held the writers' allocations up often enough to
    // cost them an eighth of their rate. The asks at the end of much work
    // or from start-up do not wait.
    Clock::time_point next{};
    std::unique_lock lock(mu_);
    for (;;) {
      wake_.wait(lock, [this] { return asked_; });
      if (!always_) wake_.wait_until(lock, next, [this] { return always_; });
      asked_ = always_ = false;
      // The asks so far are answered by this one; what is freed from here
      // on counts towards the next.
      const std::uint64_t answering = asked_count_.load(std::memory_order_relaxed);
      freed_.store(0, std::memory_order_relaxed);
      lock.unlock();
      const auto start = Clock::now();
      ::malloc_trim(0);
      const auto took = Clock::now() - start;
      given_.fetch_add(1, std::memory_order_relaxed);
      done_.store(answering, std::memory_order_release);
      next = start + kKeptPause;
      std::this_thread::sleep_for(std::min<Clock::duration>(19 * took, std::chrono::seconds(5)));
      lock.lock();
    }
  }

  std::atomic<std::uint64_t> freed_{0};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> given_{0};
  std::atomic<std::uint64_t> asked_count_{0};
  std::mutex mu_;
  std::condition_variable wake_;
  bool asked_ = false;
  bool always_ = false;
  bool started_ = false;
};

GiveBack& give_back() {
  static GiveBack* const g = new GiveBack;
  return *g;
}

}  // namespace

void kept_let_go(std::uint64_t bytes) noexcept { give_back().let_go(bytes); }

void work_ended(std::uint64_t peak) noexcept {
  if (peak >= kLargeWork) give_back().ask(true);
}

void give_back_soon() noexcept { give_back().ask(true); }

GiveBacks give_backs() noexcept { return give_back().counts(); }

}  // namespace base::memory
