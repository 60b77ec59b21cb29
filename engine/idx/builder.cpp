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
#include "engine/idx/given_kinds.h"
#include "engine/idx/index.h"
#include "engine/idx/trees/store/index_stores.h"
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

  // Taken before status_mu, never while holding it. Timed: a writer
  // waits for it no longer than its statement may run.
  std::timed_mutex queue_mu;
  std::uint32_t to_index = 0;
  std::uint32_t next = 0;
  // Under queue_mu: the table's writers index their own changes from here,
  // the build complete or ended in error with its queue dropped.
  bool direct = false;

  // The build's thread only: the first value of a unique index that two
  // records hold. The build goes on without the second and ends in error.
  std::optional<Error> duplicate;

  // The queue numbers whose writers have not ended yet.
  std::mutex open_mu;
  std::condition_variable open_cv;
  std::set<std::uint32_t> open;

  // The writers begun before the definition committed are those numbered
  // below this.
  std::uint64_t writers_mark = 0;
  // The transaction that registered the build, until it ends.
  std::atomic<const kvs::Transaction*> owner{nullptr};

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
    }
    open_cv.notify_all();
  }
  // The end of the next range: no number at or past the first open one.
  std::uint32_t range_end(std::uint32_t want) {
    std::lock_guard l(open_mu);
    if (!open.empty()) want = std::min(want, *open.begin());
    return want;
  }
  void wait_for_writer(std::uint32_t n) {
    std::unique_lock l(open_mu);
    open_cv.wait_for(l, std::chrono::milliseconds(100),
                     [&] { return cancelled() || open.empty() || *open.begin() > n; });
  }
  // Waits up to `bound` until every writer that queued a change has ended.
  void wait_for_writers(std::chrono::milliseconds bound) {
    std::unique_lock l(open_mu);
    open_cv.wait_for(l, bound, [&] { return cancelled() || open.empty(); });
  }
  std::vector<std::uint32_t> open_numbers() {
    std::lock_guard l(open_mu);
    return {open.begin(), open.end()};
  }

  void stop_and_wait() {
    context->cancellation()->store(true);
    open_cv.notify_all();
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
using Values = std::vector<sql::Value>;

// Settings of 0 would read nothing at all: they count as 1.
std::uint32_t at_least_one(std::uint32_t v) { return v == 0 ? 1 : v; }

Result<void> compute(const ctx::ContextPtr& wctx, B& b, std::optional<Values> old_v, std::optional<Values> new_v,
                     const sql::Thing& rid) {
  IndexOperation op{wctx, b.options, b.definition, std::move(old_v), std::move(new_v), rid};
  op.duplicate = &b.duplicate;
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
// in the order of their records' first numbers. A record's changes are
// queued in the order they commit: two writers of one record meet at its
// key, and the later one's snapshot follows the earlier's commit.
Result<std::vector<Net>> read_queue(const B& b, kvs::Transaction& tx, std::uint32_t from, std::uint32_t to) {
  std::vector<Net> out;
  std::map<std::vector<std::uint8_t>, std::size_t> at;
  std::optional<kvs::Range> range = TRY(queue_range(b, from, to));
  while (range) {
    if (b.cancelled()) return fail(cancelled_error());
    auto got = TRY(tx.batch(std::move(*range), 1000, true));
    range = std::move(got.next);
    for (auto& [k, v] : got.values) {
      const std::uint32_t n = TRY(key::index::ia_number(k));
      auto a = TRY(rev::from_stored_value<rev::Appending>(v));
      auto [it, fresh] = at.try_emplace(TRY(rev::to_stored_value(a.id)), out.size());
      if (fresh) out.push_back(Net{std::move(a.id), std::move(a.before), std::nullopt, {}});
      Net& net = out[it->second];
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

// The queued changes [from, to), in a transaction begun after their writers
// ended, as the drain applies them: a number without an entry belongs to a
// writer that did not commit.
// The records' first numbers (the !ip entries) stay until the build is
// complete: only the scan reads them, and a writer that queues a record's
// change writes one where none is, which a delete here would meet.
Result<void> apply_range_once(B& b, std::uint32_t from, std::uint32_t to, std::uint64_t& counter) {
  auto wctx = TRY(b.new_write_context());
  auto tx = TRY(wctx->tx());
  auto step = [&]() -> Result<void> {
    const std::vector<Net> nets = TRY(read_queue(b, *tx, from, to));
    TRY(apply_nets(b, wctx, nets, unique(b) ? Parts(kBoth) : Parts(kWhole), counter));
    return mark(b, *tx);
  };
  return committed(b, step(), *tx);
}

Result<void> apply_range(B& b, std::uint32_t from, std::uint32_t to, std::uint64_t& counter) {
  const std::uint64_t before = counter;
  return retried(b, [&] {
    counter = before;
    return apply_range_once(b, from, to, counter);
  });
}

// More records than one transaction takes: applied in transactions of a
// batch each. A unique index's removals all commit before its additions.
Result<void> apply_queue(B& b, std::uint32_t from, std::uint32_t to, std::uint64_t& counter) {
  std::vector<Net> nets;
  {
    auto rtx = TRY(b.factory->transaction(TransactionType::Read, LockType::Optimistic));
    auto read = read_queue(b, *rtx, from, to);
    (void)rtx->cancel();
    nets = TRY(std::move(read));
  }
  const std::size_t chunk = at_least_one(cnf::INDEXING_BATCH_SIZE.get());
  const Parts passes[] = {unique(b) ? Parts(kRemovals) : Parts(kWhole), unique(b) ? Parts(kAdditions) : Parts()};
  for (const Parts parts : passes)
    for (std::size_t at = 0; !parts.empty() && at < nets.size(); at += chunk) {
      const std::span<const Net> some(nets.data() + at, std::min(chunk, nets.size() - at));
      const std::uint64_t before = counter;
      TRY(retried(b, [&]() -> Result<void> {
        counter = before;
        auto wctx = TRY(b.new_write_context());
        auto tx = TRY(wctx->tx());
        auto step = [&]() -> Result<void> {
          TRY(apply_nets(b, wctx, some, parts, counter));
          return mark(b, *tx);
        };
        return committed(b, step(), *tx);
      }));
    }
  return {};
}

// The last of [from, to) and the close, in one transaction: the committed
// changes it sees, when they fit in one; the numbers of the writers still
// open (such a writer fails its commit on its number, and one that commits
// first fails this); the records' first numbers; and, unless
// `keep_marker`, the marker. False, with nothing done, when more changes
// are left than fit.
Result<bool> close_once(B& b, std::uint32_t from, std::uint32_t to, bool keep_marker, std::uint64_t& counter) {
  const auto& ix = b.definition;
  const std::vector<std::uint32_t> open = b.open_numbers();
  const std::uint64_t before = counter;
  auto wctx = TRY(b.new_write_context());
  auto tx = TRY(wctx->tx());
  bool more = false;
  auto step = [&]() -> Result<void> {
    const std::vector<Net> nets = TRY(read_queue(b, *tx, from, to));
    if (nets.size() > at_least_one(cnf::INDEXING_BATCH_SIZE.get())) {
      more = true;
      return {};
    }
    TRY(apply_nets(b, wctx, nets, unique(b) ? Parts(kBoth) : Parts(kWhole), counter));
    for (std::uint32_t n : open) TRY(tx->del(key::index::ia(b.ns, b.db, ix.what, ix.name, n)));
    TRY(tx->delp(key::index::ip_prefix(b.ns, b.db, ix.what, ix.name)));
    if (keep_marker) return mark(b, *tx);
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
  return true;
}

// How long the last drain waits for the writers of queued changes to end
// before it fails those still open.
constexpr std::chrono::milliseconds kOpenWait{200};

// The rest of the queue, the queue lock held by the caller to the end: no
// writer queues a change meanwhile, so the build ends whatever the pace of
// the table's writers, and from then on they index their changes
// themselves. Each record's changes are applied as one, so the work is at
// most a change a record however often the writers changed them.
Result<void> drain(B& b, std::uint64_t& counter) {
  const std::uint32_t from = b.to_index, to = b.next;
  b.wait_for_writers(kOpenWait);
  std::size_t open = b.open_numbers().size();
  for (int misses = 0;;) {
    if (b.cancelled()) return fail(cancelled_error());
    auto closed = close_once(b, from, to, b.duplicate.has_value(), counter);
    if (closed && *closed) return {};
    if (closed) {
      TRY(apply_queue(b, from, to, counter));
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

Result<void> run(B& b) {
  // A writer that began before the definition committed read the table's
  // indexes without it: it neither queues nor indexes its change. The scan
  // starts once every such writer has ended, so its batches see what they
  // committed.
  while (!b.factory->writers_ended(b.writers_mark, std::chrono::milliseconds(100)))
    if (b.cancelled()) return fail(cancelled_error());
  b.set_status(Phase::Initial, 0);
  const auto& ix = b.definition;
  kvs::Range range{TRY(key::thing::prefix(b.ns, b.db, ix.what)), TRY(key::thing::suffix(b.ns, b.db, ix.what))};
  std::uint64_t counter = 0;
  const std::uint32_t batch_size = at_least_one(cnf::INDEXING_BATCH_SIZE.get());
  std::optional<kvs::Range> pending = std::move(range);
  while (pending) {
    if (b.cancelled()) return fail(cancelled_error());
    auto rtx = TRY(b.factory->transaction(TransactionType::Read, LockType::Optimistic));
    auto got = rtx->batch(std::move(*pending), batch_size, true);
    (void)rtx->cancel();
    if (!got) return fail(std::move(got.error()));
    pending = std::move(got->next);
    if (got->values.empty()) break;
    TRY(index_batch(b, got->values, counter));
  }
  b.set_status(Phase::Updates, 0);
  while (b.hold->load() && !b.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const std::uint32_t fetch = at_least_one(cnf::NORMAL_FETCH_SIZE.get());
  // Ranges while they gain on the writers; the rest at once once few are
  // left, or once the writers queue as fast as ranges apply, or queue at
  // all while the build waits for an open writer.
  std::uint32_t bar = std::numeric_limits<std::uint32_t>::max();
  bool waited = false;
  for (;;) {
    if (b.cancelled()) return fail(cancelled_error());
    std::unique_lock q(b.queue_mu);
    const std::uint32_t from = b.to_index;
    const std::uint32_t left = b.next - from;
    const std::uint32_t to = b.range_end(left > fetch ? from + fetch : b.next);
    const bool outpaced = waited ? left > bar : left >= bar;
    if (outpaced || (left <= fetch && to == b.next)) {
      TRY(drain(b, counter));
      b.to_index = b.next = 0;
      b.direct = true;
      if (b.duplicate) b.set_error(*b.duplicate);
      else b.set_status(Phase::Built, 0);
      return {};
    }
    bar = left;
    waited = to == from;
    if (waited) {
      // The next change's writer is still open.
      q.unlock();
      b.wait_for_writer(from);
      continue;
    }
    TRY(apply_range(b, from, to, counter));
    b.to_index = to;
  }
}

// After a build failed: its queue goes, and the table's writers index
// their changes themselves; the marker stays, so that the queries leave
// the index aside until it is built again. A writer still open fails its
// commit on its number, as at the close of a complete build.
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
  b.to_index = b.next = 0;
  b.direct = true;
}

}  // namespace

std::size_t IndexBuilder::NamesHash::operator()(const Names& n) const {
  std::size_t h = std::hash<std::string>{}(n.ns);
  for (const std::string* s : {&n.db, &n.tb, &n.ix}) h = h * 1'000'003u ^ std::hash<std::string>{}(*s);
  return h;
}

IndexBuilder::IndexBuilder(const kvs::TransactionStarter& factory) : factory_(&factory) {}

IndexBuilder::~IndexBuilder() { stop(); }

IndexBuilder::Shard& IndexBuilder::shard(const Names& n) const { return shards_[NamesHash{}(n) % kShards]; }

std::shared_ptr<IndexBuilder::Building> IndexBuilder::find(const Names& n, const std::vector<std::uint8_t>& def) const {
  Shard& s = shard(n);
  std::shared_lock l(s.mu);
  auto it = s.map.find(n);
  if (it == s.map.end()) return nullptr;
  for (const Entry& e : it->second)
    if (e.definition == def) return e.building;
  return nullptr;
}

std::optional<ctx::BuildingStatus> IndexBuilder::status(std::string_view ns, std::string_view db,
                                                        const sql::DefineIndexStatement& ix) const {
  if (entries_.load() == 0) return std::nullopt;
  auto def = rev::to_stored_value(ix);
  if (!def) return std::nullopt;
  auto b = find(Names{std::string(ns), std::string(db), ix.what, ix.name}, *def);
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
  b->owner = tx.get();
  auto def = TRY(rev::to_stored_value(b->definition));
  Names n{b->ns, b->db, ix.what, ix.name};
  std::shared_ptr<Building> replaced;
  {
    Shard& s = shard(n);
    std::unique_lock l(s.mu);
    if (stopped_) return fail(err::unreachable("The index builder has stopped"));
    auto& list = s.map[n];
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->definition != def) continue;
      if (!it->building->finished) return fail(err::IndexAlreadyBuilding(sql::escape::ident_text(ix.name)));
      replaced = std::move(it->building);
      list.erase(it);
      --entries_;
      break;
    }
    list.push_back(Entry{std::move(def), b});
    ++entries_;
  }
  if (replaced) replaced->stop_and_wait();
  std::weak_ptr<IndexBuilder> self = weak_from_this();
  tx->on_completion([self, b](bool committed) {
    b->owner = nullptr;
    auto me = self.lock();
    if (!me) return;
    if (committed) me->start(b);
    else me->forget(b);
  });
  return {};
}

void IndexBuilder::start(const std::shared_ptr<Building>& b) {
  std::lock_guard l(b->task_mu);
  if (b->cancelled() || stopped_) {
    b->finished = true;
    return;
  }
  b->writers_mark = factory_->writers_mark();
  auto t = base::thread::Thread::spawn(base::thread::kQueryStack, [b] {
    auto r = run(*b);
    // The queue goes first: once the status says error, nothing is queued.
    if (!r && !b->cancelled()) {
      drop_queue(*b);
      b->set_error(std::move(r.error()));
    }
    b->finished = true;
  });
  if (!t) {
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
  auto def = TRY(rev::to_stored_value(ix));
  Names n{*opt.ns, *opt.db, ix.what, ix.name};
  Shard& s = shard(n);
  std::shared_lock l(s.mu);
  auto it = s.map.find(n);
  if (it == s.map.end()) return ctx::ConsumeResult::Ignored;
  Building* found = nullptr;
  std::shared_ptr<Building> held;
  for (const Entry& e : it->second)
    if (e.definition == def) held = e.building;
  if (!held) return ctx::ConsumeResult::Ignored;
  found = held.get();
  Building& b = *found;
  std::unique_lock q(b.queue_mu, std::defer_lock);
  while (!q.try_lock_for(std::chrono::milliseconds(10)))
    if (const ctx::Done d = ctx->done(); d != ctx::Done::None) return fail(ctx::stop_error(d));
  if (b.direct) return ctx::ConsumeResult::Ignored;
  auto tx = TRY(ctx->tx());
  if (b.next == std::numeric_limits<std::uint32_t>::max())
    return fail(err::Internal("the queue of the build of index " + sql::escape::ident_text(ix.name) + " is full"));
  rev::Appending a{std::move(old_values), std::move(new_values), rid.id};
  old_values.reset();
  new_values.reset();
  const std::uint32_t number = b.next++;
  {
    std::lock_guard o(b.open_mu);
    b.open.insert(number);
  }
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
  std::vector<std::shared_ptr<Building>> stopped;
  std::vector<Names> names;
  for (Shard& s : shards_) {
    std::unique_lock l(s.mu);
    for (auto it = s.map.begin(); it != s.map.end();) {
      if (!matches(it->first)) {
        ++it;
        continue;
      }
      for (Entry& e : it->second) stopped.push_back(std::move(e.building));
      entries_ -= it->second.size();
      names.push_back(it->first);
      it = s.map.erase(it);
    }
  }
  for (auto& b : stopped) b->stop_and_wait();
  if (tx == nullptr || names.empty()) return;
  // A writer may have queued a change after `tx` began, or may commit one
  // later; deleting every number not yet applied makes either commit fail
  // instead of leaving a queue entry that a later build would misread.
  for (const auto& b : stopped) {
    std::uint32_t from, to;
    {
      std::lock_guard q(b->queue_mu);
      from = b->to_index;
      to = b->next;
    }
    for (std::uint32_t n = from; n < to; ++n)
      if (!tx->del(key::index::ia(b->ns, b->db, b->definition.what, b->definition.name, n))) break;
  }
  // What the stopped builds and their writers committed after `tx` began is
  // not in its snapshot, so its deletes miss it.
  const kvs::TransactionStarter* factory = factory_;
  std::weak_ptr<IndexBuilder> self = weak_from_this();
  tx->on_completion([self, factory, tx, names = std::move(names), stopped = std::move(stopped)](bool committed) {
    if (!committed) {
      // The indexes stay, still marked: their builds start over.
      if (auto me = self.lock()) me->restart(stopped, tx);
      return;
    }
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

void IndexBuilder::restart(const std::vector<std::shared_ptr<Building>>& stopped, const kvs::Transaction* ending) {
  // Builds registered by the same transaction are forgotten once it has
  // ended; they must not refuse the builds started over here.
  for (Shard& s : shards_) {
    std::unique_lock l(s.mu);
    for (auto& [n, list] : s.map) {
      auto gone = std::remove_if(list.begin(), list.end(), [&](const Entry& e) {
        return e.building->owner.load() == ending && !e.building->finished;
      });
      for (auto it = gone; it != list.end(); ++it) it->building->finished = true;
      entries_ -= static_cast<std::size_t>(list.end() - gone);
      list.erase(gone, list.end());
    }
  }
  for (const auto& old : stopped) {
    if (stopped_) return;
    auto t = factory_->transaction(TransactionType::Write, LockType::Optimistic);
    if (!t) continue;
    auto step = [&]() -> Result<void> {
      const auto& ix = old->definition;
      auto current = (*t)->get_tb_index(old->ns, old->db, ix.what, ix.name);
      if (!current) return {};
      if (!TRY((*t)->get(key::index::ib(old->ns, old->db, ix.what, ix.name)))) return {};
      if (TRY(rev::to_stored_value(**current)) != TRY(rev::to_stored_value(ix))) return {};
      // What the stopped build wrote goes, as at start-up; the index stays
      // marked. That build may have committed its trees into caches after
      // the stop dropped them: the new trees, from generation 0 again, get
      // a build of their own.
      TRY((*t)->delp(key::index::index_prefix(old->ns, old->db, ix.what, ix.name)));
      TRY((*t)->del(key::index::bs(old->ns, old->db, ix.what, ix.name)));
      TRY(trees::renew_tree_build(**t, old->ns, old->db, ix.what));
      TRY(begin_entries(**t, old->ns, old->db, ix));
      TRY((*t)->set(key::index::ib(old->ns, old->db, ix.what, ix.name), kvs::Val{}));
      ctx::Context c = ctx::Context::child(ctx::Context::freeze(ctx::Context::concurrent(old->context)));
      c.set_transaction(*t);
      return build(ctx::Context::freeze(std::move(c)), old->options, ix);
    };
    (void)ended(step(), **t);
  }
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
