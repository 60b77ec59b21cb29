#pragma once
// The store's turn at committing for statements run again after a try's
// commit met another's write. A run of tries (Rerun) holds the keys that
// its failed tries wrote and read for a condition, the keys the store's
// check compared; a commit that writes one of them waits until that run
// has committed or given up, and then meets the run's writes at its own
// check, while a commit that writes none of them never waits. So writers
// that never pause cannot beat a rerun again and again, however long its
// tries take, and commits that share nothing with it go on beside it.
//
// Runs are served in the order they first held keys: a run's try begins,
// and its commit goes, once the runs that held before it and share its
// keys have let go; it waits for no run that held after it, so no two wait
// for each other and the oldest waits for none. Every wait ends when the
// waiting statement times out or is cancelled (Ask::until, Ask::stop),
// answering that instead of committing. Only the executor's statements
// and blocks commit through the turn; background work (index builds, node
// records) commits as it always did.
//
// Keys are compared by a 64-bit hash each: two keys that share one only
// make a commit wait that need not have.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engine/err/error.h"

namespace engine::kvs {

using HashedKey = std::uint64_t;
HashedKey key_hash(std::span<const std::uint8_t> key) noexcept;

class CommitTurn {
 public:
  CommitTurn() = default;
  CommitTurn(const CommitTurn&) = delete;
  CommitTurn& operator=(const CommitTurn&) = delete;

  class Rerun;
  // How a commit passes the turn, and how long a run waits before a try.
  struct Ask {
    CommitTurn* turn = nullptr;
    // The run this commit is a try of, which it yields to none younger
    // than; and which notes the keys of the commit when it fails for
    // another's write. Null: a commit that is no rerun's.
    Rerun* rerun = nullptr;
    // When the commit's own statement times out: its wait ends there, and
    // the commit fails unmade with the timeout's error.
    std::optional<std::chrono::steady_clock::time_point> until;
    // Asked while the commit waits, every kPoll: an error ends the wait,
    // and the commit fails with it unmade. None: it waits on.
    std::function<std::optional<Error>()> stop;
  };
  static constexpr std::chrono::milliseconds kPoll{10};

  // One statement's or block's run of tries. Holds nothing until a try's
  // failed commit noted its keys and the run went on to its next try;
  // lets go of them when it ends.
  class Rerun {
   public:
    explicit Rerun(CommitTurn* turn) noexcept : turn_(turn) {}
    ~Rerun();
    Rerun(const Rerun&) = delete;
    Rerun& operator=(const Rerun&) = delete;

    // The keys a failed commit compared, for the next hold.
    void note(std::vector<HashedKey> keys);
    // Holds what was noted, with what it held before, once every commit
    // under way has ended, then waits until no run that held before it
    // holds one of its keys: a try begun after it returns is beaten by no
    // commit but one that wrote keys this run did not hold. Fails with
    // what ended the wait (as a commit's wait ends, `bound`), still
    // holding. Without a turn or anything noted, nothing.
    Result<void> hold(const Ask& bound);
    bool holding() const noexcept { return ticket_ != 0; }

   private:
    friend class CommitTurn;
    CommitTurn* turn_;
    std::vector<HashedKey> noted_;
    // 0 until it first holds, then its place in the order of runs.
    std::uint64_t ticket_ = 0;
    // Sorted, each once; changed and read under the turn's mutex.
    std::vector<HashedKey> keys_;
  };

  // Runs `commit` (a Result<void>()) once no run that the commit yields to
  // holds a key it writes, and while no run is taking its hold. `written`
  // (a Result<void>(std::vector<HashedKey>&)) appends the keys the commit
  // writes; it is asked only while some run holds keys. Fails with what
  // `written` or the wait failed with, the commit unmade.
  template <class Written, class Commit>
  Result<void> through(const Ask& ask, Written&& written, Commit&& commit) {
    if (!enter_at_once()) {
      std::vector<HashedKey> keys;
      if (auto w = written(keys); !w) return w;
      if (auto e = enter_when_free(ask, std::move(keys)); !e) return e;
    }
    const Leave leave{this};
    return commit();
  }

 private:
  struct Leave {
    CommitTurn* turn;
    ~Leave() { turn->leave(); }
  };
  // Enters without a look at the holds when there are none, nor one being
  // taken; false, having entered nothing, otherwise.
  bool enter_at_once() noexcept;
  Result<void> enter_when_free(const Ask& ask, std::vector<HashedKey> keys);
  // Waits on `changed_` for a turn of kPoll at most; fails when `ask` says
  // to stop.
  Result<void> wait_once(std::unique_lock<std::mutex>& lock, const Ask& ask);
  void leave() noexcept;
  // The run of `holders_` that a commit of `self` writing `keys` (sorted)
  // must wait for; null when none.
  const Rerun* blocking(const Rerun* self, const std::vector<HashedKey>& keys) const;
  Result<void> hold(Rerun& r, const Ask& bound);
  void let_go(Rerun& r);

  // The commits entered and not yet left.
  std::atomic<std::int64_t> in_flight_{0};
  // Whether a run holds keys or is taking its hold: commits then look.
  std::atomic<bool> looking_{false};
  // Whether a run waits for the commits under way to end.
  std::atomic<bool> draining_{false};
  std::mutex mu_;
  // Told when the commits under way have ended, for a run taking its hold.
  std::condition_variable drained_;
  // Told when a run lets go or has taken its hold.
  std::condition_variable changed_;
  // In the order of their tickets.
  std::vector<Rerun*> holders_;
  int taking_ = 0;
  std::uint64_t next_ticket_ = 1;
};

}  // namespace engine::kvs
