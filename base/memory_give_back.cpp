#include "base/memory_give_back.h"

#include <malloc.h>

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
    if (before < kGiveBack && before + bytes >= kGiveBack) ask();
  }

  // The thread starts at the first request: a process that never frees
  // much never has it.
  void ask() noexcept {
    asked_count_.fetch_add(1, std::memory_order_relaxed);
    {
      std::lock_guard lock(mu_);
      asked_ = true;
      if (!started_) {
        started_ = true;
        try {
          std::thread([this] { run(); }).detach();
        } catch (...) {
          // No thread: memory is given back at no time rather than at a bad one.
          started_ = false;
          asked_ = false;
          return;
        }
      }
    }
    wake_.notify_one();
  }

  GiveBacks counts() const noexcept {
    return {asked_count_.load(std::memory_order_relaxed), done_.load(std::memory_order_acquire)};
  }

 private:
  void run() {
    // What it allocates is the process's, no query's.
    const Charging none(nullptr);
    std::unique_lock lock(mu_);
    for (;;) {
      wake_.wait(lock, [this] { return asked_; });
      asked_ = false;
      // What is freed from here on counts towards the next one.
      freed_.store(0, std::memory_order_relaxed);
      lock.unlock();
      const auto start = std::chrono::steady_clock::now();
      ::malloc_trim(0);
      const auto took = std::chrono::steady_clock::now() - start;
      done_.fetch_add(1, std::memory_order_release);
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(19 * took, std::chrono::seconds(5)));
      lock.lock();
    }
  }

  std::atomic<std::uint64_t> freed_{0};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> asked_count_{0};
  std::mutex mu_;
  std::condition_variable wake_;
  bool asked_ = false;
  bool started_ = false;
};

GiveBack& give_back() {
  static GiveBack* const g = new GiveBack;
  return *g;
}

}  // namespace

Account& kept() {
  // Held for the life of the process.
  static const AccountRef* const a = new AccountRef(Account::make(UINT64_MAX, nullptr, Holds::Kept));
  return *a->get();
}

void kept_let_go(std::uint64_t bytes) noexcept { give_back().let_go(bytes); }

void work_ended(std::uint64_t peak) noexcept {
  if (peak >= kLargeWork) give_back().ask();
}

void give_back_soon() noexcept { give_back().ask(); }

GiveBacks give_backs() noexcept { return give_back().counts(); }

}  // namespace base::memory
