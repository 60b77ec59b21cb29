#include "engine/idx/builder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <utility>

#include "base/retry.h"
#include "base/thread.h"
#include "engine/cnf/settings.h"
#include "engine/eval/compute.h"
#include "engine/idx/index.h"
#include "engine/idx/vector/vector.h"
#include "engine/key/catalogue.h"
#include "engine/key/index.h"
#include "engine/key/thing.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/index_state.h"
#include "engine/rev/stored.h"
#include "engine/sql/escape.h"
#include "engine/sql/statement/define.h"

namespace engine::idx {

using Phase = ctx::BuildingStatus::Phase;
using kvs::LockType;
using kvs::TransactionType;

struct IndexBuilder::Building {
  explicit Building(ctx::Options opt) : options(std::move(opt)) {}
  ctx::Options options;
  std::string ns, db;
  sql::DefineIndexStatement definition;
  ctx::ContextPtr context;
  const kvs::TransactionStarter* factory = nullptr;
  std::shared_ptr<std::atomic<bool>> hold;
  std::shared_ptr<CommitHook> hook;

  mutable std::mutex status_mu;
  Phase phase = Phase::Started;
  std::uint64_t count = 0;
  std::optional<Error> error;

  // Taken before status_mu, never while holding it, and held for moments:
  // to number a change, and for the close. Timed: a writer waits for it no
  // longer than its statement may run.
  std::timed_mutex queue_mu;
  // Written under queue_mu, by the build (to_index) and the writers (next);
  // read without it for the writers' shares.
  std::atomic<std::uint32_t> to_index{0};
  std::atomic<std::uint32_t> next{0};
  // Who keeps the index: written under queue_mu, read without it.
  enum class Keeper : std::uint8_t {
    Build,    // the build: writers queue their changes
    Writers,  // they index their changes themselves: complete, or exact with a value records share
    Nobody,   // failed: left aside until it is built again
  };
  std::atomic<Keeper> keeper{Keeper::Build};

  // The writers' shares: while the build applies the queue, each record's
  // change it applies earns the writers half a change to queue, and a
  // writer that finds none earned waits for the build's next transaction.
  // So the queue shortens however fast they write: they are slowed to half
  // the build's pace, never stopped. Each wait ends at kLongestShare, at the
  // writer's deadline, and when the build stops applying (it waits for an
  // open writer, closes, pauses or ends): no writer waits for the queue as
  // a whole. What is earned and not taken is kept up to a short queue's
  // worth; what the waits that ended took beyond it, as far down.
  static constexpr double kShare = 2;
  static constexpr std::chrono::milliseconds kLongestShare{500};
  std::mutex share_mu;
  std::condition_variable share_cv;
  bool applying = false;
  double earned = 0;
  // Below this many queued changes no writer waits.
  std::uint32_t free_backlog = 100;

  // The build's thread only: the values of a unique index it found held by
  // more than one record, judged at the close.
  SharedValues shared;
  std::optional<Error> verdict;

  // The queue numbers whose writers have not ended yet, and their
  // transactions; and the transactions waiting for the queue lock, which
  // cannot end while the close holds it.
  std::mutex open_mu;
  std::condition_variable open_cv;
  std::map<std::uint32_t, const kvs::Transaction*> open;
  std::map<const kvs::Transaction*, int> stuck;
  // Open numbers whose writers went on neither ending nor waiting while
  // the close waited for them: transactions held open between statements,
  // which the build waits for without the lock, however long.
  std::set<std::uint32_t> idle;

  // The writers begun before the definition committed are those numbered
  // below this.
  std::uint64_t writers_mark = 0;

  // Paused while a transaction that stops the build has not ended: the
  // build waits at its next step, between commits, holding nothing.
  std::mutex pause_mu;
  std::condition_variable pause_cv;
  int pauses = 0;
  bool parked = false;
  bool running = false;

  std::atomic<bool> finished{false};
  std::mutex task_mu;
  std::optional<base::thread::Thread> task;

  bool cancelled() const { return context->cancellation()->load(std::memory_order_relaxed); }

  void set_status(Phase p, std::uint64_t n) {
    std::lock_guard l(status_mu);
    if (phase == Phase::Error) return;
    phase = p;
    count = n;
  }
  void set_error(Error e) {
    std::lock_guard l(status_mu);
    if (phase == Phase::Error) return;
    phase = Phase::Error;
    error = std::move(e);
  }
  ctx::BuildingStatus snapshot() const {
    std::lock_guard l(status_mu);
    ctx::BuildingStatus s;
    s.phase = phase;
    s.count = count;
    if (error) s.error = error->message();
    return s;
  }

  void writer_ended(std::uint32_t n) {
    {
      std::lock_guard l(open_mu);
      open.erase(n);
      idle.erase(n);
    }
    open_cv.notify_all();
  }
  void writer_opened(std::uint32_t n, const kvs::Transaction* tx) {
    std::lock_guard l(open_mu);
    open.emplace(n, tx);
  }
  // A writer's wait for the queue lock, while it lasts.
  struct Stuck {
    Building* b;
    const kvs::Transaction* tx;
    Stuck(Building* b, const kvs::Transaction* tx) : b(b), tx(tx) {
      std::lock_guard l(b->open_mu);
      ++b->stuck[tx];
    }
    ~Stuck() {
      {
        std::lock_guard l(b->open_mu);
        if (--b->stuck[tx] == 0) b->stuck.erase(tx);
      }
      b->open_cv.notify_all();
    }
    Stuck(const Stuck&) = delete;
    Stuck& operator=(const Stuck&) = delete;
  };
  // The end of the next range: no number at or past the first open one.
  std::uint32_t range_end(std::uint32_t want) {
    std::lock_guard l(open_mu);
    if (!open.empty()) want = std::min(want, open.begin()->first);
    return want;
  }
  void wait_for_writer(std::uint32_t n) {
    std::unique_lock l(open_mu);
    open_cv.wait_for(l, std::chrono::milliseconds(100),
                     [&] { return cancelled() || open.empty() || open.begin()->first > n; });
  }
  // Waits up to `bound` until every writer that queued a change has ended,
  // or waits for the queue lock the caller holds.
  void wait_for_writers(std::chrono::milliseconds bound) {
    std::unique_lock l(open_mu);
    open_cv.wait_for(l, bound, [&] {
      return cancelled() ||
             std::all_of(open.begin(), open.end(), [&](const auto& o) { return stuck.contains(o.second); });
    });
  }
  // Marks idle the open numbers whose writers do not wait for the queue
  // lock; whether there were any.
  bool mark_idle() {
    std::lock_guard l(open_mu);
    for (const auto& [n, tx] : open)
      if (!stuck.contains(tx)) idle.insert(n);
    return !idle.empty();
  }
  bool is_idle(std::uint32_t n) {
    std::lock_guard l(open_mu);
    return idle.contains(n);
  }
  std::vector<std::uint32_t> open_numbers() {
    std::lock_guard l(open_mu);
    std::vector<std::uint32_t> out;
    out.reserve(open.size());
    for (const auto& o : open) out.push_back(o.first);
    return out;
  }

  std::uint32_t backlog() const {
    return next.load(std::memory_order_relaxed) - to_index.load(std::memory_order_relaxed);
  }
  void set_applying(bool on) {
    {
      std::lock_guard l(share_mu);
      if (applying == on) return;
      applying = on;
    }
    share_cv.notify_all();
  }
  // `changes` records' changes applied.
  void note_applied(double changes) {
    if (changes <= 0) return;
    {
      std::lock_guard l(share_mu);
      earned = std::min(earned + changes / kShare, double(free_backlog));
    }
    share_cv.notify_all();
  }
  // A writer's wait for its share, before it takes a number.
  Result<void> wait_for_share(const ctx::Context& ctx) {
    if (backlog() <= free_backlog) return {};
    std::unique_lock l(share_mu);
    const auto until = std::chrono::steady_clock::now() + kLongestShare;
    while (applying && earned < 1 && backlog() > free_backlog) {
      if (const ctx::Done d = ctx.done(); d != ctx::Done::None) return fail(ctx::stop_error(d));
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) break;
      share_cv.wait_for(l, std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(10)));
    }
    if (applying) earned = std::max(earned - 1, -double(free_backlog));
    return {};
  }

  // Between two steps of the build: waits while paused; a stop ends it.
  Result<void> checkpoint() {
    std::unique_lock l(pause_mu);
    if (pauses > 0 && !cancelled()) {
      set_applying(false);
      parked = true;
      pause_cv.notify_all();
      pause_cv.wait(l, [&] { return pauses == 0 || cancelled(); });
      parked = false;
    }
    if (cancelled()) return fail(err::QueryCancelled());
    return {};
  }
  // Pauses the build and waits until it waits, or has ended.
  void pause() {
    set_applying(false);
    std::unique_lock l(pause_mu);
    ++pauses;
    pause_cv.wait(l, [&] { return parked || !running; });
  }
  void resume() {
    {
      std::lock_guard l(pause_mu);
      if (pauses > 0) --pauses;
    }
    pause_cv.notify_all();
  }

  void stop_and_wait() {
    context->cancellation()->store(true);
    {
      std::lock_guard l(pause_mu);
    }
    pause_cv.notify_all();
    open_cv.notify_all();
    set_applying(false);
    std::lock_guard l(task_mu);
    if (task) task->join();
  }

  Result<ctx::ContextPtr> new_write_context() const {
    auto tx = TRY(factory->transaction(TransactionType::Write, LockType::Optimistic));
    ctx::Context c = ctx::Context::child(context);
    c.set_transaction(std::move(tx));
    return ctx::Context::freeze(std::move(c));
  }
};

namespace {

using B = IndexBuilder::Building;
using Keeper = B::Keeper;
using Values = std::vector<sql::Value>;

// Settings of 0 would read nothing at all: they count as 1.
std::uint32_t at_least_one(std::uint32_t v) { return v == 0 ? 1 : v; }

Result<void> compute(const ctx::ContextPtr& wctx, B& b, std::optional<Values> old_v, std::optional<Values> new_v,
                     const sql::Thing& rid) {
  IndexOperation op{wctx, b.options, b.definition, std::move(old_v), std::move(new_v), rid};
  op.shared = &b.shared;
  return op.compute();
}

Result<void> ended(Result<void> step, kvs::Transaction& tx) {
  if (!step) return kvs::abandon(tx, std::move(step.error()));
  return tx.commit();
}

Error cancelled_error() { return err::QueryCancelled(); }

// A batch's or a range's commit, after the tests' hook.
Result<void> committed(const B& b, Result<void> step, kvs::Transaction& tx) {
  if (!step) return kvs::abandon(tx, std::move(step.error()));
  std::function<void()> hook;
  {
    std::lock_guard l(b.hook->mu);
    hook = b.hook->before_commit;
  }
  if (hook) hook();
  return tx.commit();
}

// A batch or a range is run again, from a transaction of its own, while
// its try fails as another's write of its keys would fail it: the table's
// writers go on beside the build, and the next try reads what they
// committed. The shared graphs and trees take up what a failed try left in
// memory at their next read, as after any cancelled write. A stop (the
// index removed, the store closing) ends the pauses.
template <class Try>
Result<void> retried(const B& b, Try&& attempt) {
  return base::retry::run(
      std::forward<Try>(attempt), [&](const Error& e) { return e.retryable() && !b.cancelled(); },
      [&](std::chrono::microseconds d) -> std::optional<Error> {
        for (auto end = std::chrono::steady_clock::now() + d;;) {
          if (b.cancelled()) return cancelled_error();
          const auto now = std::chrono::steady_clock::now();
          if (now >= end) return std::nullopt;
          std::this_thread::sleep_for(
              std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(5)));
        }
      });
}

// Every commit of a build writes the marker again, with the same bytes: a
// statement that stops the build and drops the index's keys in an older
// snapshot then fails its commit instead of leaving what this one wrote.
Result<void> mark(const B& b, kvs::Transaction& tx) {
  return tx.set(key::index::ib(b.ns, b.db, b.definition.what, b.definition.name), kvs::Val{});
}

// What the index refuses of a change's new values, as it would refuse them
// written at once: queued, they would fail the build instead of the writer.
Result<void> refused_values(const sql::DefineIndexStatement& ix, const std::optional<Values>& values) {
  if (!values) return {};
  auto vectors = [&](sql::VectorType t, std::size_t dimension) -> Result<void> {
    for (const sql::Value& v : *values)
      if (!v.is_nullish()) TRY(vector::Vector::of_index(t, dimension, v));
    return {};
  };
  if (const auto* m = std::get_if<sql::Index::MTree>(&ix.index.v)) return vectors(m->v.vector_type, m->v.dimension);
  if (const auto* h = std::get_if<sql::Index::Hnsw>(&ix.index.v)) return vectors(h->v.vector_type, h->v.dimension);
  return {};
}

// One batch of records, indexed with their values from before their first
// queued change.
Result<void> index_batch_once(B& b, const std::vector<kvs::Pair>& batch, std::uint64_t& counter) {
  auto wctx = TRY(b.new_write_context());
  auto tx = TRY(wctx->tx());
  auto step = [&]() -> Result<void> {
    const auto& ix = b.definition;
    for (auto& [k, v] : batch) {
      if (b.cancelled()) return fail(cancelled_error());
      auto key = TRY(key::thing::decode(k));
      sql::Thing rid{ix.what, key.id};
      auto pending = TRY(tx->get(key::index::ip(b.ns, b.db, ix.what, ix.name, rid.id)));
      std::optional<Values> values;
      if (pending) {
        auto first = TRY(rev::from_stored_value<rev::PrimaryAppending>(*pending));
        auto queued = TRY(tx->get(key::index::ia(b.ns, b.db, ix.what, ix.name, first.appending_id)));
        if (!queued) return fail(err::CorruptedIndex(std::string("Appending record is missing")));
        auto a = TRY(rev::from_stored_value<rev::Appending>(*queued));
        values = std::move(a.before);
      } else {
        sql::path_ops::Doc doc{TRY(rev::from_stored_value<sql::Value>(v)), rid, nullptr};
        values = TRY(column_values(wctx, b.options, ix, doc));
      }
      TRY(compute(wctx, b, std::nullopt, std::move(values), rid));
      b.set_status(Phase::Initial, ++counter);
    }
    return mark(b, *tx);
  };
  return committed(b, step(), *tx);
}

Result<void> index_batch(B& b, const std::vector<kvs::Pair>& batch, std::uint64_t& counter) {
  const std::uint64_t before = counter;
  return retried(b, [&] {
    counter = before;
    return index_batch_once(b, batch, counter);
  });
}

Result<kvs::Range> queue_range(const B& b, std::uint32_t from, std::uint32_t to) {
  const auto& ix = b.definition;
  return kvs::Range{TRY(key::index::ia(b.ns, b.db, ix.what, ix.name, from)),
                    TRY(key::index::ia(b.ns, b.db, ix.what, ix.name, to))};
}

// One record's queued changes taken together: the values the index holds
// for it now and its latest, and the numbers they were queued as.
struct Net {
  sql::Id id;
  std::optional<Values> before;
  std::optional<Values> after;
  std::vector<std::uint32_t> numbers;
};

// The changes of [from, to) committed as `tx` sees them, a Net a record,
// in the order of their records' first numbers, and where they end: at
// `to`, or at the first change of a record past about `most` bytes of
// them. A record's changes are queued in the order they commit: two
// writers of one record meet at its key, and the later one's snapshot
// follows the earlier's commit.
struct Window {
  std::vector<Net> nets;
  std::uint32_t end = 0;
};
Result<Window> read_queue(const B& b, kvs::Transaction& tx, std::uint32_t from, std::uint32_t to,
                          std::size_t most = std::numeric_limits<std::size_t>::max()) {
  Window out;
  out.end = to;
  std::map<std::vector<std::uint8_t>, std::size_t> at;
  // A record's first values and its latest, and a number a change.
  std::size_t held = 0;
  std::optional<kvs::Range> range = TRY(queue_range(b, from, to));
  while (range) {
    if (b.cancelled()) return fail(cancelled_error());
    auto got = TRY(tx.batch(std::move(*range), 1000, true));
    range = std::move(got.next);
    for (auto& [k, v] : got.values) {
      const std::uint32_t n = TRY(key::index::ia_number(k));
      auto a = TRY(rev::from_stored_value<rev::Appending>(v));
      auto id = TRY(rev::to_stored_value(a.id));
      auto it = at.find(id);
      if (it == at.end()) {
        if (held >= most && !out.nets.empty()) {
          out.end = n;
          return out;
        }
        held += 2 * v.size() + id.size();
        it = at.emplace(std::move(id), out.nets.size()).first;
        out.nets.push_back(Net{std::move(a.id), std::move(a.before), std::nullopt, {}});
      }
      held += sizeof(std::uint32_t);
      Net& net = out.nets[it->second];
      net.after = std::move(a.after);
      net.numbers.push_back(n);
    }
  }
  return out;
}

// Which part of a record's net change a pass applies. A unique index
// takes every removal before any addition: a value one record gave up and
// another took is free by the time it is taken, whatever their order.
enum class Part : std::uint8_t { Whole, Removals, Additions };

using Parts = std::span<const Part>;
constexpr Part kWhole[] = {Part::Whole};
constexpr Part kRemovals[] = {Part::Removals};
constexpr Part kAdditions[] = {Part::Additions};
constexpr Part kBoth[] = {Part::Removals, Part::Additions};

bool unique(const B& b) { return std::holds_alternative<sql::Index::Uniq>(b.definition.index.v); }

// The parts of the records' net changes in `wctx`'s transaction, each
// record's numbers deleted with the part that completes it.
Result<void> apply_nets(B& b, const ctx::ContextPtr& wctx, std::span<const Net> nets, Parts parts,
                        std::uint64_t& counter) {
  auto tx = TRY(wctx->tx());
  const auto& ix = b.definition;
  for (const Part part : parts)
    for (const Net& net : nets) {
      if (b.cancelled()) return fail(cancelled_error());
      std::optional<Values> before = part == Part::Additions ? std::nullopt : net.before;
      std::optional<Values> after = part == Part::Removals ? std::nullopt : net.after;
      // A record made and removed while the build ran has nothing to index.
      if (before || after) TRY(compute(wctx, b, std::move(before), std::move(after), sql::Thing{ix.what, net.id}));
      if (part == Part::Removals) continue;
      for (std::uint32_t n : net.numbers) TRY(tx->del(key::index::ia(b.ns, b.db, ix.what, ix.name, n)));
      counter += net.numbers.size();
      b.set_status(Phase::Updates, counter);
    }
  return {};
}

// Some records' parts in a transaction of their own, run again while
// beaten.
Result<void> apply_chunk(B& b, std::span<const Net> nets, Parts parts, std::uint64_t& counter) {
  const std::uint64_t before = counter;
  return retried(b, [&]() -> Result<void> {
    counter = before;
    auto wctx = TRY(b.new_write_context());
    auto tx = TRY(wctx->tx());
    auto step = [&]() -> Result<void> {
      TRY(apply_nets(b, wctx, nets, parts, counter));
      return mark(b, *tx);
    };
    return committed(b, step(), *tx);
  });
}

// The committed changes of [from, to), read in a transaction begun after
// their writers ended (a number without an entry belongs to a writer that
// did not commit), about `most` bytes of them; applied in
// transactions of `chunk` records, a unique index's removals all committed
// before its additions. Where they end.
// The records' first numbers (the !ip entries) stay until the build is
// complete: only the scan reads them, and a writer that queues a record's
// change writes one where none is, which a delete here would meet.
// Beside the writers (not under the queue lock), each transaction is a
// step at which the build may pause, and a writer that queues meanwhile
// waits for its share.
Result<std::uint32_t> apply_queue(B& b, std::uint32_t from, std::uint32_t to, std::size_t most, std::size_t chunk,
                                  bool beside_writers, std::uint64_t& counter) {
  Window w;
  {
    auto rtx = TRY(b.factory->transaction(TransactionType::Read, LockType::Optimistic));
    auto read = read_queue(b, *rtx, from, to, most);
    (void)rtx->cancel();
    w = TRY(std::move(read));
  }
  chunk = std::max<std::size_t>(chunk, 1);
  // What fits one transaction goes as one, both parts of a unique index.
  const bool one = w.nets.size() <= chunk;
  const Parts whole = unique(b) ? Parts(kBoth) : Parts(kWhole);
  const Parts passes[] = {one ? whole : unique(b) ? Parts(kRemovals) : Parts(kWhole),
                          one || !unique(b) ? Parts() : Parts(kAdditions)};
  for (const Parts parts : passes)
    for (std::size_t at = 0; !parts.empty() && at < w.nets.size(); at += chunk) {
      if (beside_writers) {
        TRY(b.checkpoint());
        b.set_applying(true);
      }
      const std::span<const Net> some(w.nets.data() + at, std::min(chunk, w.nets.size() - at));
      TRY(apply_chunk(b, some, parts, counter));
      // A unique index's change is two parts, a pass each.
      b.note_applied(double(some.size()) * double(parts.size()) / (unique(b) ? 2.0 : 1.0));
    }
  return w.end;
}

// The last of [from, to) and the close, in one transaction: the committed
// changes it sees, when they fit in one; the numbers of the writers still
// open (such a writer fails its commit on its number, and one that commits
// first fails this); the records' first numbers; and the marker, unless a
// value of a unique index is still shared, which then ends the build in
// error (the verdict). False, with nothing done, when more changes are left
// than fit.
Result<bool> close_once(B& b, std::uint32_t from, std::uint32_t to, std::uint64_t& counter) {
  const auto& ix = b.definition;
  const std::vector<std::uint32_t> open = b.open_numbers();
  const std::uint64_t before = counter;
  auto wctx = TRY(b.new_write_context());
  auto tx = TRY(wctx->tx());
  bool more = false;
  std::optional<Error> verdict;
  auto step = [&]() -> Result<void> {
    const Window w = TRY(read_queue(b, *tx, from, to));
    if (w.nets.size() > at_least_one(cnf::INDEXING_BATCH_SIZE.get())) {
      more = true;
      return {};
    }
    TRY(apply_nets(b, wctx, w.nets, unique(b) ? Parts(kBoth) : Parts(kWhole), counter));
    for (std::uint32_t n : open) TRY(tx->del(key::index::ia(b.ns, b.db, ix.what, ix.name, n)));
    TRY(tx->delp(key::index::ip_prefix(b.ns, b.db, ix.what, ix.name)));
    // Judged from the entries as this close leaves them: the table's as it
    // stands, whatever order its changes came in.
    if (!b.shared.empty()) verdict = TRY(b.shared.first_shared(*tx, b.options, ix));
    if (verdict) return mark(b, *tx);
    return tx->del(key::index::ib(b.ns, b.db, ix.what, ix.name));
  };
  auto r = step();
  if (r && more) {
    (void)tx->cancel();
    return false;
  }
  auto done = committed(b, std::move(r), *tx);
  if (!done) {
    counter = before;
    return fail(std::move(done.error()));
  }
  b.verdict = std::move(verdict);
  return true;
}

// How long the close waits for the writers of queued changes to end before
// it fails those still open.
constexpr std::chrono::milliseconds kOpenWait{200};

// The rest of the queue, the queue lock held by the caller to the end: no
// writer queues a change meanwhile. The caller closes when little is left,
// so the writers wait about as long as one range takes.
Result<void> drain(B& b, std::uint64_t& counter) {
  const std::uint32_t from = b.to_index, to = b.next;
  std::size_t open = b.open_numbers().size();
  const std::size_t batch = at_least_one(cnf::INDEXING_BATCH_SIZE.get());
  for (int misses = 0;;) {
    if (b.cancelled()) return fail(cancelled_error());
    auto closed = close_once(b, from, to, counter);
    if (closed && *closed) return {};
    if (closed) {
      TRY(apply_queue(b, from, to, std::numeric_limits<std::size_t>::max(), batch, false, counter));
      continue;
    }
    if (!closed.error().retryable()) return fail(std::move(closed.error()));
    // A writer that ended meanwhile may be what beat it: its change is in
    // sight now, and the next try is not counted. Otherwise tries are
    // spent as a batch's are.
    const std::size_t open_now = b.open_numbers().size();
    if (open_now < open) {
      open = open_now;
      continue;
    }
    if (++misses == base::retry::kTries) return fail(std::move(closed.error()));
    for (auto end = std::chrono::steady_clock::now() + base::retry::pause_after(misses);
         std::chrono::steady_clock::now() < end;) {
      if (b.cancelled()) return fail(cancelled_error());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// The close: the last changes under the queue lock, then the writers keep
// the index. A unique index's values no longer shared are forgotten first,
// outside the lock, so that the close reads few. The writers still open
// are waited for a moment: those that wait for the lock meanwhile fail
// their commits and run again; one that neither ends nor waits is a
// transaction held open between its statements, and the close gives way,
// false, until it has ended.
Result<bool> close(B& b, std::uint64_t& counter) {
  b.set_applying(false);
  if (!b.shared.empty()) {
    auto rtx = TRY(b.factory->transaction(TransactionType::Read, LockType::Optimistic));
    auto pruned = b.shared.forget_unshared(*rtx, b.options, b.definition);
    (void)rtx->cancel();
    TRY(std::move(pruned));
  }
  std::unique_lock q(b.queue_mu);
  b.wait_for_writers(kOpenWait);
  if (b.mark_idle()) return false;
  TRY(drain(b, counter));
  b.to_index = 0;
  b.next = 0;
  b.keeper = Keeper::Writers;
  if (b.verdict) b.set_error(*b.verdict);
  else b.set_status(Phase::Built, 0);
  return true;
}

// The queue, applied without its lock while the writers go on queueing,
// each waiting for its share; closed once it is short, unless a writer
// held open between its statements holds up its head: the build waits for
// it first.
Result<void> update(B& b, std::uint64_t& counter) {
  const std::uint32_t fetch = at_least_one(cnf::NORMAL_FETCH_SIZE.get());
  const std::uint32_t short_queue = fetch > std::numeric_limits<std::uint32_t>::max() / 2 ? fetch : 2 * fetch;
  // What the build reads of the queue at once, its records' changes taken
  // together: many changes of few records cost a change a record.
  constexpr std::size_t window = std::size_t{32} << 20;
  {
    std::lock_guard l(b.share_mu);
    b.free_backlog = short_queue;
  }
  for (;;) {
    TRY(b.checkpoint());
    const std::uint32_t from = b.to_index;
    const std::uint32_t queued = b.next;
    const std::uint32_t to = b.range_end(queued);
    if (queued - from <= short_queue && (to == queued || !b.is_idle(to))) {
      if (TRY(close(b, counter))) return {};
      continue;
    }
    if (to == from) {
      // The next change's writer is still open: the build waits for it,
      // as long as it takes, and the others write on meanwhile.
      b.set_applying(false);
      b.wait_for_writer(from);
      continue;
    }
    const std::uint32_t end = TRY(apply_queue(b, from, to, window, fetch, true, counter));
    std::lock_guard q(b.queue_mu);
    b.to_index = end;
  }
}

Result<void> run(B& b) {
  // A writer that began before the definition committed read the table's
  // indexes without it: it neither queues nor indexes its change. The scan
  // starts once every such writer has ended, so its batches see what they
  // committed.
  while (!b.factory->writers_ended(b.writers_mark, std::chrono::milliseconds(100))) TRY(b.checkpoint());
  TRY(b.checkpoint());
  b.set_status(Phase::Initial, 0);
  const auto& ix = b.definition;
  kvs::Range range{TRY(key::thing::prefix(b.ns, b.db, ix.what)), TRY(key::thing::suffix(b.ns, b.db, ix.what))};
  std::uint64_t counter = 0;
  const std::uint32_t batch_size = at_least_one(cnf::INDEXING_BATCH_SIZE.get());
  std::optional<kvs::Range> pending = std::move(range);
  while (pending) {
    TRY(b.checkpoint());
    auto rtx = TRY(b.factory->transaction(TransactionType::Read, LockType::Optimistic));
    auto got = rtx->batch(std::move(*pending), batch_size, true);
    (void)rtx->cancel();
    if (!got) return fail(std::move(got.error()));
    pending = std::move(got->next);
    if (got->values.empty()) break;
    TRY(index_batch(b, got->values, counter));
  }
  b.set_status(Phase::Updates, 0);
  while (b.hold->load()) {
    TRY(b.checkpoint());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return update(b, counter);
}

// After a build failed: its queue goes, and the index is left aside by its
// writers as by the queries, until it is built again; the marker stays. A
// writer still open fails its commit on its number, as at the close of a
// complete build, and runs again without the index.
void drop_queue(B& b) {
  std::unique_lock q(b.queue_mu);
  const auto& ix = b.definition;
  for (int i = 0; i < base::retry::kTries; ++i) {
    const std::vector<std::uint32_t> open = b.open_numbers();
    auto tx = b.factory->transaction(TransactionType::Write, LockType::Optimistic);
    if (!tx) break;
    auto step = [&]() -> Result<void> {
      TRY((*tx)->delr(TRY(queue_range(b, b.to_index, b.next))));
      for (std::uint32_t n : open) TRY((*tx)->del(key::index::ia(b.ns, b.db, ix.what, ix.name, n)));
      return (*tx)->delp(key::index::ip_prefix(b.ns, b.db, ix.what, ix.name));
    };
    if (ended(step(), **tx)) break;
    std::this_thread::sleep_for(base::retry::pause_after(i + 1));
  }
  b.to_index = 0;
  b.next = 0;
  b.keeper = Keeper::Nobody;
}

}  // namespace

std::size_t IndexBuilder::NamesHash::operator()(const Names& n) const {
  std::size_t h = std::hash<std::string>{}(n.ns);
  for (const std::string* s : {&n.db, &n.tb, &n.ix}) h = h * 1'000'003u ^ std::hash<std::string>{}(*s);
  return h;
}

IndexBuilder::IndexBuilder(const kvs::TransactionStarter& factory) : factory_(&factory) {}

IndexBuilder::~IndexBuilder() { stop(); }

// A transaction that has committed and not yet settled its entries has
// them as settled already: the writers that begin after its commit find
// the builds as it left them.
bool IndexBuilder::Entry::seen_by(const kvs::Transaction* tx) const {
  const auto committed = [](const kvs::Transaction* t) { return t->outcome() == std::optional<bool>(true); };
  if (added_by != nullptr && added_by != tx && !committed(added_by)) return false;
  return std::none_of(removers.begin(), removers.end(),
                      [&](const kvs::Transaction* r) { return r == tx || committed(r); });
}

IndexBuilder::Shard& IndexBuilder::shard(const Names& n) const { return shards_[NamesHash{}(n) % kShards]; }

std::shared_ptr<IndexBuilder::Building> IndexBuilder::find(const Names& n, const std::vector<std::uint8_t>& def,
                                                           const kvs::Transaction* tx) const {
  Shard& s = shard(n);
  std::shared_lock l(s.mu);
  auto it = s.map.find(n);
  if (it == s.map.end()) return nullptr;
  for (const Entry& e : it->second)
    if (e.definition == def && e.seen_by(tx)) return e.building;
  return nullptr;
}

std::optional<ctx::BuildingStatus> IndexBuilder::status(std::string_view ns, std::string_view db,
                                                        const sql::DefineIndexStatement& ix,
                                                        const kvs::Transaction* tx) const {
  if (entries_.load() == 0) return std::nullopt;
  auto def = rev::to_stored_value(ix);
  if (!def) return std::nullopt;
  auto b = find(Names{std::string(ns), std::string(db), ix.what, ix.name}, *def, tx);
  if (!b) return std::nullopt;
  return b->snapshot();
}

Result<void> IndexBuilder::build(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                 const sql::DefineIndexStatement& ix) {
  auto tx = TRY(ctx->tx());
  auto b = std::make_shared<Building>(opt);
  const auto [ns, db] = TRY(opt.selection());
  b->ns = ns;
  b->db = db;
  b->definition = ix;
  b->definition.if_not_exists = false;
  b->definition.overwrite = false;
  b->context = ctx::Context::freeze(ctx::Context::concurrent(ctx));
  b->factory = factory_;
  b->hold = hold_;
  b->hook = hook_;
  auto def = TRY(rev::to_stored_value(b->definition));
  Names n{b->ns, b->db, ix.what, ix.name};
  // An ended build of an equal definition gives way once `tx` commits.
  std::vector<std::shared_ptr<Building>> replaced;
  {
    Shard& s = shard(n);
    std::unique_lock l(s.mu);
    if (stopped_) return fail(err::unreachable("The index builder has stopped"));
    auto& list = s.map[n];
    for (const Entry& e : list)
      if (e.definition == def && e.seen_by(tx.get()) && !e.building->finished)
        return fail(err::IndexAlreadyBuilding(sql::escape::ident_text(ix.name)));
    for (Entry& e : list) {
      if (e.definition != def || !e.seen_by(tx.get())) continue;
      e.removers.push_back(tx.get());
      replaced.push_back(e.building);
    }
    list.push_back(Entry{std::move(def), b, tx.get(), {}});
    ++entries_;
  }
  std::weak_ptr<IndexBuilder> self = weak_from_this();
  const kvs::Transaction* by = tx.get();
  tx->on_completion([self, b, replaced = std::move(replaced), by](bool committed) {
    if (auto me = self.lock()) me->settle_build(b, replaced, by, committed);
  });
  return {};
}

void IndexBuilder::unmark(const kvs::Transaction* tx, const std::vector<std::shared_ptr<Building>>& of,
                          bool committed) {
  if (of.empty()) return;
  std::vector<std::shared_ptr<Building>> gone;
  for (Shard& s : shards_) {
    std::unique_lock l(s.mu);
    for (auto it = s.map.begin(); it != s.map.end();) {
      auto& list = it->second;
      for (auto e = list.begin(); e != list.end();) {
        auto r = std::find(e->removers.begin(), e->removers.end(), tx);
        if (r == e->removers.end() || std::find(of.begin(), of.end(), e->building) == of.end()) {
          ++e;
          continue;
        }
        if (!committed) {
          e->removers.erase(r);
          ++e;
          continue;
        }
        gone.push_back(std::move(e->building));
        e = list.erase(e);
        --entries_;
      }
      if (list.empty()) it = s.map.erase(it);
      else ++it;
    }
  }
  for (auto& b : gone) b->stop_and_wait();
}

void IndexBuilder::settle_build(const std::shared_ptr<Building>& b,
                                const std::vector<std::shared_ptr<Building>>& replaced, const kvs::Transaction* tx,
                                bool committed) {
  bool kept = false;
  {
    Names n{b->ns, b->db, b->definition.what, b->definition.name};
    Shard& s = shard(n);
    std::unique_lock l(s.mu);
    auto it = s.map.find(n);
    if (it != s.map.end())
      for (Entry& e : it->second)
        if (e.building == b && committed) {
          e.added_by = nullptr;
          kept = true;
        }
  }
  unmark(tx, replaced, committed);
  if (kept) start(b);
  else forget(b);
}

void IndexBuilder::start(const std::shared_ptr<Building>& b) {
  std::lock_guard l(b->task_mu);
  if (b->cancelled() || stopped_) {
    b->finished = true;
    return;
  }
  b->writers_mark = factory_->writers_mark();
  {
    std::lock_guard p(b->pause_mu);
    b->running = true;
  }
  auto t = base::thread::Thread::spawn(base::thread::kQueryStack, [b] {
    auto r = run(*b);
    b->set_applying(false);
    // The queue goes first: once the status says error, nothing is queued.
    if (!r && !b->cancelled()) {
      drop_queue(*b);
      b->set_error(std::move(r.error()));
    }
    b->finished = true;
    {
      std::lock_guard p(b->pause_mu);
      b->running = false;
    }
    b->pause_cv.notify_all();
  });
  if (!t) {
    {
      std::lock_guard p(b->pause_mu);
      b->running = false;
    }
    b->keeper = Keeper::Nobody;
    b->set_error(err::Internal("no thread for the index build: " + t.error()));
    b->finished = true;
    return;
  }
  b->task.emplace(std::move(*t));
}

void IndexBuilder::forget(const std::shared_ptr<Building>& b) {
  Names n{b->ns, b->db, b->definition.what, b->definition.name};
  Shard& s = shard(n);
  {
    std::unique_lock l(s.mu);
    auto it = s.map.find(n);
    if (it != s.map.end()) {
      auto& list = it->second;
      auto gone = std::remove_if(list.begin(), list.end(), [&](const Entry& e) { return e.building == b; });
      entries_ -= static_cast<std::size_t>(list.end() - gone);
      list.erase(gone, list.end());
      if (list.empty()) s.map.erase(it);
    }
  }
  b->context->cancellation()->store(true);
  b->finished = true;
}

Result<ctx::ConsumeResult> IndexBuilder::consume(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                                 const sql::DefineIndexStatement& ix,
                                                 std::optional<std::vector<sql::Value>>& old_values,
                                                 std::optional<std::vector<sql::Value>>& new_values,
                                                 const sql::Thing& rid) {
  if (entries_.load() == 0) return ctx::ConsumeResult::Ignored;
  // The record's own database names the build, as the build's options name
  // the database it reads.
  if (!opt.ns || !opt.db) return ctx::ConsumeResult::Ignored;
  auto tx = TRY(ctx->tx());
  auto def = TRY(rev::to_stored_value(ix));
  const std::shared_ptr<Building> held = find(Names{*opt.ns, *opt.db, ix.what, ix.name}, def, tx.get());
  if (!held) return ctx::ConsumeResult::Ignored;
  Building& b = *held;
  auto kept = [&]() -> std::optional<ctx::ConsumeResult> {
    switch (b.keeper.load()) {
      case Keeper::Build: return std::nullopt;
      case Keeper::Writers: return ctx::ConsumeResult::Ignored;
      case Keeper::Nobody: return ctx::ConsumeResult::LeftAside;
    }
    return std::nullopt;
  };
  if (auto k = kept()) return *k;
  TRY(b.wait_for_share(*ctx));
  std::unique_lock q(b.queue_mu, std::defer_lock);
  if (!q.try_lock()) {
    const Building::Stuck stuck(&b, tx.get());
    while (!q.try_lock_for(std::chrono::milliseconds(10)))
      if (const ctx::Done d = ctx->done(); d != ctx::Done::None) return fail(ctx::stop_error(d));
  }
  if (auto k = kept()) return *k;
  TRY(refused_values(b.definition, new_values));
  if (b.next == std::numeric_limits<std::uint32_t>::max())
    return fail(err::Internal("the queue of the build of index " + sql::escape::ident_text(ix.name) + " is full"));
  rev::Appending a{std::move(old_values), std::move(new_values), rid.id};
  old_values.reset();
  new_values.reset();
  const std::uint32_t number = b.next;
  b.next = number + 1;
  b.writer_opened(number, tx.get());
  std::weak_ptr<Building> weak = held;
  tx->on_completion([weak, number](bool) {
    if (auto w = weak.lock()) w->writer_ended(number);
  });
  TRY(tx->set(key::index::ia(b.ns, b.db, ix.what, ix.name, number), a));
  auto first = key::index::ip(b.ns, b.db, ix.what, ix.name, rid.id);
  if (!TRY(tx->get(first))) TRY(tx->set(std::move(first), rev::PrimaryAppending{number}));
  return ctx::ConsumeResult::Enqueued;
}

void IndexBuilder::cancel(kvs::Transaction* tx, std::string_view ns, std::string_view db, std::string_view tb,
                          std::string_view ix) {
  auto matches = [&](const Names& n) {
    return n.ns == ns && (db.empty() || n.db == db) && (tb.empty() || n.tb == tb) && (ix.empty() || n.ix == ix);
  };
  // Registered by `tx` itself: never started, gone at once. Without a
  // transaction, every one stops at once.
  std::vector<std::shared_ptr<Building>> dropped;
  std::vector<std::shared_ptr<Building>> paused;
  std::vector<Names> names;
  for (Shard& s : shards_) {
    std::unique_lock l(s.mu);
    for (auto it = s.map.begin(); it != s.map.end();) {
      if (!matches(it->first)) {
        ++it;
        continue;
      }
      auto& list = it->second;
      for (auto e = list.begin(); e != list.end();) {
        if (!e->seen_by(tx)) {
          ++e;
          continue;
        }
        if (tx == nullptr || e->added_by == tx) {
          dropped.push_back(std::move(e->building));
          e = list.erase(e);
          --entries_;
          continue;
        }
        e->removers.push_back(tx);
        paused.push_back(e->building);
        if (std::find(names.begin(), names.end(), it->first) == names.end()) names.push_back(it->first);
        ++e;
      }
      if (list.empty()) it = s.map.erase(it);
      else ++it;
    }
  }
  for (auto& b : dropped) {
    b->context->cancellation()->store(true);
    b->stop_and_wait();
    b->finished = true;
  }
  if (tx == nullptr || paused.empty()) return;
  for (const auto& b : paused) b->pause();
  // A writer may have queued a change after `tx` began, or may commit one
  // later; deleting every number not yet applied makes either commit fail
  // instead of leaving a queue entry that a later build would misread.
  for (const auto& b : paused) {
    std::uint32_t from, to;
    {
      std::lock_guard q(b->queue_mu);
      from = b->to_index;
      to = b->next;
    }
    for (std::uint32_t n = from; n < to; ++n)
      if (!tx->del(key::index::ia(b->ns, b->db, b->definition.what, b->definition.name, n))) break;
  }
  const kvs::TransactionStarter* factory = factory_;
  std::weak_ptr<IndexBuilder> self = weak_from_this();
  tx->on_completion([self, factory, tx, names = std::move(names), paused = std::move(paused)](bool committed) {
    auto me = self.lock();
    if (!me) return;
    me->settle_stop(paused, tx, committed);
    if (!committed) return;
    // What the stopped builds and their writers committed after `tx` began
    // is not in its snapshot, so its deletes miss it.
    for (const Names& n : names) {
      auto t = factory->transaction(TransactionType::Write, LockType::Optimistic);
      if (!t) return;
      auto step = [&]() -> Result<void> {
        if (TRY((*t)->get(key::table::ix::encode(n.ns, n.db, n.tb, n.ix)))) return {};
        TRY((*t)->delp(key::index::index_prefix(n.ns, n.db, n.tb, n.ix)));
        return (*t)->del(key::index::bs(n.ns, n.db, n.tb, n.ix));
      };
      (void)ended(step(), **t);
    }
  });
}

void IndexBuilder::settle_stop(const std::vector<std::shared_ptr<Building>>& stopped, const kvs::Transaction* tx,
                               bool committed) {
  unmark(tx, stopped, committed);
  // Not committed: each goes on from where it paused. Another stop may
  // still hold it.
  if (!committed)
    for (const auto& b : stopped) b->resume();
}

void IndexBuilder::hold_updates(bool on) { hold_->store(on); }

void IndexBuilder::before_commit(std::function<void()> hook) {
  std::lock_guard l(hook_->mu);
  hook_->before_commit = std::move(hook);
}

void IndexBuilder::stop() {
  stopped_ = true;
  std::vector<std::shared_ptr<Building>> all;
  for (Shard& s : shards_) {
    std::unique_lock l(s.mu);
    for (auto& [n, list] : s.map)
      for (Entry& e : list) all.push_back(std::move(e.building));
    s.map.clear();
  }
  entries_ = 0;
  for (auto& b : all) b->stop_and_wait();
}

}  // namespace engine::idx
