#include "engine/kvs/tx/transaction.h"

namespace engine::kvs {

Transaction::Guard::~Guard() {
  if (tx_ == nullptr) return;
  tx_->owner_.store(std::thread::id{}, std::memory_order_relaxed);
  tx_->mu_.unlock();
}

Transaction::Transaction(Transactor inner) : inner_(std::move(inner)) {}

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

Result<void> Transaction::cancel() { HELD(cancel()); }
Result<void> Transaction::commit() { HELD(commit()); }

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
