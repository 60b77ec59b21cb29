#pragma once
// A differential check of the retries: the records that take save points,
// numbered in the order they come to their first attempt (the records of an
// attempt rolled back are numbered again by the attempt after it).
// Recording, each retry is noted with the record's own id and the one it
// went on with, and each skip (INSERT IGNORE's row whose id is taken) with
// its own id; replaying, a record noted goes on with its retry, or is
// skipped, at once, with no first attempt, so that the same text runs with
// nothing rolled back. Set on one datastore (Datastore::set_retry_observer,
// or the endpoint's config), it watches from record() or replay() to
// stop().
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/ctx/retry_observer.h"

namespace retry_plan {

class RetryPlan final : public engine::ctx::RetryObserver {
 public:
  struct Retry {
    std::uint64_t record = 0;
    engine::sql::Thing own;
    // None: the record was skipped.
    std::optional<engine::sql::Thing> with;
  };

  // Recording afresh, or replaying what was recorded, from the first
  // record on; until stop(), which keeps what was noted.
  void record() {
    std::lock_guard lock(mu_);
    replaying_ = false;
    retries_.clear();
    start();
  }
  void replay() {
    std::lock_guard lock(mu_);
    replaying_ = true;
    start();
  }
  void stop() {
    std::lock_guard lock(mu_);
    watching_ = false;
  }

  std::vector<Retry> retries() const {
    std::lock_guard lock(mu_);
    return retries_;
  }
  // A replay met a record to go on with that is not stored (its id drawn
  // afresh in each run): the runs are not alike.
  bool diverged() const {
    std::lock_guard lock(mu_);
    return diverged_;
  }
  // How many first attempts were rolled back: none in a replay of a text
  // whose records failed nowhere.
  std::uint64_t rollbacks() const {
    std::lock_guard lock(mu_);
    return rollbacks_;
  }

  First first_attempt() override {
    std::lock_guard lock(mu_);
    if (!watching_) return {};
    First f{next_++, std::nullopt};
    if (replaying_)
      for (const Retry& r : retries_)
        if (r.record == f.number) {
          f.go_on_with = r.with;
          f.skip = !r.with;
        }
    return f;
  }
  void missing(const engine::sql::Thing&) override {
    std::lock_guard lock(mu_);
    if (watching_) diverged_ = true;
  }
  void rolled_back(std::uint64_t number, const engine::sql::Thing* own, const engine::sql::Thing* with,
                   bool skipped) override {
    std::lock_guard lock(mu_);
    if (!watching_) return;
    next_ = number + 1;
    ++rollbacks_;
    if (replaying_) return;
    std::erase_if(retries_, [&](const Retry& r) { return r.record > number; });
    if (own && (with || skipped))
      retries_.push_back({number, *own, with ? std::optional<engine::sql::Thing>(*with) : std::nullopt});
  }

 private:
  void start() {
    watching_ = true;
    next_ = 0;
    rollbacks_ = 0;
    diverged_ = false;
  }

  mutable std::mutex mu_;
  bool watching_ = false;
  bool replaying_ = false;
  std::vector<Retry> retries_;
  bool diverged_ = false;
  std::uint64_t next_ = 0;
  std::uint64_t rollbacks_ = 0;
};

}  // namespace retry_plan
