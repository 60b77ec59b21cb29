#pragma once
// One query's handle on the store: the transactor behind one mutex. Every
// key operation takes the mutex for exactly its own transactor call and
// returns the transactor's result unchanged; state checks (finished,
// read-only, versions) are made below. The handle is shared by every task
// of a query. Where the back end allows reads at once (a read-only
// transaction), reads share the mutex and every other operation still
// holds it alone: the tasks of a query read side by side.
//
// The mutex is not re-entrant. A thread that calls an operation while it
// holds the guard from `lock` (or while another call of its own is under
// way) fails with Unreachable at once instead of waiting for itself.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <source_location>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/gate.h"
#include "base/memory_account.h"
#include "base/save_points.h"
#include "engine/kvs/commit_turn.h"
#include "engine/kvs/cache/shared.h"
#include "engine/kvs/tr.h"
#include "engine/kvs/tx/catalogue.h"

namespace engine::kvs {

// The catalogue operations and the transaction cache come from Catalogue.
class Transaction : public Catalogue {
 public:
  // Exclusive use of the transactor until dropped. Must be dropped on the
  // thread that took it. While it is held nothing the thread allocates is
  // refused (base::memory::Unrefusing): the store is not safe for an
  // allocation refused midway, and every call into it passes here or
  // through the read hold, so that a step that reads the store needs no
  // shield of its own for it.
  class Guard {
   public:
    Guard(Guard&& o) noexcept : tx_(std::exchange(o.tx_, nullptr)), unrefused_(std::move(o.unrefused_)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard();
    Transactor& operator*() const { return tx_->inner_; }
    Transactor* operator->() const { return &tx_->inner_; }

   private:
    friend class Transaction;
    explicit Guard(Transaction* tx) : tx_(tx) {}
    Transaction* tx_;
    base::memory::Unrefusing unrefused_;
  };

  // The cache holds MARQUEE_TRANSACTION_CACHE_SIZE entries, or cache_capacity.
  explicit Transaction(Transactor inner);
  Transaction(Transactor inner, std::uint64_t cache_capacity);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // An unfinished transaction ends here, not committed.
  ~Transaction();

  // Waits for the mutex. Unreachable when this thread holds it already.
  Result<Guard> lock(std::source_location at = std::source_location::current());
  // Held by one record from its save point to that point's release or
  // rollback, so that concurrent records never pop each other's points;
  // re-entrant for the statements nested in that record.
  base::TaskGate& save_point_gate() { return save_points_; }
  // A save point set, rolled back to or released, for all the transaction
  // keeps: the store's writes with the change-feed mutations and sequence
  // ids the transactor keeps beside them, the catalogue cache, and what the
  // layers above hold back (Deferred) or keep (PointFollower). A rollback
  // gives back each as it was at the innermost point, a release keeps each.
  // Takes the mutex for the transactor's part. Rolling back or releasing
  // with no point set fails as the back end says.
  Result<void> save_point(base::PointOp op);

  // ---- lifecycle: both finish the transaction, even when the store fails.
  Result<void> cancel();
  // Through the store's turn at committing (commit_turn.h) when the
  // transaction was given one, as background work, which waits for no
  // run's hold.
  Result<void> commit();
  // Writes the buffered change-feed entries, then commits them with the
  // other writes under one hold of the mutex; cancels when the entries
  // fail to write. Through the turn as `ask` says when it names one, else
  // as commit. A commit that fails for another's write notes its keys with
  // its run (Ask::rerun).
  Result<void> commit_with_changes(const CommitTurn::Ask& ask = {});
  // The turn every commit of this transaction passes; set by whoever began
  // it, before its first commit.
  void set_commit_turn(CommitTurn* turn) { turn_ = turn; }
  // Runs `action` once when the transaction ends, told whether it committed
  // (a failed commit did not), outside the mutex and in the order added; at
  // once when it has ended already.
  void on_completion(std::function<void(bool committed)> action);
  // Whether it has ended, and then whether it committed; set before the
  // actions above run.
  std::optional<bool> outcome() const;
  // The back end's positions in its order of commits (BackendTransaction),
  // read without the mutex: the snapshot's is fixed from the start, the
  // commit's once the commit returned.
  std::optional<std::uint64_t> snapshot_position() { return inner_.backend().snapshot_position(); }
  std::optional<std::uint64_t> commit_position() { return inner_.backend().commit_position(); }
  bool writeable() const { return inner_.writeable(); }
  // Noted by the step that hands something outside the store during the
  // transaction (a row to the client as it is made, a call to a remote
  // service): such a transaction is never run again after a failed commit,
  // or what it did out there would happen twice.
  void note_reached_outside() { reached_outside_.store(true, std::memory_order_relaxed); }
  bool reached_outside() const { return reached_outside_.load(std::memory_order_relaxed); }
  // What a reader that keeps what it read compares: the transaction and
  // how often what it reads has changed (a write, delete, roll back or end
  // through it, or a write held back by a layer above). Equal stamps mean
  // nothing changed in between. Read without the mutex; take it before
  // the read whose result is kept.
  struct Stamp {
    std::uint64_t tx = 0;
    std::uint64_t changes = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  // Unique to this transaction within the process.
  std::uint64_t serial() const { return serial_; }
  Stamp stamp() const { return {serial_, inner_.changes() + defers_.load(std::memory_order_acquire)}; }

  // ---- writes a layer above holds back in memory for the keys under one
  // prefix. They reach the store before any operation of this handle that
  // touches such a key, before a commit and when flushed by name; a cancel
  // drops them. A failed flush makes the commit fail with its error.
  //
  // What a layer above keeps for this transaction beside its writes follows
  // the save points: it keeps what it held at each, so that a rollback
  // gives back exactly that and a release hands it to the point around.
  class PointFollower {
   public:
    virtual ~PointFollower() = default;
    virtual void point(base::PointOp op) = 0;
    // How many points it keeps: as many as are open, for a follower; for
    // held writes, those set while they were held.
    virtual std::size_t depth() const = 0;
  };
  // Held writes, their flush counting as a change. Told only of the points
  // set while they are held; what is held from a later point is dropped by
  // a rollback past it.
  class Deferred : public PointFollower {
   public:
    virtual Result<void> flush(Transaction& tx) = 0;
  };
  void defer(Key prefix, std::shared_ptr<Deferred> d);
  // A follower that holds no writes (the node caches a finish built from
  // them), told of every point from here on, having first been given one
  // point of its own for each point open now; its hook runs under the
  // list's lock and must not call this transaction.
  void follow_points(std::shared_ptr<PointFollower> f);
  // What is held for exactly `prefix`, taken back unflushed.
  std::shared_ptr<Deferred> take_deferred(const Key& prefix);
  // What is held for exactly `prefix`, left where it is.
  std::shared_ptr<Deferred> find_deferred(const Key& prefix);
  Result<void> flush_deferred();
  // Flushes what is held for keys under `prefix`: for a layer whose reads
  // must not flush it midway (they run where a flush could not be made
  // safe for a refused allocation of their own).
  Result<void> flush_under(const Key& prefix);
  // Whether anything is held back; a relaxed read, for a caller that would
  // otherwise build a prefix to flush for nothing.
  bool holds_deferred() const { return any_deferred_.load(std::memory_order_relaxed); }
  // Taken while a layer above changes what it holds, so that the tasks of
  // one query take turns.
  std::recursive_mutex& deferred_turn() { return deferred_turn_; }

  // ---- the definitions shared across the datastore's transactions
  // (cache/shared.h): `epoch` as confirmed after this transaction's snapshot.
  // Once this transaction writes or deletes a definition it reads its own,
  // and its commit moves the epoch on.
  void share_definitions(std::shared_ptr<cache::SharedDefinitions> shared, std::uint64_t epoch) {
    shared_defs_ = std::move(shared);
    shared_epoch_ = epoch;
  }
  std::optional<cache::Entry> shared_definition(const cache::CacheKeyRef& ref) const {
    if (!shared_defs_ || wrote_definitions_.load(std::memory_order_seq_cst)) return std::nullopt;
    return shared_defs_->get(shared_epoch_, ref);
  }
  // What this transaction read from the store, as a copy `copy(account)`
  // makes under the shared definitions' account (base/memory_shared.h).
  template <class Copy>
  void publish_definition(const cache::CacheKeyRef& ref, Copy&& copy) {
    if (!shared_defs_ || wrote_definitions_.load(std::memory_order_seq_cst)) return;
    auto [entry, bytes] = std::forward<Copy>(copy)(shared_defs_->account());
    shared_defs_->insert(shared_epoch_, ref, entry, bytes);
  }

  // ---- reads
  Result<std::optional<Val>> get(Result<Key> key, Version version = std::nullopt);
  // The whole range, read in batches under one hold of the mutex.
  Result<std::vector<Pair>> getr(Range range, Version version = std::nullopt);
  Result<std::vector<Key>> keys(Range range, std::uint32_t limit, Version version = std::nullopt);
  Result<std::vector<Pair>> scan(Range range, std::uint32_t limit, Version version = std::nullopt);
  // scan, the pairs appended to `out`, ending also past `bytes` of them;
  // whether it ended at either bound (BackendTransaction::scan_into).
  Result<bool> scan_into(Range range, std::uint32_t limit, std::size_t bytes, Version version, PairBuffer& out);
  // At most `limit` pairs from the range's end down, the last first.
  Result<std::vector<Pair>> scanr(Range range, std::uint32_t limit, Version version = std::nullopt);
  // The keys of the range, at most `limit`, counted under one hold of the
  // mutex.
  Result<Count> count(Range range, std::uint32_t limit, Version version = std::nullopt);
  // At most size pairs, and the range that continues after a full batch.
  Result<Batch> batch(Range range, std::uint32_t size, bool values, Version version = std::nullopt);
  Result<Batch> batch_versions(Range range, std::uint32_t size);

  // ---- records read again and again (a link that many rows follow): the
  // value `decode` makes of the key's stored bytes (absent: nullopt) is
  // kept and handed to the next read of the same key, until anything is
  // written, deleted or rolled back through this transaction, or it ends.
  // The transaction reads at its snapshot, so other transactions' writes
  // are not seen either way. At most kRememberedKeys keys are kept.
  using Remembered = std::shared_ptr<const sql::Value>;
  using Decode = Result<Remembered> (*)(const std::optional<Val>& stored);
  static constexpr std::size_t kRememberedKeys = 4096;
  Result<Remembered> get_remembered(Result<Key> key, Decode decode);

  // ---- writes
  template <class V>
  Result<void> set(Result<Key> key, V&& val, Version version = std::nullopt) {
    if (any_deferred_.load(std::memory_order_relaxed)) TRY(flush_touching(key));
    note_write(key);
    auto g = acquire();
    if (!g) return fail(std::move(g.error()));
    return inner_.set(std::move(key), std::forward<V>(val), version);
  }
  // set without a version.
  template <class V>
  Result<void> replace(Result<Key> key, V&& val) {
    if (any_deferred_.load(std::memory_order_relaxed)) TRY(flush_touching(key));
    note_write(key);
    auto g = acquire();
    if (!g) return fail(std::move(g.error()));
    return inner_.replace(std::move(key), std::forward<V>(val));
  }
  // Only an absent key: TxKeyAlreadyExists otherwise, nothing written.
  template <class V>
  Result<void> put(Result<Key> key, V&& val, Version version = std::nullopt) {
    if (any_deferred_.load(std::memory_order_relaxed)) TRY(flush_touching(key));
    note_write(key);
    auto g = acquire();
    if (!g) return fail(std::move(g.error()));
    return inner_.put(std::move(key), std::forward<V>(val), version);
  }

  // ---- the tables the commit touches beside those it writes (Transactor's)
  Result<void> reading_whole(std::string_view ns, std::string_view db, std::string_view tb);

  // ---- deletes
  Result<void> del(Result<Key> key);
  Result<void> delr(Range range);
  // [prefix, prefix followed by 0xFF).
  Result<void> delp(Result<Key> prefix);
  // The back end's second delete, for catalogue and node entries; on RocksDB
  // the same as del and delp.
  Result<void> erase(Result<Key> key);
  Result<void> erasep(Result<Key> prefix);

 private:
  // Marks the transaction as changing definitions when the key is one that
  // the shared definitions keep.
  void note_write(const Result<Key>& key) {
    if (shared_defs_ && key && names_shared_definition(*key)) wrote_definitions_.store(true, std::memory_order_seq_cst);
  }
  void note_range_write() {
    if (shared_defs_) wrote_definitions_.store(true, std::memory_order_seq_cst);
  }
  static bool names_shared_definition(const Key& key);
  // Whether every part keeps as many points as the store has open, after
  // an operation on them.
  Result<void> points_in_step(std::size_t store_depth,
                              const std::vector<std::pair<Key, std::shared_ptr<Deferred>>>& held);
  class CatalogueCacheFollower;
  // The back end's commit (without its check: Transactor::commit), with
  // the shared definitions' epoch moved on around it when this transaction
  // changed definitions.
  Result<void> commit_inner(bool checked = true);
  // Both commits: held writes flushed first, then, with `changes`, the
  // change-feed entries written under the same hold of the mutex as the
  // commit.
  Result<void> commit_writing(bool changes, const CommitTurn::Ask& ask);

  Result<Guard> acquire(std::source_location at = std::source_location::current());
  // A read's hold: shared where the back end allows reads at once, else
  // the whole mutex. Unreachable when this thread holds the guard.
  class ReadGuard;
  Result<ReadGuard> acquire_read();
  void complete(bool committed);
  Result<void> flush_before_commit();
  // Flushes what is held under prefixes the key or range meets.
  Result<void> flush_touching(const Result<Key>& key);
  Result<void> flush_touching(const Range& range);
  Result<void> flush_where(const std::function<bool(const Key& prefix)>& meets);

  std::shared_mutex mu_;
  base::TaskGate save_points_;
  CommitTurn* turn_ = nullptr;
  // The thread holding mu_ whole, so that a nested call fails instead of
  // hanging.
  std::atomic<std::thread::id> owner_{};
  Transactor inner_;
  // Whether reads take mu_ shared; fixed when the transaction begins.
  const bool shared_reads_;
  mutable std::mutex completion_mu_;
  // Set once the transaction has ended: whether it committed.
  std::optional<bool> outcome_;
  std::vector<std::function<void(bool)>> on_completion_;
  std::mutex deferred_mu_;
  std::recursive_mutex deferred_turn_;
  std::vector<std::pair<Key, std::shared_ptr<Deferred>>> deferred_;
  // What was held back at each open save point, innermost last.
  std::vector<std::vector<std::pair<Key, std::shared_ptr<Deferred>>>> deferred_points_;
  std::vector<std::shared_ptr<PointFollower>> followers_;
  std::atomic<bool> any_deferred_{false};
  std::atomic<std::uint64_t> defers_{0};
  std::optional<Error> deferred_failed_;
  const std::uint64_t serial_;
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(k.data()), k.size()));
    }
  };
  // Held under remembered_mu_ (within a hold of mu_, shared or whole),
  // valid while the transactor's change count is remembered_at_.
  std::mutex remembered_mu_;
  std::unordered_map<Key, Remembered, KeyHash> remembered_;
  std::uint64_t remembered_at_ = 0;
  std::shared_ptr<cache::SharedDefinitions> shared_defs_;
  std::uint64_t shared_epoch_ = cache::SharedDefinitions::kNoEpoch;
  std::atomic<bool> wrote_definitions_{false};
  std::atomic<bool> reached_outside_{false};
};

// Ends a failed step: the transaction is cancelled, a failing cancel is
// dropped, and the first error goes back.
inline std::unexpected<Error> abandon(Transaction& tx, Error e) {
  (void)tx.cancel();
  return std::unexpected(std::move(e));
}

}  // namespace engine::kvs
