#include "app/reply_pool.h"

#include <algorithm>
#include <latch>
#include <thread>
#include <utility>

namespace app {

namespace {

// Three helpers beside the command's own thread: past four writers a
// reply's parts gain nothing, and the engine's workers need the rest.
constexpr std::size_t kThreads = 3;
constexpr std::size_t kQueue = 8;
constexpr std::size_t kStack = std::size_t(1) << 20;

}  // namespace

ReplyPool::~ReplyPool() = default;

base::pool::Pool* ReplyPool::pool() {
  std::call_once(started_, [this] {
    const std::size_t cpus = std::thread::hardware_concurrency();
    if (cpus < 2) return;
    if (auto p = base::pool::Pool::start(std::min(kThreads, cpus - 1), kQueue, kStack)) pool_ = std::move(*p);
  });
  return pool_.get();
}

void ReplyPool::run_all(std::span<const std::function<void()>> jobs) {
  if (jobs.empty()) return;
  base::pool::Pool* p = jobs.size() > 1 ? pool() : nullptr;
  std::latch done(static_cast<std::ptrdiff_t>(jobs.size() - 1));
  for (std::size_t i = 1; i < jobs.size(); ++i) {
    const std::function<void()>& job = jobs[i];
    if (!p || !p->submit([&job, &done] {
          job();
          done.count_down();
        })) {
      job();
      done.count_down();
    }
  }
  jobs[0]();
  done.wait();
}

void ReplyPool::release(engine::sql::Value v) {
  base::pool::Pool* p = pool();
  if (!p) return;
  // Freed by the job, or here with `rows` when the pool cannot take it.
  auto rows = std::make_shared<engine::sql::Value>(std::move(v));
  (void)p->submit([rows] { *rows = engine::sql::Value(); });
}

}  // namespace app
