/*
 * Keeps a mutex-guarded list of the cancellation flags of running queries, and runs query bodies
 * under their own memory account. An Entry lists its flag for as long as it lives. A stop raises
 * the listed flags and stays in force, so an Entry made later raises its own.
 */
#include "engine/ds/running.h"

#include <algorithm>

#include "base/memory_account.h"
#include "base/memory_hand_over.h"
#include "base/thread.h"
#include "engine/sql/memory.h"

namespace engine::ds {

RunningQueries::Entry::Entry(std::shared_ptr<RunningQueries> owner, Flag flag)
    : owner_(std::move(owner)), flag_(std::move(flag)) {
  // One lock spans check and insertion, so no stop can slip between them and miss this flag.
  std::lock_guard lock(owner_->mu_);
  if (owner_->stopped_) flag_->store(true);
  owner_->flags_.push_back(flag_);
}

RunningQueries::Entry::~Entry() {
  std::lock_guard lock(owner_->mu_);
  auto& f = owner_->flags_;
  if (auto it = std::find(f.begin(), f.end(), flag_); it != f.end()) {
    *it = std::move(f.back());
    f.pop_back();
  }
}

void RunningQueries::stop_all() {
  std::function<void()> then;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    for (const Flag& f : flags_) f->store(true);
    then = std::move(then_);
    then_ = nullptr;
  }
  // Called after the lock is released, so the callback may use this object without deadlock.
  if (then) then();
}

void RunningQueries::on_stop(std::function<void()> then) {
  std::lock_guard lock(mu_);
  then_ = std::move(then);
}

bool RunningQueries::stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

base::Result<void> run_query_body(const std::function<void()>& body) {
  const base::memory::AccountRef account = sql::memory::query_account();
  auto ran = base::thread::run_with_stack(base::thread::kQueryStack, [&] {
    const base::memory::Charging charging(account);
    body();
  });
  // The answer is the caller's to free, and so to hold.
  base::memory::hand_over(*account.get());
  return ran;
}

}  // namespace engine::ds
