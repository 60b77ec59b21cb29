#include "engine/idx/trees/store/spread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "engine/ctx/workers.h"

namespace engine::idx::trees {

namespace {

// What the calling thread and the jobs share; a job that starts after every
// call was taken finds nothing to do and touches nothing else.
struct Calls {
  std::size_t n = 0;
  const std::function<void(std::size_t)>* f = nullptr;
  std::atomic<std::size_t> next{0};
  std::mutex mu;
  std::condition_variable cv;
  std::size_t done = 0;

  void run() {
    std::size_t ran = 0;
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n; ++ran) (*f)(i);
    if (ran == 0) return;
    std::lock_guard lock(mu);
    done += ran;
    if (done == n) cv.notify_all();
  }
};

}  // namespace

void spread(ctx::Workers* workers, std::size_t n, const std::function<void(std::size_t)>& f) {
  if (workers == nullptr || n < kSpreadFrom || workers->threads() < 2 || ctx::Workers::on_worker()) {
    for (std::size_t i = 0; i < n; ++i) f(i);
    return;
  }
  auto calls = std::make_shared<Calls>();
  calls->n = n;
  calls->f = &f;
  // A full queue gives up at once: the calling thread does that share.
  const base::channel::Wait now{std::chrono::steady_clock::now(), nullptr};
  const std::size_t jobs = std::min(workers->threads(), n) - 1;
  for (std::size_t j = 0; j < jobs; ++j)
    if (!workers->submit([calls] { calls->run(); }, now)) break;
  calls->run();
  std::unique_lock lock(calls->mu);
  calls->cv.wait(lock, [&] { return calls->done == n; });
}

}  // namespace engine::idx::trees
