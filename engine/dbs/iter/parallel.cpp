#include "engine/dbs/iter/parallel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/cnf/settings.h"
#include "engine/ctx/workers.h"
#include "engine/dbs/iter/distinct.h"
#include "engine/doc/process.h"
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
      std::shared_ptr<SharedDistinct> d, std::shared_ptr<std::atomic<bool>> k, std::shared_ptr<const Prefilter> p)
      : ctx(std::move(c)),
        opt(o),
        stm(s),
        flow(f),
        tx(std::move(t)),
        distinct(std::move(d)),
        cancel(std::move(k)),
        pre(std::move(p)) {}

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
  return sql::deep([&] { return run.flow(l.ctx, l.opt, run.stm, std::move(rec)); });
}

// Records through the statement's flow, their outcomes to the result loop.
// A result loop that is gone drops them.
void documents(Run& run, const Local& l, Records& recs, const ch::Sender<Outcomes>& out) {
  Outcomes outs;
  outs.reserve(recs.size());
  for (Record& rec : recs) outs.push_back(flow_one(run, l, rec));
  recs.clear();
  (void)out.send(std::move(outs));
}

// A batch read into `recs` (a task's own buffer, kept from batch to batch),
// but for the records whose id the run has let through before; false when a
// read failed, which stops the run.
bool read_batch(Run& run, const Local& l, Batch b, Records& recs) {
  recs.clear();
  auto judge = [&](std::span<const std::uint8_t> key, std::span<const std::uint8_t> val) {
    return run.pre->judge(l.ctx, l.opt, key, val, *l.scratch);
  };
  auto keep = [&](Result<Record> rec, Prefilter::Verdict verdict) {
    if (!rec) {
      run.failed(std::move(rec.error()));
      return false;
    }
    rec->cond_holds = verdict == Prefilter::Verdict::Holds;
    if (!run.distinct || !run.distinct->check(*rec)) recs.push_back(std::move(*rec));
    return true;
  };
  for (Candidate& c : b.cs) {
    auto verdict = Prefilter::Verdict::Unknown;
    if (const auto* p = std::get_if<Candidate::RecordPair>(&c.v); p && run.pre) {
      verdict = judge(p->key, p->val);
      if (verdict == Prefilter::Verdict::Fails) continue;
    }
    if (!keep(processor::process(c, l.opt, *l.tx), verdict)) return false;
  }
  for (std::size_t i = 0; i < b.pairs.size(); ++i) {
    const auto key = b.pairs.key(i);
    const auto val = b.pairs.val(i);
    auto verdict = Prefilter::Verdict::Unknown;
    if (run.pre) {
      verdict = judge(key, val);
      if (verdict == Prefilter::Verdict::Fails) continue;
    }
    if (!keep(processor::process_stored(key, val), verdict)) return false;
  }
  run.spent.put(std::move(b));
  return true;
}

// The conversion stage's handles.
struct ConvEnds {
  ch::Receiver<Batch> rx;
  ch::Sender<Outcomes> tx;
  Records recs;
};

// A batch of candidates read, and its records run through the document
// step on this same thread: handed to another, each record's memory would
// be freed away from the thread that allocated it. False when the
// conversion task must end.
bool convert(Run& run, const Local& l, Batch b, ConvEnds& e) {
  if (!read_batch(run, l, std::move(b), e.recs)) return false;
  if (!e.recs.empty()) documents(run, l, e.recs, e.tx);
  return true;
}

bool take_candidates(Run& run, const Local& l, ConvEnds& e) {
  auto cs = e.rx.try_recv();
  if (!cs) return false;
  (void)convert(run, l, std::move(*cs), e);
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

}  // namespace

bool must_run_sequentially(const ctx::Context& ctx) {
  return ctx::Workers::on_worker() || doc::in_save_point_span() || t_in_run || workers_of(ctx)->threads() < 2;
}

Result<void> run(Iterator& it, const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                 std::vector<Iterable> entries, RecordFlow flow, const std::shared_ptr<std::atomic<bool>>& cancel,
                 std::shared_ptr<SharedDistinct> distinct, std::shared_ptr<const Prefilter> pre) {
  std::shared_ptr<ctx::Workers> workers = workers_of(*ctx);
  const std::size_t n = workers->threads();
  // A capacity of 0 counts as 1.
  const std::uint64_t setting = cnf::MAX_CONCURRENT_TASKS.get();
  const std::size_t cap = setting == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(setting, 1u << 20));
  // Items travel in batches, so that a stage wakes the next once per batch
  // rather than once per record. The channels have room for `cap` items in
  // batches of the first size; the later, larger ones take a slot each, up
  // to four times `cap` items.
  const std::size_t batch = std::min(kBatch, cap);
  const std::size_t slots = cap / batch;
  const std::size_t largest = std::clamp(cap * 4, batch, kLargestBatch);

  auto r = std::make_shared<Run>(ctx, opt, stm, flow, TRY(ctx->tx()), std::move(distinct), cancel, std::move(pre));
  auto [cand_tx, cand_rx] = ch::bounded<Batch>(slots);
  auto [out_tx, out_rx] = ch::bounded<Outcomes>(slots);
  std::optional<ch::Sender<Batch>> own_cand_tx(std::move(cand_tx));
  std::optional<ch::Receiver<Batch>> own_cand_rx(std::move(cand_rx));
  std::optional<ch::Sender<Outcomes>> own_out_tx(std::move(out_tx));

  auto deliver = [&](Outcomes os) {
    for (Outcome& o : os) it.result(ctx, opt, stm, std::move(o));
  };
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
  auto pending = std::make_shared<Pending>();
  // Queues a job; while the pool's queue is full, the outcomes that came
  // in are handed on, so that the jobs already running can finish.
  auto spawn = [&](std::function<void(Run&)> body) {
    struct Task {
      std::shared_ptr<Run> run;
      std::function<void(Run&)> body;
    };
    auto task = std::make_shared<Task>(Task{r, std::move(body)});
    std::function<void()> job = [task, pending] {
      {
        std::shared_ptr<Run> run = std::move(task->run);
        std::function<void(Run&)> body = std::move(task->body);
        if (run) body(*run);
      }
      pending->add(-1);
    };
    pending->add(1);
    for (;;) {
      auto s = workers->submit(job, ch::Wait{ch::Clock::now() + kRoomPoll, nullptr});
      if (s) return;
      if (s.error() != ch::Fault::Timedout) {
        pending->add(-1);
        r->failed(err::unreachable("The worker threads of parallel iteration could not be started"));
        return;
      }
      while (auto o = out_rx.try_recv()) deliver(std::move(*o));
    }
  };
  auto conv_ends = [&] { return ConvEnds{*own_cand_rx, *own_out_tx, {}}; };

  for (Iterable& entry : entries) {
    struct Job {
      Iterable entry;
      std::optional<ch::Sender<Batch>> tx;
      ConvEnds help;
      std::size_t batch;
      std::size_t largest;
    };
    auto job = std::make_shared<Job>(Job{std::move(entry), *own_cand_tx, conv_ends(), batch, largest});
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
  release(own_cand_tx);
  for (std::size_t i = 0; i < n; ++i) {
    auto ends = std::make_shared<ConvEnds>(conv_ends());
    spawn([ends](Run& run) {
      const Local l = local(run.ctx, run.opt, run.tx, run.pre.get());
      while (auto c = ends->rx.recv())
        if (!convert(run, l, std::move(*c), *ends)) break;
    });
  }
  release(own_out_tx);

  // The result loop. While no outcome waits and the conversion tasks are
  // behind (their channel is full), this thread takes batches off their
  // channel and runs them itself, handing their outcomes straight on; with
  // the tasks keeping up it would only take processors from them.
  const Local here = local(ctx, opt, r->tx, r->pre.get());
  Records recs;
  auto help_here = [&]() -> bool {
    if (own_cand_rx->size() < slots) return false;
    auto cs = own_cand_rx->try_recv();
    if (!cs) return false;
    if (!read_batch(*r, here, std::move(*cs), recs)) return true;
    t_in_run = true;
    for (Record& rec : recs) it.result(ctx, opt, stm, flow_one(*r, here, rec));
    recs.clear();
    t_in_run = false;
    return true;
  };
  for (;;) {
    auto o = out_rx.try_recv();
    if (o) {
      deliver(std::move(*o));
      continue;
    }
    if (o.error() == ch::Fault::Closed) break;
    if (help_here()) continue;
    auto w = out_rx.recv(ch::Wait{ch::Clock::now() + kIdlePoll, nullptr});
    if (w) deliver(std::move(*w));
    else if (w.error() == ch::Fault::Closed) break;
  }
  release(own_cand_rx);
  {
    std::unique_lock lock(pending->mu);
    pending->cv.wait(lock, [&] { return pending->n == 0; });
  }

  std::lock_guard lock(r->mu);
  if (r->error) return fail(std::move(*r->error));
  return {};
}

}  // namespace engine::dbs::iter::parallel
