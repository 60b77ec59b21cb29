#include "engine/kvs/tx/transaction.h"

namespace engine::kvs {

Transaction::Guard::~Guard() {
  if (tx_ == nullptr) return;
  tx_->owner_.store(std::thread::id{}, std::memory_order_relaxed);
  tx_->mu_.unlock();
}

Transaction::Transaction(Transactor inner) : inner_(std::move(inner)) {}
Transaction::Transaction(Transactor inner, std::uint64_t cache_capacity)
    : Catalogue(cache_capacity), inner_(std::move(inner)) {}

Transaction::~Transaction() { complete(false); }

void Transaction::on_completion(std::function<void(bool committed)> action) {
  std::optional<bool> ended;
  {
    std::lock_guard lock(completion_mu_);
    if (!committed_) {
      on_completion_.push_back(std::move(action));
      return;
    }
    ended = committed_;
  }
  action(*ended);
}

void Transaction::complete(bool committed) {
  std::vector<std::function<void(bool)>> actions;
  {
    std::lock_guard lock(completion_mu_);
    if (committed_) return;
    committed_ = committed;
    actions.swap(on_completion_);
  }
  for (auto& a : actions) a(committed);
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

#define HELD(call)                               \
  do {                                           \
    auto g = acquire();                          \
    if (!g) return fail(std::move(g.error())); \
    return inner_.call;                          \
  } while (false)

// Both end the transaction whatever the store answers, unless the mutex
// was never taken.
Result<void> Transaction::cancel() {
  Result<void> r;
  {
    auto g = acquire();
    if (!g) return fail(std::move(g.error()));
    r = inner_.cancel();
  }
  complete(false);
  return r;
}

Result<void> Transaction::commit() {
  Result<void> r;
  {
    auto g = acquire();
    if (!g) return fail(std::move(g.error()));
    r = inner_.commit();
  }
  complete(r.has_value());
  return r;
}

Result<void> Transaction::commit_with_changes() {
  Result<void> r;
  {
    auto g = acquire();
    if (!g) return fail(std::move(g.error()));
    if (auto w = inner_.write_changes(); !w) {
      (void)inner_.cancel();
      r = fail(std::move(w).error());
    } else {
      r = inner_.commit();
    }
  }
  complete(r.has_value());
  return r;
}

Result<std::optional<Val>> Transaction::get(Result<Key> key, Version version) {
  HELD(get(std::move(key), version));
}
Result<std::vector<Pair>> Transaction::getr(Range range, Version version) {
  HELD(getr(std::move(range), version));
}
Result<std::vector<Key>> Transaction::keys(Range range, std::uint32_t limit, Version version) {
  HELD(keys(std::move(range), limit, version));
}
Result<std::vector<Pair>> Transaction::scan(Range range, std::uint32_t limit, Version version) {
  HELD(scan(std::move(range), limit, version));
}
Result<Count> Transaction::count(Range range, std::uint32_t limit, Version version) {
  HELD(count(std::move(range), limit, version));
}
Result<Batch> Transaction::batch(Range range, std::uint32_t size, bool values, Version version) {
  HELD(batch(std::move(range), size, values, version));
}
Result<Batch> Transaction::batch_versions(Range range, std::uint32_t size) {
  HELD(batch_versions(std::move(range), size));
}

Result<void> Transaction::del(Result<Key> key) { HELD(del(std::move(key))); }
Result<void> Transaction::delr(Range range) { HELD(delr(std::move(range))); }
Result<void> Transaction::delp(Result<Key> prefix) { HELD(delp(std::move(prefix))); }
Result<void> Transaction::erase(Result<Key> key) { HELD(clr(std::move(key))); }
Result<void> Transaction::erasep(Result<Key> prefix) { HELD(clrp(std::move(prefix))); }

#undef HELD

}  // namespace engine::kvs
