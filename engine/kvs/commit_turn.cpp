#include "engine/kvs/commit_turn.h"

#include <algorithm>
#include <iterator>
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

// Whether every entry of `part` is in `whole`, both sorted.
bool covers(const std::vector<HashedKey>& whole, const std::vector<HashedKey>& part) {
  return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

void sort_unique(std::vector<HashedKey>& keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

}  // namespace

HashedKey key_hash(std::span<const std::uint8_t> key) noexcept {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

CommitTurn::Passing::~Passing() {
  if (keys.capacity() == 0 && read.capacity() == 0 && unmet.capacity() == 0) return;
  const base::memory::Charging none(nullptr);
  std::vector<HashedKey>().swap(keys);
  std::vector<HashedKey>().swap(read);
  std::vector<HashedKey>().swap(unmet);
}

// What a run holds is the store's bookkeeping, not the query's: counted
// against the query's ceiling, a large try's keys would stop the very try
// they are held for. Made and freed outside any account.
CommitTurn::Rerun::~Rerun() {
  // Most runs end at their first try, holding nothing.
  if (ticket_ == 0 && keys_.capacity() == 0) return;
  const base::memory::Charging none(nullptr);
  if (ticket_ != 0) turn_->let_go(*this);
  std::vector<HashedKey>().swap(keys_);
}

void CommitTurn::Rerun::note(std::vector<HashedKey> keys) {
  const base::memory::Charging none(nullptr);
  if (turn_ != nullptr && !done_holding_ && !keys.empty()) turn_->publish(*this, std::move(keys));
  std::vector<HashedKey>().swap(keys);
}

Result<void> CommitTurn::Rerun::hold(const Ask& bound) {
  if (turn_ == nullptr || ticket_ == 0) return {};
  const base::memory::Charging none(nullptr);
  return turn_->hold(*this, bound);
}

bool CommitTurn::enter_at_once() noexcept {
  // Entered before it looks: a run taking its hold either is seen here, or
  // sees this commit under way and waits for it to end.
  blind_.fetch_add(1, std::memory_order_seq_cst);
  if (!looking_.load(std::memory_order_seq_cst)) return true;
  leave(nullptr);
  return false;
}

void CommitTurn::leave(Passing* p) noexcept {
  if (p == nullptr) {
    if (blind_.fetch_sub(1, std::memory_order_seq_cst) == 1 && draining_.load(std::memory_order_seq_cst) > 0) {
      const std::lock_guard lock(mu_);
      changed_.notify_all();
    }
    return;
  }
  bool told = false;
  {
    const std::lock_guard lock(mu_);
    std::erase(passing_, p);
    told = waiters_ > 0;
  }
  if (told) changed_.notify_all();
}

bool CommitTurn::must_wait(const Ask& ask, const std::vector<HashedKey>& keys) const {
  for (const Passing* q : passing_)
    if (q->unchecked && share(q->keys, keys)) return true;
  if (ask.yields == Yields::ToNone) return false;
  const Rerun* self = ask.rerun;
  for (const Rerun* h : holders_) {
    // A run yields to those that held before it; a commit that is no
    // holding run's yields to all.
    if (self != nullptr && self->ticket_ != 0 && h->ticket_ >= self->ticket_) break;
    if (h != self && share(h->keys_, keys)) return true;
  }
  return false;
}

bool CommitTurn::free_for(const Rerun& r) const {
  if (blind_.load(std::memory_order_seq_cst) != 0) return false;
  for (const Passing* q : passing_)
    if (share(q->keys, r.keys_)) return false;
  for (const Rerun* h : holders_) {
    if (h->ticket_ >= r.ticket_) break;
    if (share(h->keys_, r.keys_)) return false;
  }
  return true;
}

Result<void> CommitTurn::wait_once(std::unique_lock<std::mutex>& lock, const Ask& ask) {
  auto wake = std::chrono::steady_clock::now() + kPoll;
  if (ask.until && *ask.until < wake) wake = *ask.until;
  ++waiters_;
  changed_.wait_until(lock, wake);
  --waiters_;
  if (ask.until && std::chrono::steady_clock::now() >= *ask.until) return fail(err::QueryTimedout());
  if (ask.stop) {
    lock.unlock();
    auto e = ask.stop();
    lock.lock();
    if (e) return fail(std::move(*e));
  }
  return {};
}

Result<void> CommitTurn::enter_when_free(const Ask& ask, Passing& p) {
  sort_unique(p.keys);
  sort_unique(p.read);
  sort_unique(p.unmet);
  // What its check compares of its writes: a run need not hold the rest.
  // Made and freed outside any account, as the rest of the turn's lists.
  const base::memory::Charging none(nullptr);
  std::vector<HashedKey> met;
  if (!p.unmet.empty() && ask.rerun != nullptr && ask.rerun->holding())
    std::set_difference(p.keys.begin(), p.keys.end(), p.unmet.begin(), p.unmet.end(), std::back_inserter(met));
  const std::vector<HashedKey>& compared = p.unmet.empty() ? p.keys : met;
  std::unique_lock lock(mu_);
  while (must_wait(ask, p.keys))
    if (auto w = wait_once(lock, ask); !w) return w;
  Rerun* self = ask.rerun;
  if (self != nullptr && self->ticket_ != 0) {
    self->moved_ = !covers(self->keys_, compared) || !covers(self->keys_, p.read);
    // Its try began with these keys its own and no commit has written one
    // since: the store's check has nothing to find.
    p.unchecked = !self->moved_ && !self->beaten_;
  }
  for (Rerun* h : holders_) {
    if (h == self || !share(h->keys_, p.keys)) continue;
    h->beaten_ = true;
    if (ask.yields == Yields::ToNone) h->beaten_by_background_ = true;
  }
  passing_.push_back(&p);
  return {};
}

void CommitTurn::publish(Rerun& r, std::vector<HashedKey> keys) {
  // Merged where only this run's thread changes its keys; swapped in under
  // the mutex, where the commits read them.
  std::vector<HashedKey> merged = r.keys_;
  merged.insert(merged.end(), keys.begin(), keys.end());
  sort_unique(merged);
  {
    const std::lock_guard lock(mu_);
    r.keys_.swap(merged);
    if (r.ticket_ == 0) {
      r.ticket_ = next_ticket_++;
      holders_.push_back(&r);
    }
    looking_.store(true, std::memory_order_seq_cst);
  }
  std::vector<HashedKey>().swap(merged);
}

Result<void> CommitTurn::hold(Rerun& r, const Ask& bound) {
  std::unique_lock lock(mu_);
  if (r.beaten_by_background_ || r.moved_) {
    // Work that waits for no hold wrote its keys, or its keys moved past
    // what it held: holding them longer would keep the statements' writers
    // waiting for a try that holding does not get through.
    let_go_locked(r);
    r.done_holding_ = true;
    lock.unlock();
    changed_.notify_all();
    return {};
  }
  draining_.fetch_add(1, std::memory_order_seq_cst);
  // The commits under way that may write its keys end first, and the older
  // runs holding one of them let go, so that none of their writes lands
  // after the try's snapshot.
  Result<void> waited;
  while (!free_for(r))
    if (waited = wait_once(lock, bound); !waited) break;
  draining_.fetch_sub(1, std::memory_order_seq_cst);
  if (waited) r.beaten_ = r.beaten_by_background_ = false;
  return waited;
}

void CommitTurn::let_go_locked(Rerun& r) {
  std::erase(holders_, &r);
  r.ticket_ = 0;
  r.keys_.clear();
  looking_.store(!holders_.empty(), std::memory_order_seq_cst);
}

void CommitTurn::let_go(Rerun& r) {
  {
    const std::lock_guard lock(mu_);
    let_go_locked(r);
  }
  changed_.notify_all();
}

}  // namespace engine::kvs
