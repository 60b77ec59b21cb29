#include "engine/dbs/iter/split_scan.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/cnf/settings.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::dbs::iter::parallel {

// Apart from the names of parallel.cpp, which a unity build compiles beside.
namespace split_scan {
namespace {

// Pairs a job reads at a time.
constexpr std::size_t kBatch = 128;
// A scan place: the range's number, then the batch's and the pair's.
constexpr int kRangeBits = 40;
constexpr std::uint64_t kBatchSpan = std::uint64_t{1} << 12;
constexpr std::size_t kRangesPerThread = 8;
// Batches read or being read and not taken yet, held to this many a
// thread: the jobs keep ahead of the taking, and what they made bounded.
constexpr std::size_t kRoomPerThread = 32;
// A batch's read ends at the pair that takes it past kvs::kFetchBytes.
constexpr std::size_t kFetchSlack = std::size_t{64} << 10;

// Cuts `r`, whose last key is `last`, into at most `n` ranges, in order,
// where the eight bytes past the keys' common prefix would spread evenly
// between its start and `last`: the cuts need no read of what lies between.
std::vector<kvs::Range> split(const kvs::Range& r, const kvs::Key& last, std::size_t n) {
  const kvs::Key& lo = r.start;
  std::size_t c = 0;
  while (c < lo.size() && c < last.size() && lo[c] == last[c]) ++c;
  const auto word = [&](const kvs::Key& k) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < 8; ++i) w = (w << 8) | (c + i < k.size() ? k[c + i] : 0);
    return w;
  };
  const std::uint64_t a = word(lo), b = word(last);
  if (b <= a) return {r};
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, b - a));
  std::vector<kvs::Range> out;
  out.reserve(n);
  kvs::Key from = lo;
  for (std::size_t i = 1; i < n; ++i) {
    // Strictly between a and b, and rising: b - a is at least n.
    const auto w = a + static_cast<std::uint64_t>(static_cast<unsigned __int128>(b - a) * i / n);
    kvs::Key cut(lo.begin(), lo.begin() + static_cast<std::ptrdiff_t>(c));
    for (int s = 56; s >= 0; s -= 8) cut.push_back(static_cast<std::uint8_t>(w >> s));
    out.push_back({std::exchange(from, cut), cut});
  }
  out.push_back({std::move(from), r.end});
  return out;
}

// The range after the last key of `pairs`, up to `end`.
kvs::Range after_last(const kvs::PairBuffer& pairs, const kvs::Key& end) {
  const auto k = pairs.key(pairs.size() - 1);
  kvs::Range r{kvs::Key(k.begin(), k.end()), end};
  r.start.push_back(0x00);
  return r;
}

// One batch of a range: what its job read and made of it.
struct Part {
  kvs::Range range;
  // The scan place of its first pair.
  std::uint64_t base = 0;
  // Under the run's mutex. Read: `next` is set; Done: the rest too.
  enum class State : std::uint8_t { Queued, Read, Done } state = State::Queued;
  // The rest of the range, where the read stopped short of its end.
  std::shared_ptr<Part> next;
  std::unique_ptr<SplitScan::Made> made;
  // The record that met code with effects: its key and scan place.
  std::optional<std::pair<kvs::Key, std::uint64_t>> effects;
  // This thread's own: handed to a job; its `next` put in line.
  bool launched = false, linked = false;
};

class Run {
 public:
  Run(const ctx::ContextPtr& ctx, const ctx::Options& opt, const std::shared_ptr<kvs::Transaction>& tx, Jobs& jobs,
      const SplitScan::Hooks& hooks)
      : ctx_(ctx), opt_(opt), tx_(tx), jobs_(jobs), hooks_(hooks) {}
  // The jobs hold this run.
  ~Run() { jobs_.wait(); }

  Result<SplitScan::Ran> go(const kvs::Range& rest, std::uint64_t next) {
    SplitScan::Ran ran{next, false};
    if (stopped()) return ran;
    const std::vector<kvs::Pair> last = TRY(tx_->scanr(rest, 1, opt_.version));
    if (last.empty()) return ran;
    const std::size_t threads = std::max<std::size_t>(jobs_.threads(), 1);
    std::uint64_t range = (next >> kRangeBits) + 1;
    for (kvs::Range& r : split(rest, last.front().first, kRangesPerThread * threads)) {
      auto p = std::make_shared<Part>();
      p->range = std::move(r);
      p->base = range++ << kRangeBits;
      line_.push_back(std::move(p));
    }
    ran.next = range << kRangeBits;
    room_ = kRoomPerThread * threads;
    launch();
    if (hooks_.meanwhile) {
      if (const std::optional<std::uint64_t> from = TRY(hooks_.meanwhile())) {
        jobs_.wait();
        ran.effects = true;
        ran.next = std::max(ran.next, TRY(read_here(rest.start, rest.end, *from)));
        return ran;
      }
    }
    std::uint64_t seen = 0;
    for (;;) {
      if (stopped()) break;
      launch();
      if (line_.empty()) break;
      {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return changes_ != seen; });
        seen = changes_;
        // What jobs left to follow their batches goes in line after them.
        for (auto at = line_.begin(); at != line_.end(); ++at)
          if ((*at)->state != Part::State::Queued && !(*at)->linked) {
            (*at)->linked = true;
            if ((*at)->next) line_.insert(std::next(at), (*at)->next);
          }
      }
      // Taken in scan order, as far as the batches are done.
      while (!line_.empty() && done(*line_.front())) {
        std::shared_ptr<Part> p = std::move(line_.front());
        line_.pop_front();
        --held_;
        // Done since the look above: its rest is next in line all the same.
        if (!p->linked) {
          p->linked = true;
          if (p->next) line_.push_front(p->next);
        }
        if (!TRY(hooks_.take(*p->made))) {
          jobs_.wait();
          return ran;
        }
        if (p->effects) {
          jobs_.wait();
          ran.effects = true;
          ran.next = std::max(ran.next, TRY(read_here(std::move(p->effects->first), rest.end, p->effects->second)));
          return ran;
        }
      }
    }
    jobs_.wait();
    return ran;
  }

 private:
  bool stopped() const { return ctx_->done() != ctx::Done::None; }

  bool done(const Part& p) {
    std::lock_guard lock(mu_);
    return p.state == Part::State::Done;
  }

  void publish(Part& p, Part::State s) {
    {
      std::lock_guard lock(mu_);
      p.state = s;
      ++changes_;
    }
    changed_.notify_one();
  }

  // New reads, the earliest in scan order first, while the room lasts.
  void launch() {
    for (auto at = line_.begin(); at != line_.end() && held_ < room_; ++at) {
      if ((*at)->launched) continue;
      (*at)->launched = true;
      ++held_;
      jobs_.run([this, p = *at] { read_part(*p); });
    }
  }

  kvs::PairBuffer take_buffer() {
    {
      std::lock_guard lock(mu_);
      if (!spare_.empty()) {
        kvs::PairBuffer b = std::move(spare_.back());
        spare_.pop_back();
        return b;
      }
    }
    // Grown pair by pair, a read would copy the bytes again at every
    // doubling.
    kvs::PairBuffer b;
    b.reserve(kBatch, kvs::kFetchBytes + kFetchSlack);
    return b;
  }

  void give_buffer(kvs::PairBuffer b) {
    b.clear();
    std::lock_guard lock(mu_);
    spare_.push_back(std::move(b));
  }

  // A job: the batch's pairs read and handed to `read`.
  void read_part(Part& p) {
    const JobEnv env = job_env(ctx_, opt_, tx_);
    kvs::PairBuffer pairs = take_buffer();
    Result<bool> more = false;
    if (env.ctx->done() == ctx::Done::None) more = tx_->scan_into(p.range, kBatch, kvs::kFetchBytes, opt_.version, pairs);
    if (more && *more && !pairs.empty()) {
      // As a scan: a read that stopped short of its bounds, or an empty
      // one, ends the range.
      auto next = std::make_shared<Part>();
      next->range = after_last(pairs, p.range.end);
      next->base = p.base + kBatchSpan;
      p.next = std::move(next);
    }
    publish(p, Part::State::Read);
    if (!more) pairs.clear();
    p.made = hooks_.read(env, pairs, p.base);
    if (!more) {
      p.made->error = std::move(more.error());
    } else if (const std::optional<std::size_t> at = p.made->effects; at && *at < pairs.size()) {
      const auto k = pairs.key(*at);
      p.effects.emplace(kvs::Key(k.begin(), k.end()), p.base + *at);
    }
    give_buffer(std::move(pairs));
    publish(p, Part::State::Done);
  }

  // The scan read again here from `start` to `end`, each batch to `here`,
  // its first record at scan place `seq`; the place after the last.
  Result<std::uint64_t> read_here(kvs::Key start, const kvs::Key& end, std::uint64_t seq) {
    kvs::Range r{std::move(start), end};
    kvs::PairBuffer pairs;
    const std::uint32_t batch = std::min(cnf::NORMAL_FETCH_SIZE.get(), cnf::MAX_STREAM_BATCH_SIZE.get());
    for (;;) {
      if (stopped()) break;
      const bool more = TRY(tx_->scan_into(r, batch, kvs::kFetchBytes, opt_.version, pairs));
      if (pairs.empty()) break;
      r = after_last(pairs, end);
      TRY(hooks_.here(pairs, seq));
      seq += pairs.size();
      pairs.clear();
      if (!more) break;
    }
    return seq;
  }

  const ctx::ContextPtr& ctx_;
  const ctx::Options& opt_;
  const std::shared_ptr<kvs::Transaction>& tx_;
  Jobs& jobs_;
  const SplitScan::Hooks& hooks_;
  // The batches in scan order, not yet taken.
  std::list<std::shared_ptr<Part>> line_;
  std::size_t room_ = 0, held_ = 0;
  std::mutex mu_;
  std::condition_variable changed_;
  std::uint64_t changes_ = 0;
  std::vector<kvs::PairBuffer> spare_;
};

}  // namespace
}  // namespace split_scan

Result<SplitScan::Ran> SplitScan::run(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                      const std::shared_ptr<kvs::Transaction>& tx, const kvs::Range& rest,
                                      std::uint64_t next, Jobs& jobs, const Hooks& hooks) {
  split_scan::Run r(ctx, opt, tx, jobs, hooks);
  return r.go(rest, next);
}

}  // namespace engine::dbs::iter::parallel
