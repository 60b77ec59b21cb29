#include "engine/dbs/iter/parallel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/cnf/settings.h"
#include "engine/ctx/workers.h"
#include "engine/dbs/iter/distinct.h"
#include "engine/doc/process.h"
#include "engine/eval/effects.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/stack.h"

namespace engine::dbs::iter::parallel {

namespace {

namespace ch = base::channel;
using sql::Value;
using Record = doc::ProcessedRecord;
using Records = std::vector<Record>;
using Outcomes = std::vector<Outcome>;

// How long a sender waits for room before it takes over an item of the
// next stage, and how long the statement's thread waits for room in the
// pool's queue before it hands on the outcomes that arrived meanwhile.
constexpr auto kRoomPoll = std::chrono::milliseconds(1);
// A collection's batches start small, so that every worker soon has one,
// and double up to the largest: each hand-over wakes a thread, which costs
// far more than a record.
constexpr std::size_t kBatch = 16;
constexpr std::size_t kLargestBatch = 256;
// How long the result loop, with nothing to do, waits for an outcome before
// it looks at the other channels again.
constexpr auto kIdlePoll = std::chrono::microseconds(200);

Error closed_channel() { return err::Channel(Error::from_closed_channel()); }

// Batches whose records were read, handed back to a collection task to be
// freed and refilled there. glibc gives a freed block back to the arena of
// the thread that allocated it, under that arena's lock: freed on the
// conversion threads, the scan's bytes would make every free wait on the
// scan allocating the next ones. A batch's buffers are kept for reuse, as
// any block of a kilobyte or more that malloc hands out first sweeps its
// cache of small freed blocks; a scan's pairs then need no allocation.
class Spent {
 public:
  void put(Batch b) {
    std::lock_guard lock(mu_);
    back_.push_back(std::move(b));
  }
  // An empty batch with room for `n` candidates: one put back, emptied
  // here, or a new one.
  Batch take(std::size_t n) {
    std::vector<Batch> back;
    {
      std::lock_guard lock(mu_);
      back.swap(back_);
    }
    for (Batch& b : back) {
      b.cs.clear();
      b.pairs.clear();
    }
    Batch out;
    {
      std::lock_guard lock(mu_);
      for (Batch& b : back)
        if (spare_.size() < kSpares) spare_.push_back(std::move(b));
      if (!spare_.empty()) {
        out = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (n > 0) out.cs.reserve(n);
    return out;
  }

 private:
  static constexpr std::size_t kSpares = 8;
  std::mutex mu_;
  std::vector<Batch> back_;
  std::vector<Batch> spare_;
};

// What every job of one run shares.
struct Run {
  Run(ctx::ContextPtr c, const ctx::Options& o, const StatementRef& s, RecordFlow f, std::shared_ptr<kvs::Transaction> t,
      std::shared_ptr<SharedDistinct> d, std::shared_ptr<std::atomic<bool>> k, std::shared_ptr<const Prefilter> p,
      bool in_order)
      : ordered(in_order),
        ctx(std::move(c)),
        opt(o),
        stm(s),
        flow(f),
        tx(std::move(t)),
        distinct(std::move(d)),
        cancel(std::move(k)),
        pre(std::move(p)) {}

  // Outcomes go to the iterator in scan order.
  const bool ordered;
  // In scan order: the statement's thread runs the records from here on,
  // the pool only hands batches back.
  std::atomic<bool> here{false};
  // Conversion tasks that have begun.
  std::atomic<std::size_t> converting{0};
  ctx::ContextPtr ctx;
  ctx::Options opt;
  StatementRef stm;
  RecordFlow flow;
  std::shared_ptr<kvs::Transaction> tx;
  std::shared_ptr<SharedDistinct> distinct;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::shared_ptr<const Prefilter> pre;

  std::mutex mu;
  std::optional<Error> error;
  // A RELATE ... UNIQUE looks for the edge before writing it: two records
  // of the same edge running at once would both find none.
  const bool serial_flows = stm.get_if<sql::RelateStatement>() && stm.get_if<sql::RelateStatement>()->uniq;
  std::mutex flows;
  Spent spent;
  // Where the rows are finished as they are made (Iterator::finish), the
  // iterator that finishes them.
  const Iterator* finisher = nullptr;

  // Keeps the first error and stops the run; the stages then drain.
  void failed(Error e) {
    {
      std::lock_guard lock(mu);
      if (!error) error = std::move(e);
    }
    cancel->store(true);
  }
};

// A handle on the same object with a reference count of its own. The
// evaluation of every record copies the context's and the options' handles
// many times; on counts shared by all workers those copies would make the
// workers wait on each other's caches.
template <class T>
std::shared_ptr<T> own(const std::shared_ptr<T>& p) {
  if (!p) return p;
  return std::shared_ptr<T>(p.get(), [keep = p](T*) {});
}

// The context and options one job evaluates its records with: the run's,
// behind handles of its own; and the job's own prefilter scratch.
struct Local {
  ctx::ContextPtr ctx;
  ctx::Options opt;
  std::shared_ptr<kvs::Transaction> tx;
  mutable std::optional<Prefilter::Scratch> scratch;
};

Local local(const ctx::ContextPtr& shared, const ctx::Options& o, const std::shared_ptr<kvs::Transaction>& tx,
            const Prefilter* pre) {
  ctx::Context c = ctx::Context::child(shared);
  c.set_transaction(own(tx));
  c.set_capabilities(own(c.capabilities()));
  c.set_index_stores(own(c.index_stores()));
  c.set_index_builder(own(c.index_builder()));
  c.set_cache(own(c.cache()));
  c.set_query_planner(own(c.query_planner()));
  c.set_query_executor(own(c.query_executor()));
  c.set_iteration_stage(own(c.iteration_stage()));
  c.set_notifications(own(c.notifications()));
  c.set_temporary_directory(own(c.temporary_directory()));
  c.set_evaluator(own(c.evaluator()));
  c.set_workers(own(c.workers()));
  Local l{ctx::Context::freeze(std::move(c)), o, own(tx), std::nullopt};
  if (pre) l.scratch.emplace(*pre);
  l.opt.auth = own(o.auth);
  l.opt.ns = own(o.ns);
  l.opt.db = own(o.db);
  l.opt.notifications = own(o.notifications);
  std::visit(
      [&](auto& f) {
        if constexpr (requires { f.get(); }) f = own(f);
      },
      l.opt.force);
  return l;
}

// Sends `v`; while the channel stays full, `help` runs one item of the next
// stage here. A sender first waits a moment for room: the next stage's
// tasks are normally running, and a collection that took over their work
// would leave them idle, since only the collection reads the store. Once a
// wait found nobody taking items (`unattended`), it helps at once, until a
// send finds room of its own. Closed once every receiver is gone.
template <class T, class Help>
std::expected<void, ch::Fault> send_helping(const ch::Sender<T>& tx, T v, Help&& help, bool& unattended) {
  for (bool first = true;; first = false) {
    auto w = unattended ? tx.try_send(std::move(v)) : tx.send(std::move(v), ch::Wait{ch::Clock::now() + kRoomPoll, nullptr});
    if (w) {
      if (first) unattended = false;
      return {};
    }
    if (w.error().fault == ch::Fault::Closed) return std::unexpected(ch::Fault::Closed);
    v = std::move(w.error().value);
    if (w.error().fault == ch::Fault::Timedout) unattended = true;
    if (!help()) unattended = false;
  }
}

// One record through the statement's flow.
Outcome flow_one(Run& run, const Local& l, Record& rec) {
  std::unique_lock<std::mutex> serial;
  if (run.serial_flows) serial = std::unique_lock(run.flows);
  Outcome o = sql::deep([&] { return run.flow(l.ctx, l.opt, run.stm, std::move(rec)); });
  if (run.finisher && o.out) o.out = run.finisher->finish(l.ctx, l.opt, std::move(*o.out));
  return o;
}

// The record at `at` of a batch (its candidates, then its pairs), read;
// none when the prefilter drops it unread.
std::optional<Result<Record>> read_at(const Run& run, const Local& l, Batch& b, std::size_t at) {
  auto verdict = Prefilter::Verdict::Unknown;
  auto fails = [&](std::span<const std::uint8_t> key, std::span<const std::uint8_t> val) {
    if (run.pre) verdict = run.pre->judge(l.ctx, l.opt, key, val, *l.scratch);
    return verdict == Prefilter::Verdict::Fails;
  };
  auto read = [&]() -> Result<Record> {
    if (at < b.cs.size()) return processor::process(b.cs[at], l.opt, *l.tx);
    const std::size_t i = at - b.cs.size();
    return processor::process_stored(b.pairs.key(i), b.pairs.val(i));
  };
  if (at < b.cs.size()) {
    if (const auto* p = std::get_if<Candidate::RecordPair>(&b.cs[at].v); p && fails(p->key, p->val)) return std::nullopt;
  } else if (fails(b.pairs.key(at - b.cs.size()), b.pairs.val(at - b.cs.size()))) {
    return std::nullopt;
  }
  Result<Record> out = read();
  if (out) out->cond_holds = verdict == Prefilter::Verdict::Holds;
  return out;
}

// What one batch gave.
struct Converted {
  std::uint64_t seq = 0;
  Outcomes outs;
  // Held rows' order operands, one beside each outcome, split from their
  // pairs where the pairs were made: handed on, the outcomes then need no
  // read of memory another processor wrote.
  std::vector<sql::Value> keys;
  // Records the prefilter dropped unread.
  std::size_t dropped = 0;
  // In scan order the batch comes back with its outcomes: the statement's
  // thread runs its records from `rerun` on itself when one of them met
  // code with effects (or the run had gone back to that thread already),
  // and all of every later batch. A read error ends the outcomes.
  Batch source;
  std::optional<std::size_t> rerun;
  std::optional<Error> error;
  // The rows its outcomes hold came in the statement's order.
  bool in_order = false;
};

// A batch read and run through the statement's flow record by record, on
// this same thread: handed to another, each record's memory would be freed
// away from the thread that allocated it. False when a read failed and the
// run stops (any order; in scan order the error waits for its turn).
bool convert(Run& run, const Local& l, Batch b, Converted& c) {
  c.seq = b.seq;
  std::optional<eval::DeferEffects> defer;
  if (run.ordered) {
    if (run.here.load(std::memory_order_relaxed)) {
      c.rerun = 0;
      c.source = std::move(b);
      return true;
    }
    defer.emplace();
  }
  c.outs.reserve(b.size());
  bool ok = true;
  for (std::size_t at = 0; at < b.size(); ++at) {
    std::optional<Result<Record>> rec = read_at(run, l, b, at);
    if (!rec) {
      ++c.dropped;
      continue;
    }
    if (!*rec) {
      if (run.ordered) {
        c.error = std::move(rec->error());
      } else {
        run.failed(std::move(rec->error()));
        ok = false;
      }
      break;
    }
    if (run.distinct && run.distinct->check(**rec)) continue;
    Outcome o = flow_one(run, l, **rec);
    if (defer && eval::DeferEffects::take_met()) {
      c.rerun = at;
      run.here.store(true, std::memory_order_relaxed);
      break;
    }
    c.outs.push_back(std::move(o));
  }
  if (const HeldRows* held = run.finisher ? run.finisher->held() : nullptr) {
    c.keys.reserve(c.outs.size());
    for (Outcome& o : c.outs) c.keys.push_back(held->split(o));
    c.in_order = held->batch_in_order(c.outs, c.keys);
  }
  if (run.ordered) c.source = std::move(b);
  else run.spent.put(std::move(b));
  return ok;
}

// The conversion stage's handles.
struct ConvEnds {
  ch::Receiver<Batch> rx;
  ch::Sender<Converted> tx;
};

// One batch converted and its outcomes sent on; a result loop that is gone
// drops them. False when the conversion task must end.
bool convert_and_send(Run& run, const Local& l, Batch b, ConvEnds& e) {
  Converted c;
  const bool ok = convert(run, l, std::move(b), c);
  (void)e.tx.send(std::move(c));
  return ok;
}

bool take_candidates(Run& run, const Local& l, ConvEnds& e) {
  auto cs = e.rx.try_recv();
  if (!cs) return false;
  (void)convert_and_send(run, l, std::move(*cs), e);
  return true;
}

template <class T>
void release(std::optional<T>& ends) {
  ends.reset();
}

}  // namespace

Result<void> ChannelCollector::collect(Candidate c) {
  buf_.cs.push_back(std::move(c));
  if (buf_.cs.size() < batch_) return {};
  return flush();
}

Result<void> ChannelCollector::collect_pairs(kvs::PairBuffer& pairs) {
  TRY(flush());
  if (pairs.empty()) return {};
  batch_ = std::min(batch_ * 2, largest_);
  Batch out = fresh(0);
  // The scan reads its next pairs into the emptied buffer of a spent batch.
  std::swap(out.pairs, pairs);
  return send(std::move(out));
}

Result<void> ChannelCollector::flush() {
  if (buf_.cs.empty()) return {};
  batch_ = std::min(batch_ * 2, largest_);
  return send(std::exchange(buf_, fresh(batch_)));
}

Batch ChannelCollector::fresh(std::size_t n) {
  if (fresh_) return fresh_(n);
  Batch b;
  b.cs.reserve(n);
  return b;
}

Result<void> ChannelCollector::send(Batch b) {
  b.seq = next_seq_++;
  if (!help_) {
    if (tx_.send(std::move(b))) return {};
    return fail(closed_channel());
  }
  if (send_helping(tx_, std::move(b), help_, unattended_)) return {};
  return fail(closed_channel());
}

namespace {

// Set while the statement's thread runs records of its own run.
thread_local bool t_in_run = false;

std::shared_ptr<ctx::Workers> workers_of(const ctx::Context& ctx) {
  return ctx.workers() ? ctx.workers() : ctx::Workers::fallback();
}

// A scan in scan order runs this many records on the statement's thread
// before it hands any to the pool: the small reads pay nothing for it.
constexpr std::size_t kInline = 256;

// The stages of one run, from the statement's thread: set up at start(),
// which a run in scan order reaches only once its scan goes past the
// records it runs itself.
class Stages {
 public:
  Stages(Iterator& it, const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm, RecordFlow flow,
         const std::shared_ptr<std::atomic<bool>>& cancel, std::shared_ptr<SharedDistinct> distinct,
         std::shared_ptr<const Prefilter> pre, Order order)
      : it_(it),
        ctx_(ctx),
        opt_(opt),
        stm_(stm),
        flow_(flow),
        cancel_(cancel),
        distinct_(std::move(distinct)),
        pre_(std::move(pre)),
        order_(order) {}
  Stages(const Stages&) = delete;
  Stages& operator=(const Stages&) = delete;

  bool started() const { return r_ != nullptr; }
  const Prefilter* prefilter() const { return pre_.get(); }

  // The run's shared state, its channels, a collection job for each of
  // `entries` (any order) and the conversion tasks, queued after them so
  // that the collections have threads; in scan order also the collector
  // this thread sends its batches through.
  Result<void> start(std::vector<Iterable> entries = {}) {
    workers_ = workers_of(*ctx_);
    const std::size_t n = workers_->threads();
    // A capacity of 0 counts as 1.
    const std::uint64_t setting = cnf::MAX_CONCURRENT_TASKS.get();
    const std::size_t cap = setting == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(setting, 1u << 20));
    // Items travel in batches, so that a stage wakes the next once per batch
    // rather than once per record. The channels have room for `cap` items in
    // batches of the first size; the later, larger ones take a slot each, up
    // to four times `cap` items.
    batch_ = std::min(kBatch, cap);
    slots_ = cap / batch_;
    largest_ = std::clamp(cap * 4, batch_, kLargestBatch);
    held_limit_ = 2 * (slots_ + n);

    r_ = std::make_shared<Run>(ctx_, opt_, stm_, flow_, TRY(ctx_->tx()), distinct_, cancel_, pre_,
                               order_ == Order::Scan);
    if (it_.finishes_where_made()) r_->finisher = &it_;
    pending_ = std::make_shared<Pending>();
    auto [cand_tx, cand_rx] = ch::bounded<Batch>(slots_);
    // In scan order the outcomes wait for this thread, which also scans:
    // room for one from each task, so that none waits to send it.
    auto [out_tx, out_rx] = ch::bounded<Converted>(order_ == Order::Scan ? slots_ + n : slots_);
    cand_tx_.emplace(std::move(cand_tx));
    cand_rx_.emplace(std::move(cand_rx));
    out_tx_.emplace(std::move(out_tx));
    out_rx_.emplace(std::move(out_rx));
    for (Iterable& entry : entries) spawn_collection(std::move(entry));
    if (order_ == Order::Scan) {
      collector_.emplace(
          *cand_tx_, [this] { return help_sender(); }, batch_,
          [run = r_.get()](std::size_t k) { return run->spent.take(k); }, largest_);
    }
    release(cand_tx_);
    for (std::size_t i = 0; i < n; ++i) {
      auto ends = std::make_shared<ConvEnds>(conv_ends());
      spawn([ends](Run& run) {
        run.converting.fetch_add(1, std::memory_order_relaxed);
        const Local l = local(run.ctx, run.opt, run.tx, run.pre.get());
        while (auto c = ends->rx.recv())
          if (!convert_and_send(run, l, std::move(*c), *ends)) break;
      });
    }
    here_.emplace(local(ctx_, opt_, r_->tx, r_->pre.get()));
    return {};
  }

  // In scan order, this thread's collector into the pool.
  ChannelCollector& collector() { return *collector_; }

  // Scan order, before each batch sent: hands on the outcomes that came,
  // and waits while those held back for their turn are many.
  void take_outcomes() {
    while (auto o = out_rx_->try_recv()) deliver(std::move(*o));
    while (held_.size() >= held_limit_) {
      if (pool_idle() && help_here(true)) continue;
      auto w = out_rx_->recv(ch::Wait{ch::Clock::now() + kIdlePoll, nullptr});
      if (w) deliver(std::move(*w));
      else if (w.error() == ch::Fault::Closed) return;
    }
  }

  // The result loop, once nothing more is collected here, and the run's
  // end. While no outcome waits and the conversion tasks are behind (their
  // channel is full), this thread takes batches off their channel and runs
  // them itself; with the tasks keeping up it would only take processors
  // from them. In scan order it runs one only while no conversion task has
  // begun. `collected` is how this thread's own collection ended.
  Result<void> finish(Result<void> collected) {
    if (collector_) {
      if (collected) collected = collector_->flush();
      collector_.reset();
    }
    release(cand_tx_);
    release(out_tx_);
    for (;;) {
      auto o = out_rx_->try_recv();
      if (o) {
        deliver(std::move(*o));
        continue;
      }
      if (o.error() == ch::Fault::Closed) break;
      if (order_ == Order::Any ? help_here() : pool_idle() && help_here(true)) continue;
      auto w = out_rx_->recv(ch::Wait{ch::Clock::now() + kIdlePoll, nullptr});
      if (w) deliver(std::move(*w));
      else if (w.error() == ch::Fault::Closed) break;
    }
    release(cand_rx_);
    wait_jobs();
    std::lock_guard lock(r_->mu);
    if (r_->error) return fail(std::move(*r_->error));
    // A record before the failing read that stopped the statement would
    // have kept the collection from reaching it.
    if (!collected && !cancel_->load()) return collected;
    return {};
  }

 private:
  // Any order: one collection job per target, each helping the conversion
  // stage when its channel is full.
  void spawn_collection(Iterable entry) {
    struct Job {
      Iterable entry;
      std::optional<ch::Sender<Batch>> tx;
      ConvEnds help;
      std::size_t batch;
      std::size_t largest;
    };
    auto job = std::make_shared<Job>(Job{std::move(entry), *cand_tx_, conv_ends(), batch_, largest_});
    spawn([job](Run& run) {
      const Local l = local(run.ctx, run.opt, run.tx, run.pre.get());
      ChannelCollector c(
          std::move(*job->tx), [&] { return take_candidates(run, l, job->help); }, job->batch,
          [&](std::size_t n) { return run.spent.take(n); }, job->largest);
      job->tx.reset();
      auto g = processor::gather(c, l.ctx, l.opt, std::move(job->entry));
      if (g) g = c.flush();
      if (!g) run.failed(std::move(g.error()));
    });
  }

  // The run ends only when every job has let go of it: the context must
  // have no other holder when the statement's caller takes it back.
  struct Pending {
    std::mutex mu;
    std::condition_variable cv;
    std::size_t n = 0;
    void add(std::ptrdiff_t d) {
      std::lock_guard lock(mu);
      n += d;
      if (n == 0) cv.notify_all();
    }
  };

  ConvEnds conv_ends() { return ConvEnds{*cand_rx_, *out_tx_}; }

  void wait_jobs() {
    std::unique_lock lock(pending_->mu);
    pending_->cv.wait(lock, [&] { return pending_->n == 0; });
  }

  // Queues a job; while the pool's queue is full, the outcomes that came
  // in are handed on, so that the jobs already running can finish.
  void spawn(std::function<void(Run&)> body) {
    struct Task {
      std::shared_ptr<Run> run;
      std::function<void(Run&)> body;
    };
    auto task = std::make_shared<Task>(Task{r_, std::move(body)});
    std::function<void()> job = [task, pending = pending_] {
      {
        std::shared_ptr<Run> run = std::move(task->run);
        std::function<void(Run&)> body = std::move(task->body);
        if (run) body(*run);
      }
      pending->add(-1);
    };
    pending_->add(1);
    for (;;) {
      auto s = workers_->submit(job, ch::Wait{ch::Clock::now() + kRoomPoll, nullptr});
      if (s) return;
      if (s.error() != ch::Fault::Timedout) {
        pending_->add(-1);
        r_->failed(err::unreachable("The worker threads of parallel iteration could not be started"));
        return;
      }
      while (auto o = out_rx_->try_recv()) deliver(std::move(*o));
    }
  }

  // What this thread does while its collector waits for room: hand on the
  // outcomes that arrived, else run a batch itself, but only while no
  // conversion task has begun (the pool is busy elsewhere): its own turn
  // would make the outcomes wait behind it, and its processor is the
  // pool's.
  bool help_sender() {
    bool any = false;
    while (auto o = out_rx_->try_recv()) {
      deliver(std::move(*o));
      any = true;
    }
    return any || (pool_idle() && help_here(true));
  }

  bool pool_idle() const { return r_->converting.load(std::memory_order_relaxed) == 0; }

  // One batch of a full channel (or, `any`, of one not empty) run here. In
  // scan order effects are deferred as on the pool: the batch may not be
  // the next in turn.
  bool help_here(bool any = false) {
    if (!any && cand_rx_->size() < slots_) return false;
    auto cs = cand_rx_->try_recv();
    if (!cs) return false;
    Converted c;
    t_in_run = true;
    (void)convert(*r_, *here_, std::move(*cs), c);
    t_in_run = false;
    deliver(std::move(c));
    return true;
  }

  static sql::Value* key_at(Converted& c, std::size_t i) { return i < c.keys.size() ? &c.keys[i] : nullptr; }
  // The rows held so far, where rows are held: a batch told in order is
  // the run from there.
  std::size_t held_before() const { return it_.held() ? it_.held()->size() : 0; }

  // Outcomes to the iterator: as they come, or in scan order.
  void deliver(Converted c) {
    if (order_ == Order::Any) {
      const std::size_t from = held_before();
      for (std::size_t i = 0; i < c.outs.size(); ++i) it_.result(ctx_, opt_, stm_, std::move(c.outs[i]), key_at(c, i));
      if (c.in_order) it_.held()->told_in_order(from);
      return;
    }
    const std::uint64_t seq = c.seq;
    held_.emplace(seq, std::move(c));
    while (!held_.empty() && held_.begin()->first == next_) {
      auto node = held_.extract(held_.begin());
      apply(node.mapped());
      ++next_;
    }
  }

  // After an error or the early stop, what follows is dropped.
  bool stopped() {
    if (!stopped_ && ctx_->done() != ctx::Done::None) stopped_ = true;
    return stopped_;
  }

  // One batch's outcomes, in its turn. Once a record has met code with
  // effects, it and every record after it run here, whatever the pool made
  // of them: the effect may change what a later record reads.
  void apply(Converted& c) {
    if (!stopped() && all_here_) {
      run_here(c.source, 0);
    } else if (!stopped()) {
      for (std::size_t i = 0; i < c.dropped; ++i) it_.dropped();
      const std::size_t from = held_before();
      for (std::size_t i = 0; i < c.outs.size(); ++i) {
        if (stopped()) break;
        it_.result(ctx_, opt_, stm_, std::move(c.outs[i]), key_at(c, i));
      }
      if (c.in_order) it_.held()->told_in_order(from);
      if (!stopped() && c.error) {
        r_->failed(std::move(*c.error));
        stopped_ = true;
      } else if (!stopped() && c.rerun) {
        all_here_ = true;
        run_here(c.source, *c.rerun);
      }
    }
    c.outs.clear();
    r_->spent.put(std::move(c.source));
  }

  // The batch's records from `from` on, run here with their effects.
  void run_here(Batch& b, std::size_t from) {
    t_in_run = true;
    for (std::size_t at = from; at < b.size() && !stopped(); ++at) {
      std::optional<Result<Record>> rec = read_at(*r_, *here_, b, at);
      if (!rec) {
        it_.dropped();
        continue;
      }
      if (!*rec) {
        r_->failed(std::move(rec->error()));
        stopped_ = true;
        break;
      }
      it_.result(ctx_, opt_, stm_, flow_one(*r_, *here_, **rec));
    }
    t_in_run = false;
  }

  Iterator& it_;
  const ctx::ContextPtr& ctx_;
  const ctx::Options& opt_;
  const StatementRef& stm_;
  RecordFlow flow_;
  const std::shared_ptr<std::atomic<bool>>& cancel_;
  std::shared_ptr<SharedDistinct> distinct_;
  std::shared_ptr<const Prefilter> pre_;
  const Order order_;

  std::shared_ptr<ctx::Workers> workers_;
  std::size_t batch_ = 0, slots_ = 0, largest_ = 0, held_limit_ = 0;
  std::shared_ptr<Run> r_;
  std::shared_ptr<Pending> pending_;
  std::optional<ch::Sender<Batch>> cand_tx_;
  std::optional<ch::Receiver<Batch>> cand_rx_;
  std::optional<ch::Sender<Converted>> out_tx_;
  std::optional<ch::Receiver<Converted>> out_rx_;
  std::optional<Local> here_;
  std::optional<ChannelCollector> collector_;
  // Scan order: outcomes that came before their turn, and the next turn.
  std::map<std::uint64_t, Converted> held_;
  std::uint64_t next_ = 0;
  bool stopped_ = false;
  bool all_here_ = false;
};

// Scan order's collector: the first records run here as a sequential
// iteration runs them; past them, once the statement proves free of
// effects, the stages start and the rest go to the pool.
class Head final : public CandidateCollector {
 public:
  Head(Stages& st, const ctx::ContextPtr& ctx, const ctx::Options& opt, std::shared_ptr<kvs::Transaction> tx,
       const StatementRef& stm, Iterator& it)
      : st_(st), stm_(stm), here_(ctx, opt, std::move(tx), stm, it, st.prefilter()) {}

  Result<void> collect(Candidate c) override {
    if (!st_.started()) return here_.collect(std::move(c));
    st_.take_outcomes();
    return st_.collector().collect(std::move(c));
  }
  std::uint32_t pair_batch() const override {
    if (st_.started()) return st_.collector().pair_batch();
    const std::uint32_t n = here_.pair_batch();
    return left_ > 0 && left_ < n ? static_cast<std::uint32_t>(left_) : n;
  }
  Result<void> collect_pairs(kvs::PairBuffer& pairs) override {
    if (!st_.started()) {
      if (left_ > 0 || !handing_over()) {
        left_ -= std::min(left_, pairs.size());
        return here_.collect_pairs(pairs);
      }
      TRY(st_.start());
    }
    st_.take_outcomes();
    return st_.collector().collect_pairs(pairs);
  }

 private:
  // Asked once: whether the statement is free of effects.
  bool handing_over() {
    if (!asked_) {
      asked_ = true;
      const auto* s = stm_.get_if<sql::SelectStatement>();
      free_ = s != nullptr && eval::effect_free(*s);
    }
    return free_;
  }

  Stages& st_;
  const StatementRef& stm_;
  IteratorCollector here_;
  std::size_t left_ = kInline;
  bool asked_ = false;
  bool free_ = false;
};

}  // namespace

bool must_run_sequentially(const ctx::Context& ctx) {
  return ctx::Workers::on_worker() || doc::in_save_point_span() || t_in_run || workers_of(ctx)->threads() < 2;
}

void for_each_index(const ctx::Context& ctx, std::size_t n, std::size_t step, const std::function<void(std::size_t)>& f) {
  step = std::max<std::size_t>(step, 1);
  const std::size_t steps = (n + step - 1) / step;
  if (steps < 2 || must_run_sequentially(ctx)) {
    for (std::size_t i = 0; i < n; ++i) f(i);
    return;
  }
  // Each thread takes the next step until none is left; this thread waits
  // only for the steps others took, so a busy pool costs no more than
  // doing it all here. A helper that starts late finds nothing to take and
  // touches nothing but this state.
  struct State {
    std::atomic<std::size_t> next{0};
    std::mutex mu;
    std::condition_variable cv;
    std::size_t ended = 0;
  };
  auto state = std::make_shared<State>();
  auto work = [state, n, step, steps, &f] {
    for (std::size_t k; (k = state->next.fetch_add(1)) < steps;) {
      for (std::size_t i = k * step, end = std::min(n, i + step); i < end; ++i) f(i);
      const std::lock_guard lock(state->mu);
      if (++state->ended == steps) state->cv.notify_all();
    }
  };
  const std::shared_ptr<ctx::Workers> workers = workers_of(ctx);
  const std::size_t helpers = std::min(workers->threads(), steps) - 1;
  for (std::size_t h = 0; h < helpers; ++h)
    if (!workers->submit(work, ch::Wait{ch::Clock::now(), nullptr})) break;
  work();
  std::unique_lock lock(state->mu);
  state->cv.wait(lock, [&] { return state->ended == steps; });
}

struct Jobs::State {
  std::mutex mu;
  std::condition_variable cv;
  std::size_t pending = 0;
};

Jobs::Jobs(const ctx::Context& ctx) : workers_(workers_of(ctx)), state_(std::make_shared<State>()) {}

Jobs::~Jobs() { wait(); }

std::size_t Jobs::threads() const { return workers_->threads(); }

void Jobs::run(std::function<void()> job) {
  {
    std::lock_guard lock(state_->mu);
    ++state_->pending;
  }
  auto body = std::make_shared<std::function<void()>>(std::move(job));
  auto queued = workers_->submit(
      [body, state = state_] {
        (*body)();
        std::lock_guard lock(state->mu);
        if (--state->pending == 0) state->cv.notify_all();
      },
      ch::Wait{ch::Clock::now(), nullptr});
  if (queued) return;
  (*body)();
  std::lock_guard lock(state_->mu);
  if (--state_->pending == 0) state_->cv.notify_all();
}

void Jobs::wait() {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->pending == 0; });
}

JobEnv job_env(const ctx::ContextPtr& ctx, const ctx::Options& opt, const std::shared_ptr<kvs::Transaction>& tx) {
  Local l = local(ctx, opt, tx, nullptr);
  return JobEnv{std::move(l.ctx), std::move(l.opt)};
}

Result<bool> may_run_in_scan_order(const ctx::Context& ctx, const ctx::Options& opt, const StatementRef& stm,
                                   const std::vector<Iterable>& entries, RecordFlow flow) {
  const auto* s = stm.get_if<sql::SelectStatement>();
  if (s == nullptr || s->parallel || flow != &doc::process || entries.empty()) return false;
  for (const Iterable& e : entries) {
    const auto* t = std::get_if<Iterable::Table>(&e.v);
    const auto* r = std::get_if<Iterable::Range>(&e.v);
    if (!(t && !t->keys_only) && !(r && !r->keys_only)) return false;
  }
  if (!opt.fast_paths.on(ctx::FastPath::ScanOrder) || must_run_sequentially(ctx)) return false;
  return !TRY(opt.must_check_permissions(sql::Action::View));
}

Result<void> run(Iterator& it, const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                 std::vector<Iterable> entries, RecordFlow flow, const std::shared_ptr<std::atomic<bool>>& cancel,
                 std::shared_ptr<SharedDistinct> distinct, std::shared_ptr<const Prefilter> pre, Order order) {
  Stages st(it, ctx, opt, stm, flow, cancel, std::move(distinct), std::move(pre), order);
  if (order == Order::Any) {
    TRY(st.start(std::move(entries)));
    return st.finish({});
  }
  Head head(st, ctx, opt, TRY(ctx->tx()), stm, it);
  Result<void> g;
  for (Iterable& entry : entries) {
    g = processor::gather(head, ctx, opt, std::move(entry));
    if (!g) break;
  }
  if (!st.started()) return g;
  return st.finish(std::move(g));
}

}  // namespace engine::dbs::iter::parallel
