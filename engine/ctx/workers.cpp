#include "engine/ctx/workers.h"

#include <sched.h>
#include <unistd.h>

#include "base/pool.h"

namespace engine::ctx {

namespace {

thread_local bool t_worker = false;

// Deep evaluation runs on these threads as on a query's own.
constexpr std::size_t kStack = std::size_t(64) << 20;
constexpr std::size_t kQueue = 4096;

// The processors this process may run on (a CPU mask narrows them), else
// those online.
std::size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (n < 1) n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : static_cast<std::size_t>(n);
}

}  // namespace

Workers::Workers(std::size_t threads) : threads_(threads == 0 ? usable_processors() : threads) {}

Workers::~Workers() = default;

std::expected<void, base::channel::Fault> Workers::submit(std::function<void()> job, const base::channel::Wait& w) {
  std::call_once(started_, [&] {
    auto p = base::pool::Pool::start(threads_, kQueue, kStack);
    if (p) pool_ = std::move(*p);
  });
  if (!pool_) return std::unexpected(base::channel::Fault::Closed);
  return pool_->submit(
      [job = std::move(job)] {
        t_worker = true;
        job();
      },
      w);
}

bool Workers::on_worker() { return t_worker; }

const std::shared_ptr<Workers>& Workers::fallback() {
  static const std::shared_ptr<Workers> w = std::make_shared<Workers>();
  return w;
}

}  // namespace engine::ctx
