#include "engine/dbs/iter/parallel.h"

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

// How long a sender with nothing to take over waits for room before it
// looks again, and how long the statement's thread waits for room in the
// pool's queue before it hands on the outcomes that arrived meanwhile.
constexpr auto kRoomPoll = std::chrono::milliseconds(1);

Error closed_channel() { return err::Channel(Error::from_closed_channel()); }

// What every job of one run shares.
struct Run {
  Run(ctx::ContextPtr c, const ctx::Options& o, const StatementRef& s, RecordFlow f, std::shared_ptr<kvs::Transaction> t,
      std::shared_ptr<SharedDistinct> d, std::shared_ptr<std::atomic<bool>> k)
      : ctx(std::move(c)), opt(o), stm(s), flow(f), tx(std::move(t)), distinct(std::move(d)), cancel(std::move(k)) {}

  ctx::ContextPtr ctx;
  ctx::Options opt;
  StatementRef stm;
  RecordFlow flow;
  std::shared_ptr<kvs::Transaction> tx;
  std::shared_ptr<SharedDistinct> distinct;
  std::shared_ptr<std::atomic<bool>> cancel;

  std::mutex mu;
  std::optional<Error> error;
  // A RELATE ... UNIQUE looks for the edge before writing it: two records
  // of the same edge running at once would both find none.
  const bool serial_flows = stm.get_if<sql::RelateStatement>() && stm.get_if<sql::RelateStatement>()->uniq;
  std::mutex flows;

  // Keeps the first error and stops the run; the stages then drain.
  void failed(Error e) {
    {
      std::lock_guard lock(mu);
      if (!error) error = std::move(e);
    }
    cancel->store(true);
  }
};

// Sends `v`; while the channel is full, `help` runs one item of the next
// stage here. Closed once every receiver is gone.
template <class T, class Help>
std::expected<void, ch::Fault> send_helping(const ch::Sender<T>& tx, T v, Help&& help) {
  for (;;) {
    auto r = tx.try_send(std::move(v));
    if (r) return {};
    if (r.error().fault == ch::Fault::Closed) return std::unexpected(ch::Fault::Closed);
    v = std::move(r.error().value);
    if (help()) continue;
    // The queued items are being taken by others; wait a moment for room.
    auto w = tx.send(std::move(v), ch::Wait{ch::Clock::now() + kRoomPoll, nullptr});
    if (w) return {};
    if (w.error().fault == ch::Fault::Closed) return std::unexpected(ch::Fault::Closed);
    v = std::move(w.error().value);
  }
}

// The document stage's handles.
struct DocEnds {
  ch::Receiver<Record> rx;
  ch::Sender<Outcome> tx;
};

// One record through the statement's flow, its outcome to the result loop.
// A result loop that is gone drops it.
void document(Run& run, Record rec, const ch::Sender<Outcome>& out) {
  std::unique_lock<std::mutex> serial;
  if (run.serial_flows) serial = std::unique_lock(run.flows);
  Outcome o = sql::deep([&] { return run.flow(run.ctx, run.opt, run.stm, std::move(rec)); });
  if (serial) serial.unlock();
  (void)out.send(std::move(o));
}

bool take_document(Run& run, const DocEnds& d) {
  auto rec = d.rx.try_recv();
  if (!rec) return false;
  document(run, std::move(*rec), d.tx);
  return true;
}

// The conversion stage's handles, with those of the stage after it.
struct ConvEnds {
  ch::Receiver<Candidate> rx;
  ch::Sender<Record> tx;
  DocEnds next;
};

// One candidate read into its record and passed on, unless the run has let
// its id through before. False when the conversion task must end.
bool convert(Run& run, Candidate c, const ConvEnds& e) {
  auto rec = processor::process(std::move(c), run.opt, *run.tx);
  if (!rec) {
    run.failed(std::move(rec.error()));
    return false;
  }
  if (run.distinct && run.distinct->check(*rec)) return true;
  if (!send_helping(e.tx, std::move(*rec), [&] { return take_document(run, e.next); })) {
    run.failed(closed_channel());
    return false;
  }
  return true;
}

bool take_candidate(Run& run, const ConvEnds& e) {
  auto c = e.rx.try_recv();
  if (!c) return false;
  (void)convert(run, std::move(*c), e);
  return true;
}

template <class T>
void release(std::optional<T>& ends) {
  ends.reset();
}

}  // namespace

Result<void> ChannelCollector::collect(Candidate c) {
  if (!help_) {
    if (tx_.send(std::move(c))) return {};
    return fail(closed_channel());
  }
  if (send_helping(tx_, std::move(c), help_)) return {};
  return fail(closed_channel());
}

bool must_run_sequentially() { return ctx::Workers::on_worker() || doc::in_save_point_span(); }

Result<void> run(Iterator& it, const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                 std::vector<Iterable> entries, RecordFlow flow, const std::shared_ptr<std::atomic<bool>>& cancel,
                 std::shared_ptr<SharedDistinct> distinct) {
  std::shared_ptr<ctx::Workers> workers = ctx->workers() ? ctx->workers() : ctx::Workers::fallback();
  const std::size_t n = workers->threads();
  // A capacity of 0 counts as 1.
  const std::uint64_t setting = cnf::MAX_CONCURRENT_TASKS.get();
  const std::size_t cap = setting == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(setting, 1u << 20));

  auto r = std::make_shared<Run>(ctx, opt, stm, flow, TRY(ctx->tx()), std::move(distinct), cancel);
  auto [cand_tx, cand_rx] = ch::bounded<Candidate>(cap);
  auto [rec_tx, rec_rx] = ch::bounded<Record>(cap);
  auto [out_tx, out_rx] = ch::bounded<Outcome>(cap);
  std::optional<ch::Sender<Candidate>> own_cand_tx(std::move(cand_tx));
  std::optional<ch::Receiver<Candidate>> own_cand_rx(std::move(cand_rx));
  std::optional<ch::Sender<Record>> own_rec_tx(std::move(rec_tx));
  std::optional<ch::Receiver<Record>> own_rec_rx(std::move(rec_rx));
  std::optional<ch::Sender<Outcome>> own_out_tx(std::move(out_tx));

  auto deliver = [&](Outcome o) { it.result(ctx, opt, stm, std::move(o)); };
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
  auto conv_ends = [&] {
    return ConvEnds{*own_cand_rx, *own_rec_tx, DocEnds{*own_rec_rx, *own_out_tx}};
  };

  for (Iterable& entry : entries) {
    struct Job {
      Iterable entry;
      std::optional<ch::Sender<Candidate>> tx;
      ConvEnds help;
    };
    auto job = std::make_shared<Job>(Job{std::move(entry), *own_cand_tx, conv_ends()});
    spawn([job](Run& run) {
      ChannelCollector c(std::move(*job->tx), [&] { return take_candidate(run, job->help); });
      job->tx.reset();
      if (auto g = processor::gather(c, run.ctx, run.opt, std::move(job->entry)); !g) run.failed(std::move(g.error()));
    });
  }
  release(own_cand_tx);
  for (std::size_t i = 0; i < n; ++i) {
    auto ends = std::make_shared<ConvEnds>(conv_ends());
    spawn([ends](Run& run) {
      while (auto c = ends->rx.recv())
        if (!convert(run, std::move(*c), *ends)) break;
    });
  }
  release(own_cand_rx);
  release(own_rec_tx);
  for (std::size_t i = 0; i < n; ++i) {
    auto ends = std::make_shared<DocEnds>(DocEnds{*own_rec_rx, *own_out_tx});
    spawn([ends](Run& run) {
      while (auto rec = ends->rx.recv()) document(run, std::move(*rec), ends->tx);
    });
  }
  release(own_rec_rx);
  release(own_out_tx);

  while (auto o = out_rx.recv()) deliver(std::move(*o));
  {
    std::unique_lock lock(pending->mu);
    pending->cv.wait(lock, [&] { return pending->n == 0; });
  }

  std::lock_guard lock(r->mu);
  if (r->error) return fail(std::move(*r->error));
  return {};
}

}  // namespace engine::dbs::iter::parallel
