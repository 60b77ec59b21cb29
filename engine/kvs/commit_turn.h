#pragma once
// The store's turn at committing. Every commit of a writable transaction
// passes it. A statement or block run again after a try's commit failed
// (a Rerun) holds the keys that commit wrote and read for a condition, the
// keys the store's check compared, from the moment it failed until the
// run has committed or given up:
//
// - A commit of the executor (a statement's or a block's) that writes one
//   of them waits until the run has let go, and then meets the run's writes
//   at its own check. A commit that is no run's try yields to every run; a
//   run's try yields only to the runs that held before it, so no two wait
//   for each other and the oldest waits for none.
// - Background work (index builds, node records, change-feed upkeep)
//   yields to no run: it never waits for a hold, so nothing a statement
//   holds can stall it, and nothing it holds can stall a statement.
// - A run's try begins once no commit that may write its keys is under way
//   and no older run holds one of them. From then on no commit writes them
//   but those the run does not stop (background work, older runs), and the
//   turn sees each of those pass. When none passed and every key the try's
//   commit compares was held from the try's start, the commit has no other
//   writer of them to meet: it commits without the store's check, which
//   could only fail it (RocksDB keeps too little history to check a long
//   try beside writers of other tables), and every commit that writes one
//   of its keys, background work too, waits the moment it takes. So a held
//   try commits, and a writer of its keys waits about one try.
// - A run that holding did not help lets go before its next try, and holds
//   nothing more: one whose try background work beat, or whose try's
//   commit wrote or compared keys it did not hold (its keys move with
//   others' writes, as an index entry of a value another changes does).
//   A table's records count as one key that every writer of them writes
//   and does not compare, so its run does not hold it, and that a build
//   over them compares, so the build's run holds it and the table's
//   writers wait for its next try; a writer compares its table's
//   definition, so its run holds that, and a change of the table's
//   definitions waits for the run (table_commits.h).
//
// The turn's states, who waits in each and for what:
// - Free (no run holds keys): a commit enters at once, counted, without a
//   look at its keys.
// - Looking (some run holds keys): each commit lists the keys it writes
//   and looks under the mutex. It waits while a commit without the check
//   shares one of them, and, if it is the executor's, while a run it yields
//   to holds one; then it enters, listed with its keys.
// - Before a try (Rerun::hold) a run waits until every commit that entered
//   without a look, and every listed one that writes one of its keys, has
//   left, and no older run holds one of them.
// Each of these waits wakes at least every kPoll and ends at the waiter's
// deadline (Ask::until) or when Ask::stop says so, failing with that
// error: the commit unmade, the run still holding until it ends. Work
// with neither (background work) waits only for a commit without the
// check, the time one commit takes.
//
// Locks, outer first: the transaction's own mutex (held by its commit
// throughout), then the turn's mutex, held only to look and to list, never
// while anything waits on another lock or on the store. A commit waits for
// room in the write buffers (rocksdb/write_room.h) inside the turn, after
// it entered, so a run's wait before its try may last while that commit
// waits for room; so does it for the locks of the tables it touches
// (table_commits.h), each held for one commit. No HNSW index or view lock
// is held in the turn: their writes are flushed before the commit reaches
// it, and their shared graphs take what committed after it has left.
//
// Keys are compared by a 64-bit hash each: two keys that share one only
// make a commit wait that need not have, and are held both by a run that
// holds one.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "base/memory_account.h"
#include "engine/err/error.h"
#include "engine/kvs/table_commits.h"

namespace engine::kvs {

using HashedKey = std::uint64_t;
HashedKey key_hash(std::span<const std::uint8_t> key) noexcept;

class CommitTurn {
 public:
  CommitTurn() = default;
  CommitTurn(const CommitTurn&) = delete;
  CommitTurn& operator=(const CommitTurn&) = delete;

  class Rerun;
  // Whose holds a commit waits for.
  enum class Yields : std::uint8_t {
    // The executor's: a statement's or a block's commit, a run's try.
    ToHolders,
    // Background work: none; it waits only for a commit without the check.
    ToNone,
  };
  // How a commit passes the turn, and how long a run waits before a try.
  struct Ask {
    CommitTurn* turn = nullptr;
    // The run this commit is a try of, which it yields to none younger
    // than; and which notes the keys of the commit when it fails for
    // another's write. Null: a commit that is no rerun's.
    Rerun* rerun = nullptr;
    // When the waiting statement's deadline passes: its wait ends there,
    // failing with the timeout's error.
    std::optional<std::chrono::steady_clock::time_point> until;
    // Asked while it waits, every kPoll: an error ends the wait, which
    // fails with it. None: it waits on.
    std::function<std::optional<Error>()> stop;
    Yields yields = Yields::ToHolders;
  };
  static constexpr std::chrono::milliseconds kPoll{10};

  // The tables' positions every commit through the turn is checked
  // against, inside the turn (table_commits.h).
  TableCommits& tables() { return tables_; }

  // One statement's or block's run of tries. Holds nothing until a try's
  // commit failed for another's write (note); lets go when it ends.
  class Rerun {
   public:
    explicit Rerun(CommitTurn* turn) noexcept : turn_(turn) {}
    ~Rerun();
    Rerun(const Rerun&) = delete;
    Rerun& operator=(const Rerun&) = delete;

    // Holds the keys a failed commit compared, with those it held before,
    // at once: from here the commits that yield to it wait, and none that
    // comes after the failure moves them before the next try.
    void note(std::vector<HashedKey> keys);
    // Before a try after the first: waits until no commit that may write
    // its keys is under way and no run that held before it holds one of
    // them, so that a try begun after it returns meets no write of them
    // but one the turn saw pass. A run that holding did not help (the
    // header's top) lets go instead, and holds nothing from then on. Fails
    // with what ended the wait (as a commit's wait ends, `bound`), still
    // holding. Without a turn, or holding nothing, nothing.
    Result<void> hold(const Ask& bound);
    bool holding() const noexcept { return ticket_ != 0; }

   private:
    friend class CommitTurn;
    CommitTurn* turn_;
    // 0 until it first holds, then its place in the order of runs.
    std::uint64_t ticket_ = 0;
    // The rest under the turn's mutex. Sorted, each once.
    std::vector<HashedKey> keys_;
    // Whether a commit this run did not stop wrote one of its keys since
    // its try began, and whether that was background work.
    bool beaten_ = false;
    bool beaten_by_background_ = false;
    // Whether its last try's commit wrote or compared a key it did not
    // hold.
    bool moved_ = false;
    // Let go for good.
    bool done_holding_ = false;
  };

  // Runs `commit` once the turn lets it in (see the header's top).
  // `written` (a Result<void>(std::vector<HashedKey>&)) appends the keys
  // the commit writes, `compared` (a void(std::vector<HashedKey>& read,
  // std::vector<HashedKey>& unmet)) those its check compares beside them
  // and those of the written that it does not compare (a table's records:
  // table_commits.h); both are asked only while some run holds keys,
  // `compared` only for a holding run's try. `commit` (a
  // Result<void>(bool checked)) commits, without the store's check when
  // `checked` is false. Fails with what `written` or the wait failed with,
  // the commit unmade.
  template <class Written, class Compared, class Commit>
  Result<void> through(const Ask& ask, Written&& written, Compared&& compared, Commit&& commit) {
    if (enter_at_once()) {
      const Leave leave{this, nullptr};
      return commit(true);
    }
    Passing p;
    {
      // The turn's bookkeeping, not the query's: a large commit's keys
      // would otherwise pass a low ceiling at the very commit.
      const base::memory::Charging none(nullptr);
      if (auto w = written(p.keys); !w) return w;
      if (ask.rerun != nullptr && ask.rerun->holding()) compared(p.read, p.unmet);
    }
    if (auto e = enter_when_free(ask, p); !e) return e;
    const Leave leave{this, &p};
    return commit(!p.unchecked);
  }

 private:
  // A commit entered after a look: its keys, sorted, and whether it
  // commits without the store's check. Made and freed outside any
  // account.
  struct Passing {
    std::vector<HashedKey> keys;
    // For a holding run's try: the keys its check compares beside, and
    // the written ones it does not compare.
    std::vector<HashedKey> read;
    std::vector<HashedKey> unmet;
    bool unchecked = false;
    Passing() = default;
    Passing(const Passing&) = delete;
    Passing& operator=(const Passing&) = delete;
    ~Passing();
  };
  struct Leave {
    CommitTurn* turn;
    Passing* passing;
    ~Leave() { turn->leave(passing); }
  };
  // Enters without a look at the holds when no run holds keys; false,
  // having entered nothing, otherwise.
  bool enter_at_once() noexcept;
  Result<void> enter_when_free(const Ask& ask, Passing& p);
  // Waits on `changed_` for a turn of kPoll at most; fails when `ask` says
  // to stop.
  Result<void> wait_once(std::unique_lock<std::mutex>& lock, const Ask& ask);
  void leave(Passing* p) noexcept;
  // Whether a commit as `ask` says, writing `keys` (sorted), must wait:
  // for a commit without the check that shares one, or for a run it
  // yields to.
  bool must_wait(const Ask& ask, const std::vector<HashedKey>& keys) const;
  // Whether `r` may begin its try: no commit that may write its keys under
  // way, no run it yields to holding one.
  bool free_for(const Rerun& r) const;
  void publish(Rerun& r, std::vector<HashedKey> keys);
  Result<void> hold(Rerun& r, const Ask& bound);
  void let_go(Rerun& r);
  void let_go_locked(Rerun& r);

  // The commits entered without a look and not yet left.
  std::atomic<std::int64_t> blind_{0};
  // Whether a run holds keys: commits then look.
  std::atomic<bool> looking_{false};
  // How many runs wait before their tries, for the blind commits too.
  std::atomic<int> draining_{0};
  std::mutex mu_;
  // Told when a commit that looked leaves while someone waits, when the
  // blind ones have ended while a run waits, and when a run lets go.
  std::condition_variable changed_;
  // The rest under mu_. In the order of their tickets.
  std::vector<Rerun*> holders_;
  std::vector<Passing*> passing_;
  // Those waiting on changed_.
  int waiters_ = 0;
  std::uint64_t next_ticket_ = 1;
  TableCommits tables_;
};

}  // namespace engine::kvs
