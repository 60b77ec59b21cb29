#include "base/pool.h"

#include "base/memory_account.h"

namespace base::pool {

Result<std::unique_ptr<Pool>> Pool::start(std::size_t workers, std::size_t queue, std::size_t stack_size) {
  auto [tx, rx] = channel::bounded<Job>(queue);
  std::unique_ptr<Pool> pool(new Pool(std::move(tx)));
  if (workers == 0) workers = 1;
  pool->workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    auto t = thread::Thread::spawn(stack_size, [rx]() {
      while (auto job = rx.recv()) (*job)();
    });
    // The destructor closes the queue and joins the workers started so far.
    if (!t) return fail(std::move(t.error()));
    pool->workers_.push_back(std::move(*t));
  }
  return pool;
}

Pool::~Pool() {
  tx_.reset();
  for (auto& w : workers_) w.join();
}

std::expected<void, channel::Fault> Pool::submit(Job job, const channel::Wait& w) {
  if (!tx_) return std::unexpected(channel::Fault::Closed);
  // The job charges the memory account of the thread that queued it.
  if (memory::Account* a = memory::current())
    job = [account = memory::AccountRef(a), job = std::move(job)] {
      const memory::Charging charging(account);
      job();
    };
  if (auto r = tx_->send(std::move(job), w); !r) return std::unexpected(r.error().fault);
  return {};
}

}  // namespace base::pool
