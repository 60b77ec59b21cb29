#include "engine/kvs/commit_turn.h"

#include <algorithm>
#include <string_view>

#include "base/memory_account.h"

namespace engine::kvs {

namespace {

// Whether the sorted lists share an entry: the shorter looked up in the
// longer, so that a small commit beside a large hold costs a few searches.
bool share(const std::vector<HashedKey>& a, const std::vector<HashedKey>& b) {
  const auto& few = a.size() <= b.size() ? a : b;
  const auto& many = a.size() <= b.size() ? b : a;
  for (HashedKey k : few)
    if (std::binary_search(many.begin(), many.end(), k)) return true;
  return false;
}

void sort_unique(std::vector<HashedKey>& keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

}  // namespace

HashedKey key_hash(std::span<const std::uint8_t> key) noexcept {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

// What a run holds is the store's bookkeeping, not the query's: counted
// against the query's ceiling, a large try's keys would stop the very try
// they are held for. Made and freed outside any account.
CommitTurn::Rerun::~Rerun() {
  // Most runs end at their first try, holding and noting nothing.
  if (ticket_ == 0 && noted_.capacity() == 0 && keys_.capacity() == 0) return;
  const base::memory::Charging none(nullptr);
  if (ticket_ != 0) turn_->let_go(*this);
  std::vector<HashedKey>().swap(noted_);
  std::vector<HashedKey>().swap(keys_);
}

void CommitTurn::Rerun::note(std::vector<HashedKey> keys) {
  const base::memory::Charging none(nullptr);
  if (noted_.empty()) noted_ = std::move(keys);
  else noted_.insert(noted_.end(), keys.begin(), keys.end());
  std::vector<HashedKey>().swap(keys);
}

Result<void> CommitTurn::Rerun::hold(const Ask& bound) {
  if (turn_ == nullptr || noted_.empty()) return {};
  const base::memory::Charging none(nullptr);
  return turn_->hold(*this, bound);
}

bool CommitTurn::enter_at_once() noexcept {
  // Entered before it looks: a run taking its hold either is seen here, or
  // sees this commit under way and waits for it to end.
  in_flight_.fetch_add(1, std::memory_order_seq_cst);
  if (!looking_.load(std::memory_order_seq_cst)) return true;
  leave();
  return false;
}

void CommitTurn::leave() noexcept {
  if (in_flight_.fetch_sub(1, std::memory_order_seq_cst) == 1 && draining_.load(std::memory_order_seq_cst)) {
    const std::lock_guard lock(mu_);
    drained_.notify_all();
  }
}

const CommitTurn::Rerun* CommitTurn::blocking(const Rerun* self, const std::vector<HashedKey>& keys) const {
  for (const Rerun* h : holders_) {
    // A run yields to those that held before it; a commit that is no
    // holding run's yields to all.
    if (self != nullptr && self->ticket_ != 0 && h->ticket_ >= self->ticket_) break;
    if (h != self && share(h->keys_, keys)) return h;
  }
  return nullptr;
}

Result<void> CommitTurn::wait_once(std::unique_lock<std::mutex>& lock, const Ask& ask) {
  auto wake = std::chrono::steady_clock::now() + kPoll;
  if (ask.until && *ask.until < wake) wake = *ask.until;
  changed_.wait_until(lock, wake);
  if (ask.until && std::chrono::steady_clock::now() >= *ask.until) return fail(err::QueryTimedout());
  if (ask.stop) {
    lock.unlock();
    auto e = ask.stop();
    lock.lock();
    if (e) return fail(std::move(*e));
  }
  return {};
}

Result<void> CommitTurn::enter_when_free(const Ask& ask, std::vector<HashedKey> keys) {
  sort_unique(keys);
  std::unique_lock lock(mu_);
  for (;;) {
    if (taking_ == 0 && blocking(ask.rerun, keys) == nullptr) {
      in_flight_.fetch_add(1, std::memory_order_seq_cst);
      return {};
    }
    if (auto w = wait_once(lock, ask); !w) return w;
  }
}

Result<void> CommitTurn::hold(Rerun& r, const Ask& bound) {
  // Merged where only this run's thread changes its keys; swapped in under
  // the mutex, where the commits read them.
  std::vector<HashedKey> merged = r.keys_;
  merged.insert(merged.end(), r.noted_.begin(), r.noted_.end());
  std::vector<HashedKey>().swap(r.noted_);
  sort_unique(merged);
  std::unique_lock lock(mu_);
  ++taking_;
  looking_.store(true, std::memory_order_seq_cst);
  draining_.store(true, std::memory_order_seq_cst);
  // The commits that entered without looking end first, so that none of
  // them lands on these keys after the run's next try has begun.
  drained_.wait(lock, [&] { return in_flight_.load(std::memory_order_seq_cst) == 0; });
  r.keys_.swap(merged);
  if (r.ticket_ == 0) {
    r.ticket_ = next_ticket_++;
    holders_.push_back(&r);
  }
  if (--taking_ == 0) draining_.store(false, std::memory_order_seq_cst);
  looking_.store(true, std::memory_order_seq_cst);
  changed_.notify_all();
  // A run that held before this one and shares its keys would commit on
  // them during the try: the try begins once it has let go.
  Result<void> waited;
  while (blocking(&r, r.keys_) != nullptr)
    if (waited = wait_once(lock, bound); !waited) break;
  lock.unlock();
  std::vector<HashedKey>().swap(merged);
  return waited;
}

void CommitTurn::let_go(Rerun& r) {
  {
    const std::lock_guard lock(mu_);
    std::erase(holders_, &r);
    looking_.store(!holders_.empty() || taking_ > 0, std::memory_order_seq_cst);
  }
  changed_.notify_all();
}

}  // namespace engine::kvs
