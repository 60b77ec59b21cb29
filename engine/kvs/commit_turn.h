#pragma once
// A turn at committing for a statement run again after its commit failed
// for others' writes: held from the try's start to its commit, it keeps the
// other commits that ask for a pass waiting until it ends, so that writers
// that never pause between statements cannot beat the same try again and
// again until it runs out of tries. Both waits are bounded: the turn helps
// progress along, nothing relies on it for what it reads or writes (a try
// that waits for another's commit still ends, a moment later).
#include <chrono>
#include <mutex>
#include <shared_mutex>

namespace engine::kvs {

class CommitTurn {
 public:
  // The longest a commit waits for a turn held by another, and a turn for
  // the commits under way.
  static constexpr std::chrono::milliseconds kMostWait{1000};

  using Turn = std::unique_lock<std::shared_timed_mutex>;
  using Pass = std::shared_lock<std::shared_timed_mutex>;
  // The turn, once the commits under way have ended; not held (owns_lock
  // false) when they did not end within kMostWait.
  Turn take() { return Turn(mu_, kMostWait); }
  // For a commit without the turn, while another holds it.
  Pass pass() { return Pass(mu_, kMostWait); }

 private:
  std::shared_timed_mutex mu_;
};

}  // namespace engine::kvs
