#include "engine/kvs/tx/transaction.h"

#include <algorithm>
#include <limits>

#include "base/memory_account.h"
#include "base/serial.h"

namespace engine::kvs {

Transaction::Guard::~Guard() {
  if (tx_ == nullptr) return;
  tx_->owner_.store(std::thread::id{}, std::memory_order_relaxed);
  tx_->mu_.unlock();
}

// The catalogue cache keeps what was read through this transaction; a
// rollback past a catalogue write may take back what it read since, so the
// cache is emptied then, and only then.
class Transaction::CatalogueCacheFollower final : public PointFollower {
 public:
  explicit CatalogueCacheFollower(Transaction& tx) : tx_(tx) {}
  void point(base::PointOp op) override {
    switch (op) {
      case base::PointOp::Set:
        marks_.push_back(kept());
        return;
      case base::PointOp::Rollback:
        if (marks_.empty()) return;
        if (const std::uint64_t now = kept(); now != marks_.back()) {
          tx_.cache().clear();
          undone_ += now - marks_.back();
        }
        marks_.pop_back();
        return;
      case base::PointOp::Release:
        if (!marks_.empty()) marks_.pop_back();
        return;
    }
  }
  std::size_t depth() const override { return marks_.size(); }

 private:
  // The catalogue writes that no rollback has taken back.
  std::uint64_t kept() const { return tx_.inner_.catalogue_writes() - undone_; }

  Transaction& tx_;
  std::uint64_t undone_ = 0;
  // kept() at each open point.
  std::vector<std::uint64_t> marks_;
};

Transaction::Transaction(Transactor inner)
    : inner_(std::move(inner)), shared_reads_(inner_.backend().concurrent_reads()), serial_(base::next_serial()) {
  followers_.push_back(std::make_shared<CatalogueCacheFollower>(*this));
}
Transaction::Transaction(Transactor inner, std::uint64_t cache_capacity)
    : Catalogue(cache_capacity),
      inner_(std::move(inner)),
      shared_reads_(inner_.backend().concurrent_reads()),
      serial_(base::next_serial()) {
  followers_.push_back(std::make_shared<CatalogueCacheFollower>(*this));
}

// As Guard, for a read: the store's allocations are not refused while it
// is held.
class Transaction::ReadGuard {
 public:
  ReadGuard(ReadGuard&& o) noexcept : tx_(std::exchange(o.tx_, nullptr)), unrefused_(std::move(o.unrefused_)) {}
  ReadGuard& operator=(ReadGuard&&) = delete;
  ~ReadGuard() {
    if (tx_ == nullptr) return;
    if (tx_->shared_reads_) {
      tx_->mu_.unlock_shared();
      return;
    }
    tx_->owner_.store(std::thread::id{}, std::memory_order_relaxed);
    tx_->mu_.unlock();
  }

 private:
  friend class Transaction;
  explicit ReadGuard(Transaction* tx) : tx_(tx) {}
  Transaction* tx_;
  base::memory::Unrefusing unrefused_;
};

Transaction::~Transaction() { complete(false); }

namespace {

bool starts_with(const Key& k, const Key& p) { return k.size() >= p.size() && std::equal(p.begin(), p.end(), k.begin()); }

}  // namespace

void Transaction::defer(Key prefix, std::shared_ptr<Deferred> d) {
  std::lock_guard lock(deferred_mu_);
  deferred_.emplace_back(std::move(prefix), std::move(d));
  any_deferred_.store(true, std::memory_order_relaxed);
  defers_.fetch_add(1, std::memory_order_release);
}

void Transaction::follow_points(std::shared_ptr<PointFollower> f) {
  const base::memory::Unrefusing unrefused;
  std::lock_guard lock(deferred_mu_);
  for (std::size_t i = 0; i < deferred_points_.size(); ++i) f->point(base::PointOp::Set);
  followers_.push_back(std::move(f));
}

std::shared_ptr<Transaction::Deferred> Transaction::take_deferred(const Key& prefix) {
  std::lock_guard lock(deferred_mu_);
  for (auto it = deferred_.begin(); it != deferred_.end(); ++it) {
    if (it->first != prefix) continue;
    std::shared_ptr<Deferred> d = std::move(it->second);
    deferred_.erase(it);
    any_deferred_.store(!deferred_.empty(), std::memory_order_relaxed);
    return d;
  }
  return nullptr;
}

std::shared_ptr<Transaction::Deferred> Transaction::find_deferred(const Key& prefix) {
  if (!any_deferred_.load(std::memory_order_relaxed)) return nullptr;
  std::lock_guard lock(deferred_mu_);
  for (const auto& [p, d] : deferred_)
    if (p == prefix) return d;
  return nullptr;
}

// Each is taken out before it flushes, so its own writes never flush it again.
Result<void> Transaction::flush_where(const std::function<bool(const Key& prefix)>& meets) {
  // A flush taken out of the list and refused midway would lose its writes:
  // whatever step asked for it, nothing here is refused.
  const base::memory::Unrefusing unrefused;
  std::vector<std::shared_ptr<Deferred>> due;
  {
    std::lock_guard lock(deferred_mu_);
    for (auto it = deferred_.begin(); it != deferred_.end();) {
      if (meets(it->first)) {
        due.push_back(std::move(it->second));
        it = deferred_.erase(it);
      } else {
        ++it;
      }
    }
    any_deferred_.store(!deferred_.empty(), std::memory_order_relaxed);
  }
  for (auto& d : due) {
    if (auto r = d->flush(*this); !r) {
      std::lock_guard lock(deferred_mu_);
      if (!deferred_failed_) deferred_failed_ = r.error();
      return r;
    }
  }
  return {};
}

Result<void> Transaction::flush_deferred() {
  if (!any_deferred_.load(std::memory_order_relaxed)) return {};
  return flush_where([](const Key&) { return true; });
}

Result<void> Transaction::flush_under(const Key& prefix) {
  return flush_touching(prefix_range(prefix));
}

Result<void> Transaction::flush_touching(const Result<Key>& key) {
  if (!key) return {};
  return flush_where([&](const Key& p) { return starts_with(*key, p); });
}

// [start, end) holds a key under `p` when it starts under `p`, or starts
// before `p` and ends after it.
Result<void> Transaction::flush_touching(const Range& range) {
  return flush_where([&](const Key& p) {
    if (starts_with(range.start, p)) return range.start < range.end;
    return range.start < p && p < range.end;
  });
}

// In one order for every operation: the store with what the transactor
// keeps beside it, then the rest: the list of held writes and the
// followers (the catalogue cache's among them) under the list's lock, each
// held write's own hook outside it. The layers' hooks run under their
// turn, as their own changes do, and outside the list's lock, which their
// reads may want. Nothing here is refused: a point set in the store and
// not beside it, or rolled back halfway, would undo the wrong writes.
Result<void> Transaction::save_point(base::PointOp op) {
  std::lock_guard turn(deferred_turn_);
  const base::memory::Unrefusing unrefused;
  std::size_t store_depth = 0;
  {
    auto g = TRY(acquire());
    TRY(g->save_point(op));
    store_depth = g->point_depth();
  }
  std::vector<std::pair<Key, std::shared_ptr<Deferred>>> held;
  {
    std::lock_guard lock(deferred_mu_);
    switch (op) {
      case base::PointOp::Set:
        deferred_points_.push_back(deferred_);
        held = deferred_;
        break;
      case base::PointOp::Rollback:
        if (deferred_points_.empty()) return {};
        // What was held at the point comes back, flushed since or not; what
        // was first held after it goes.
        deferred_ = std::move(deferred_points_.back());
        deferred_points_.pop_back();
        held = deferred_;
        any_deferred_.store(!deferred_.empty(), std::memory_order_relaxed);
        defers_.fetch_add(1, std::memory_order_release);
        break;
      case base::PointOp::Release:
        if (deferred_points_.empty()) return {};
        held = std::move(deferred_points_.back());
        deferred_points_.pop_back();
        break;
    }
    for (auto& f : followers_) f->point(op);
  }
  for (auto& [prefix, d] : held) d->point(op);
  return points_in_step(store_depth, held);
}

// A part out of step would take back, at its next rollback, what another
// point's writes hold: said here, at the operation that parted them.
Result<void> Transaction::points_in_step(std::size_t store_depth,
                                         const std::vector<std::pair<Key, std::shared_ptr<Deferred>>>& held) {
  bool in_step = true;
  {
    std::lock_guard lock(deferred_mu_);
    in_step = deferred_points_.size() == store_depth;
    for (const auto& f : followers_) in_step = in_step && f->depth() == store_depth;
  }
  for (const auto& [prefix, d] : held) in_step = in_step && d->depth() <= store_depth;
  if (!in_step) return fail(err::unreachable("A transaction's save points are out of step with its store's"));
  return {};
}

void Transaction::on_completion(std::function<void(bool committed)> action) {
  std::optional<bool> ended;
  {
    std::lock_guard lock(completion_mu_);
    if (!outcome_) {
      on_completion_.push_back(std::move(action));
      return;
    }
    ended = outcome_;
  }
  action(*ended);
}

std::optional<bool> Transaction::outcome() const {
  std::lock_guard lock(completion_mu_);
  return outcome_;
}

void Transaction::complete(bool committed) {
  std::vector<std::function<void(bool)>> actions;
  {
    std::lock_guard lock(completion_mu_);
    if (outcome_) return;
    outcome_ = committed;
    actions.swap(on_completion_);
  }
  for (auto& a : actions) a(committed);
}

// The shared definitions keep namespaces, databases and tables.
bool Transaction::names_shared_definition(const Key& key) {
  using Of = key::Level::Of;
  const auto e = key::catalogue_entry(key);
  return e && (e->is(Of::Root, "ns") || e->is(Of::Namespace, "db") || e->is(Of::Database, "tb"));
}

Result<void> Transaction::commit_inner(bool checked) {
  if (!shared_defs_ || !wrote_definitions_.load(std::memory_order_seq_cst)) return inner_.commit(checked);
  shared_defs_->commit_begins();
  Result<void> r = inner_.commit(checked);
  shared_defs_->commit_ends();
  return r;
}

Result<void> Transaction::flush_before_commit() {
  TRY(flush_deferred());
  std::lock_guard lock(deferred_mu_);
  if (deferred_failed_) return fail(*deferred_failed_);
  return {};
}

Result<Transaction::Guard> Transaction::acquire(std::source_location at) {
  // Only this thread ever stores its own id, so the test cannot race.
  if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id())
    return fail(err::unreachable("Tried to use a transaction while this thread holds its lock", at));
  mu_.lock();
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  return Guard(this);
}

Result<Transaction::Guard> Transaction::lock(std::source_location at) { return acquire(at); }

// A thread that holds the guard never holds mu_ shared as well, so the
// same test keeps a nested read from waiting for itself.
Result<Transaction::ReadGuard> Transaction::acquire_read() {
  if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id())
    return fail(err::unreachable("Tried to use a transaction while this thread holds its lock"));
  if (shared_reads_) {
    mu_.lock_shared();
  } else {
    mu_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  return ReadGuard(this);
}

// The transactor's call under the hold `take` gives: a read's, or the
// whole mutex.
#define UNDER(take, call)                        \
  do {                                           \
    auto g = take();                             \
    if (!g) return fail(std::move(g.error())); \
    return inner_.call;                          \
  } while (false)
#define READ(call) UNDER(acquire_read, call)
#define HELD(call) UNDER(acquire, call)

// Both end the transaction whatever the store answers, unless the mutex
// was never taken.
Result<void> Transaction::cancel() {
  {
    std::lock_guard lock(deferred_mu_);
    deferred_.clear();
    deferred_points_.clear();
    followers_.clear();
    any_deferred_.store(false, std::memory_order_relaxed);
  }
  Result<void> r;
  {
    auto g = acquire();
    if (!g) return fail(std::move(g.error()));
    r = inner_.cancel();
  }
  complete(false);
  return r;
}

Result<void> Transaction::commit() { return commit_writing(false, {}); }

Result<void> Transaction::commit_with_changes(const CommitTurn::Ask& ask) { return commit_writing(true, ask); }

Result<void> Transaction::commit_writing(bool changes, const CommitTurn::Ask& ask) {
  if (auto held = flush_before_commit(); !held) {
    (void)cancel();
    return held;
  }
  Result<void> r;
  // The keys of a commit the tables' check refused, taken before it is
  // cancelled.
  std::optional<std::vector<HashedKey>> refused;
  {
    auto g = acquire();
    if (!g) return fail(std::move(g.error()));
    if (auto w = changes ? inner_.write_changes() : Result<void>(); !w) {
      (void)inner_.cancel();
      r = fail(std::move(w).error());
    } else if (ask.turn == nullptr && turn_ == nullptr) {
      r = commit_inner();
    } else {
      const CommitTurn::Ask background{turn_, nullptr, std::nullopt, {}, CommitTurn::Yields::ToNone};
      const CommitTurn::Ask& a = ask.turn != nullptr ? ask : background;
      const TablesTouched& tables = inner_.tables_touched();
      r = a.turn->through(
          a,
          [&](std::vector<HashedKey>& keys) -> Result<void> {
            TRY(inner_.backend().keys_to_commit(keys));
            written_by_table(tables, keys);
            return {};
          },
          [&](std::vector<HashedKey>& keys, std::vector<HashedKey>& unmet) {
            inner_.backend().keys_read_for_condition(keys);
            compared_by_table(tables, keys);
            unmet_by_table(tables, unmet);
          },
          [&](bool checked) -> Result<void> {
            const std::optional<std::uint64_t> snapshot = inner_.backend().snapshot_position();
            if (!snapshot) return commit_inner(checked);
            const SlotWait wait{a.until, a.stop ? &a.stop : nullptr};
            // A commit that gathers its writes for seconds ends at its
            // deadline or its stop as its waits do, unmade.
            const BackendTransaction::CommitStop stop = [&a]() -> std::optional<Error> {
              if (a.until && std::chrono::steady_clock::now() >= *a.until) return Error(err::QueryTimedout());
              return a.stop ? a.stop() : std::nullopt;
            };
            auto made = a.turn->tables().through(
                tables, *snapshot, wait,
                [&] {
                  inner_.backend().stop_commit_when(&stop);
                  auto c = commit_inner(checked);
                  inner_.backend().stop_commit_when(nullptr);
                  return c;
                },
                [&] { return inner_.backend().commit_position().value_or(std::numeric_limits<std::uint64_t>::max()); });
            // Refused before the store saw it: what it would have written
            // is what the run holds.
            if (!made && made.error().retryable() && ask.rerun != nullptr && !inner_.closed()) {
              const base::memory::Charging none(nullptr);
              refused.emplace();
              (void)inner_.backend().keys_to_commit(*refused);
            }
            return made;
          });
      // Refused by the turn, the commit was never made.
      if (!r && !inner_.closed()) (void)inner_.cancel();
    }
    if (!r && r.error().retryable() && ask.rerun != nullptr) {
      const base::memory::Charging none(nullptr);
      std::vector<HashedKey> keys;
      if (refused) {
        keys = std::move(*refused);
        inner_.backend().keys_read_for_condition(keys);
      } else {
        inner_.backend().keys_checked(keys);
      }
      compared_by_table(inner_.tables_touched(), keys);
      ask.rerun->note(std::move(keys));
    }
  }
  complete(r.has_value());
  return r;
}

#define FLUSH(what)                                                   \
  do {                                                                \
    if (any_deferred_.load(std::memory_order_relaxed)) TRY(flush_touching(what)); \
  } while (false)

Result<std::optional<Val>> Transaction::get(Result<Key> key, Version version) {
  FLUSH(key);
  READ(get(std::move(key), version));
}
Result<std::vector<Pair>> Transaction::getr(Range range, Version version) {
  FLUSH(range);
  READ(getr(std::move(range), version));
}
Result<std::vector<Key>> Transaction::keys(Range range, std::uint32_t limit, Version version) {
  FLUSH(range);
  READ(keys(std::move(range), limit, version));
}
Result<std::vector<Pair>> Transaction::scan(Range range, std::uint32_t limit, Version version) {
  FLUSH(range);
  READ(scan(std::move(range), limit, version));
}
Result<bool> Transaction::scan_into(Range range, std::uint32_t limit, std::size_t bytes, Version version,
                                    PairBuffer& out) {
  FLUSH(range);
  READ(scan_into(std::move(range), limit, bytes, version, out));
}
Result<std::vector<Pair>> Transaction::scanr(Range range, std::uint32_t limit, Version version) {
  FLUSH(range);
  READ(scanr(std::move(range), limit, version));
}
Result<Count> Transaction::count(Range range, std::uint32_t limit, Version version) {
  FLUSH(range);
  READ(count(std::move(range), limit, version));
}
Result<Batch> Transaction::batch(Range range, std::uint32_t size, bool values, Version version) {
  FLUSH(range);
  READ(batch(std::move(range), size, values, version));
}
Result<Batch> Transaction::batch_versions(Range range, std::uint32_t size) {
  FLUSH(range);
  READ(batch_versions(std::move(range), size));
}

Result<Transaction::Remembered> Transaction::get_remembered(Result<Key> key, Decode decode) {
  FLUSH(key);
  if (!key) return fail(std::move(key.error()));
  auto g = acquire_read();
  if (!g) return fail(std::move(g.error()));
  // Nothing changes the count while mu_ is held, shared or whole.
  const std::uint64_t changes = inner_.changes();
  {
    std::lock_guard lock(remembered_mu_);
    if (changes != remembered_at_) {
      remembered_.clear();
      remembered_at_ = changes;
    }
    if (auto it = remembered_.find(*key); it != remembered_.end()) return it->second;
  }
  // Readers side by side may both read and decode the key; they keep
  // equal values, and the first stays.
  auto stored = inner_.get(*key);
  if (!stored) return fail(std::move(stored.error()));
  Remembered v = TRY(decode(*stored));
  std::lock_guard lock(remembered_mu_);
  if (remembered_.size() >= kRememberedKeys) remembered_.clear();
  auto [it, fresh] = remembered_.emplace(std::move(*key), v);
  return fresh ? v : it->second;
}

Result<void> Transaction::del(Result<Key> key) {
  FLUSH(key);
  note_write(key);
  HELD(del(std::move(key)));
}
Result<void> Transaction::reading_whole(std::string_view ns, std::string_view db, std::string_view tb) {
  auto g = acquire();
  if (!g) return fail(std::move(g.error()));
  inner_.reading_whole(ns, db, tb);
  return {};
}
Result<void> Transaction::delr(Range range) {
  FLUSH(range);
  note_range_write();
  HELD(delr(std::move(range)));
}
Result<void> Transaction::delp(Result<Key> prefix) {
  if (prefix) FLUSH(prefix_range(*prefix));
  note_range_write();
  HELD(delp(std::move(prefix)));
}
Result<void> Transaction::erase(Result<Key> key) {
  FLUSH(key);
  note_write(key);
  HELD(clr(std::move(key)));
}
Result<void> Transaction::erasep(Result<Key> prefix) {
  if (prefix) FLUSH(prefix_range(*prefix));
  note_range_write();
  HELD(clrp(std::move(prefix)));
}

#undef FLUSH
#undef READ
#undef HELD
#undef UNDER

}  // namespace engine::kvs
