#include "engine/dbs/results/memory_ordered.h"

#include <algorithm>
#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <utility>

#include "base/pool.h"
#include "engine/cnf/settings.h"
#include "engine/ctx/context.h"
#include "engine/dbs/results/order.h"
#include "engine/dbs/results/random.h"
#include "engine/dbs/results/results.h"

namespace engine::dbs::results {

namespace {

// Below this a chunk is not worth a job of its own.
constexpr std::size_t kMinChunk = 16384;
constexpr std::size_t kKeysPerJob = 1024;

struct SortPool {
  std::unique_ptr<base::pool::Pool> pool;
  std::size_t workers = 1;
  std::string fault;
};

// Started on first use and kept for the process: workers never outlive it.
SortPool& sort_pool() {
  static SortPool* p = [] {
    auto* s = new SortPool;
    s->workers = static_cast<std::size_t>(std::max(1, cnf::online_processors_default()));
    auto started = base::pool::Pool::start(s->workers, s->workers * 4, 2u << 20);
    if (started)
      s->pool = std::move(*started);
    else
      s->fault = started.error();
    return s;
  }();
  return *p;
}

std::string fault_text(base::channel::Fault f) {
  switch (f) {
    case base::channel::Fault::Closed: return "the pool has stopped";
    case base::channel::Fault::Timedout: return "the work timed out";
    case base::channel::Fault::Cancelled: return "the work was cancelled";
    default: return "the work could not be queued";
  }
}

Result<void> run_all(std::vector<base::pool::Pool::Job> jobs) {
  if (auto fault = run_on_pool(std::move(jobs))) return fail(err::OrderingError(*fault));
  return {};
}

// How many rows a loop of a sort takes between two asks whether it goes on.
constexpr std::size_t kRowsPerAsk = 4096;

}  // namespace

Result<void> sort_goes_on(const ctx::Context* watch) {
  if (!watch) return {};
  const ctx::Done d = watch->done();
  if (d == ctx::Done::None || d == ctx::Done::Cancelled) return {};
  return fail(ctx::stop_error(d));
}

std::size_t pool_workers() { return sort_pool().workers; }

std::optional<std::string> run_on_pool_later(std::function<void()> job) {
  SortPool& sp = sort_pool();
  if (!sp.pool) return sp.fault;
  if (auto r = sp.pool->submit(std::move(job)); !r) return fault_text(r.error());
  return std::nullopt;
}

std::optional<std::string> run_on_pool(std::vector<std::function<void()>> jobs) {
  SortPool& sp = sort_pool();
  if (!sp.pool) return sp.fault;
  std::latch done(static_cast<std::ptrdiff_t>(jobs.size()));
  std::optional<std::string> failed;
  for (auto& job : jobs) {
    if (failed) {
      done.count_down();
      continue;
    }
    auto r = sp.pool->submit([&done, j = std::move(job)] {
      j();
      done.count_down();
    });
    if (!r) {
      failed = fault_text(r.error());
      done.count_down();
    }
  }
  done.wait();
  return failed;
}

namespace {

// `part(from, end)` over `n` places cut into parts, on the pool where there
// is more than one; then whether the sort goes on.
Result<void> in_parts(std::size_t n, const std::function<void(std::size_t from, std::size_t end)>& part,
                      const ctx::Context* watch) {
  const std::size_t parts = std::clamp<std::size_t>(n / kKeysPerJob, 1, sort_pool().workers);
  if (parts == 1) {
    part(0, n);
  } else {
    std::vector<base::pool::Pool::Job> jobs;
    for (std::size_t p = 0; p < parts; ++p) jobs.push_back([&, p] { part(n * p / parts, n * (p + 1) / parts); });
    TRY(run_all(std::move(jobs)));
  }
  return sort_goes_on(watch);
}

// Asks, every so many rows, whether the sort goes on; once it does not,
// every part stops.
class GoesOn {
 public:
  explicit GoesOn(const ctx::Context* watch) : watch_(watch) {}
  bool operator()(std::size_t i) {
    if (i % kRowsPerAsk == 0 && (stopped_.load(std::memory_order_relaxed) || !sort_goes_on(watch_)))
      stopped_.store(true, std::memory_order_relaxed);
    return !stopped_.load(std::memory_order_relaxed);
  }

 private:
  const ctx::Context* watch_;
  std::atomic<bool> stopped_{false};
};

}  // namespace

Result<bool> came_in_order(std::span<const sql::Value> rows, std::span<const std::size_t> at,
                           const sql::OrderList& orders, std::span<const OrderedRun> told,
                           const ctx::Context* watch) {
  const std::size_t n = at.empty() ? rows.size() : at.size();
  const auto row = [&](std::size_t i) -> const sql::Value& { return rows[at.empty() ? i : at[i]]; };
  // The rows of [from, end) against the one before each, the first against
  // the last before it; inside a told run, past its first row, none. False
  // at the first out of order, or once `on(i)` says to stop.
  const auto in_order = [&](std::size_t from, std::size_t end, const auto& on) {
    auto run = std::ranges::upper_bound(told, from, {}, [](const OrderedRun& r) { return r.from; });
    if (run != told.begin()) --run;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < end; ++i) {
      if (!on(i)) return false;
      while (run != told.end() && run->end <= i) ++run;
      if (run != told.end() && run->from < i) {
        i = std::min(run->end, end) - 1;
        continue;
      }
      if (is_less(row(i), row(i - 1), orders)) return false;
    }
    return true;
  };
  // Where the runs leave few rows to compare (the rows of every batch told
  // in order), here, without the pool.
  std::size_t compared = n;
  for (const OrderedRun& r : told) compared -= std::min(r.end, n) - std::min(r.from + 1, std::min(r.end, n));
  if (compared < 2 * kKeysPerJob) {
    bool stopped = false;
    const bool all = in_order(0, n, [&](std::size_t i) {
      stopped = i % kRowsPerAsk == 0 && !sort_goes_on(watch);
      return !stopped;
    });
    TRY(sort_goes_on(watch));
    return all && !stopped;
  }
  std::atomic<bool> all{true};
  GoesOn goes_on(watch);
  // Each part compares its rows with the one before, the first with the
  // last of the part before.
  TRY(in_parts(n, [&](std::size_t from, std::size_t end) {
    if (!in_order(from, end, [&](std::size_t i) { return all.load(std::memory_order_relaxed) && goes_on(i); }))
      all.store(false, std::memory_order_relaxed);
  }, watch));
  return all.load();
}

Result<void> sort_indices(std::vector<std::size_t>& ordering, const std::vector<sql::Value>& values,
                          const sql::OrderList& orders, const ctx::Context* watch, ctx::FastPaths paths,
                          bool unasked) {
  const std::size_t n = ordering.size();
  // Rows that came in order (every row tied, as an empty search's do) stay
  // as they are: a stable sort would leave them so, at many times the
  // comparisons. Told first, straight from the rows: rows in order need no
  // keys at all.
  if (!unasked && paths.on(ctx::FastPath::InOrderRows) && TRY(came_in_order(values, ordering, orders, {}, watch)))
    return {};
  GoesOn goes_on(watch);
  // The keys found in parts on the pool, each row's by the part that holds
  // its place: each lookup waits on memory that another thread wrote last.
  SortKeys keys(orders, paths);
  keys.resize(values.size());
  using Entry = SortKeys::Entry;
  std::vector<Entry> entries(n);
  TRY(in_parts(n, [&](std::size_t from, std::size_t end) {
    for (std::size_t i = from; i < end && goes_on(i); ++i) {
      const std::size_t row = ordering[i];
      keys.put(row, values[row]);
      entries[i] = keys.entry(static_cast<std::uint32_t>(row));
    }
  }, watch));
  const auto before = [&](const Entry& a, const Entry& b) { return keys.less(values, a, b); };
  const std::size_t chunks = std::clamp<std::size_t>(n / kMinChunk, 1, sort_pool().workers);
  // Merge-based sorts stay in bounds whatever the comparison answers.
  std::vector<std::size_t> bounds;
  for (std::size_t c = 0; c <= chunks; ++c) bounds.push_back(n * c / chunks);
  {
    std::vector<base::pool::Pool::Job> jobs;
    for (std::size_t c = 0; c < chunks; ++c)
      jobs.push_back([&, c] { std::stable_sort(entries.begin() + bounds[c], entries.begin() + bounds[c + 1], before); });
    TRY(run_all(std::move(jobs)));
  }
  TRY(sort_goes_on(watch));
  std::vector<Entry> scratch(n);
  while (bounds.size() > 2) {
    std::vector<std::size_t> next{0};
    std::vector<base::pool::Pool::Job> jobs;
    for (std::size_t c = 0; c + 1 < bounds.size(); c += 2) {
      const std::size_t lo = bounds[c], mid = bounds[c + 1];
      const std::size_t hi = c + 2 < bounds.size() ? bounds[c + 2] : mid;
      jobs.push_back([&, lo, mid, hi] {
        std::merge(entries.begin() + lo, entries.begin() + mid, entries.begin() + mid, entries.begin() + hi,
                   scratch.begin() + lo, before);
      });
      next.push_back(hi);
    }
    TRY(run_all(std::move(jobs)));
    TRY(sort_goes_on(watch));
    entries.swap(scratch);
    bounds = std::move(next);
  }
  for (std::size_t i = 0; i < n; ++i) ordering[i] = entries[i].row;
  return {};
}

MemoryOrdered::MemoryOrdered(sql::OrderList orders, ctx::FastPaths paths) : orders_(std::move(orders)), paths_(paths) {
  batch_.reserve(kBatchSize);
}

void MemoryOrdered::flush() {
  const std::size_t from = values_.size();
  values_.insert(values_.end(), std::make_move_iterator(batch_.begin()), std::make_move_iterator(batch_.end()));
  batch_.clear();
  for (std::size_t i = from; i < values_.size(); ++i) ordering_.push_back(i);
}

void MemoryOrdered::push(sql::Value row) {
  batch_.push_back(std::move(row));
  if (batch_.size() == kBatchSize) flush();
}

Result<void> MemoryOrdered::sort(const ctx::Context* watch) {
  if (result_) return {};
  flush();
  std::vector<sql::Value> values = std::exchange(values_, {});
  std::vector<std::size_t> ordering = std::exchange(ordering_, {});
  TRY(sort_indices(ordering, values, orders_, watch, paths_, false));
  result_ = TRY(take_by_index(values, ordering, watch));
  return {};
}

void MemoryOrdered::start_limit(std::optional<std::uint32_t> start, std::optional<std::uint32_t> limit) {
  if (result_) result_ = start_limit_in_memory(std::move(*result_), start, limit);
}

std::size_t MemoryOrdered::len() const { return result_ ? result_->size() : values_.size() + batch_.size(); }

std::vector<sql::Value> MemoryOrdered::take() {
  if (!result_) return {};
  return std::exchange(*result_, {});
}

std::vector<sql::Value> MemoryOrdered::take_pushed() {
  flush();
  ordering_.clear();
  return std::exchange(values_, {});
}

}  // namespace engine::dbs::results
