#include "engine/kvs/rocksdb/transaction.h"

#include <rocksdb/db.h>
#include <rocksdb/options.h>
#include <rocksdb/perf_level.h>
#include <rocksdb/utilities/optimistic_transaction_db.h>
#include <rocksdb/utilities/transaction.h>
#include <rocksdb/utilities/write_batch_with_index.h>
#include <rocksdb/write_batch.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "base/memory_account.h"
#include "engine/kvs/commit_turn.h"
#include "engine/kvs/rocksdb/handle.h"
#include "engine/sql/kept.h"

namespace engine::kvs::rocksdb {

namespace {

// An empty vector may have no storage; RocksDB wants a pointer all the same.
::rocksdb::Slice slice(const std::vector<std::uint8_t>& b) {
  return b.empty() ? ::rocksdb::Slice("", 0) : ::rocksdb::Slice(reinterpret_cast<const char*>(b.data()), b.size());
}

std::vector<std::uint8_t> bytes(const ::rocksdb::Slice& s) {
  auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return {p, p + s.size()};
}

// Room reserved for a range read's entries: a whole scan batch, but not
// what a huge limit asks for.
constexpr std::uint32_t kReserve = 1024;

// What a scan reads through the block cache, an eighth of the cache; past
// that it reads its blocks without keeping them.
constexpr std::size_t kCachedScanBytes = sql::kept::kStoreBlockCacheBytes / 8;

// The conditional writes' rule: an absent key matches no expected value, a
// present one only the same bytes.
bool matches(const std::optional<Val>& current, const std::optional<Val>& expected) {
  if (!current || !expected) return !current && !expected;
  return *current == *expected;
}

// RocksDB counts every key comparison, lookup and block read into a
// per-thread context by default, each through a lookup of the thread's
// storage in the shared library; nothing here reads those counts. Off once
// per thread, before the thread's first read, write or commit.
constinit thread_local bool counters_off = false;
inline void quiet_counters() {
  if (counters_off) [[likely]]
    return;
  ::rocksdb::SetPerfLevel(::rocksdb::PerfLevel::kDisable);
  counters_off = true;
}

[[noreturn, gnu::cold, gnu::noinline]] void reached_refusing() {
  std::fputs("the store was reached inside a Refusing scope\n", stderr);
  std::abort();
}

// Every call into the store passes here first, once: each public operation
// calls it, the helpers behind them do not. The store is not safe for an
// allocation that throws: its callers hold an Unrefusing (the engine
// transaction's hold). One that does not is the caller's fault, stopped
// here in every build, whichever block a refusal trial would have refused.
inline void enter() {
  if (::base::memory::refusing()) [[unlikely]]
    reached_refusing();
  quiet_counters();
}

}  // namespace

// The iterator of a range read that stopped at its limit, with the bounds
// it reads under; it stands on the first entry after `last`.
struct RocksdbTransaction::Cursor {
  std::string lower, upper;
  ::rocksdb::Slice lo, hi;
  ::rocksdb::ReadOptions ro;
  std::unique_ptr<::rocksdb::Iterator> it;
  std::string last;
  // The store's own iterator keeps to the upper bound; the transaction's,
  // over writes of its own, need not.
  bool bounded = false;
  // The bytes of the pairs it gave so far.
  std::size_t given = 0;

  void open(RocksdbTransaction& t) {
    if (bounded) it.reset(t.db_->db()->NewIterator(ro));
    else it.reset(t.inner_->GetIterator(ro));
  }
};

RocksdbTransaction::RocksdbTransaction(std::shared_ptr<Handle> db, bool write)
    : db_(std::move(db)), read_options_(std::make_unique<::rocksdb::ReadOptions>()), write_(write) {
  enter();
  ::rocksdb::OptimisticTransactionOptions txn;
  txn.set_snapshot = true;
  // No sync per commit: the log is written at each commit, so a killed
  // process loses nothing, and the store syncs it in the background.
  ::rocksdb::WriteOptions wo;
  wo.sync = false;
  std::unique_ptr<::rocksdb::Transaction> spare = db_->take_spare();
  ::rocksdb::Transaction* begun = db_->db()->BeginTransaction(wo, txn, spare.get());
  if (begun == spare.get()) (void)spare.release();
  inner_.reset(begun);
  read_options_->snapshot = inner_->GetSnapshot();
  snapshot_seq_ = read_options_->snapshot->GetSequenceNumber();
  read_options_->async_io = true;
  read_options_->fill_cache = true;
}

RocksdbTransaction::~RocksdbTransaction() = default;

void RocksdbTransaction::drop_cursor() {
  std::unique_ptr<Cursor> c;
  {
    std::lock_guard lock(cursor_mu_);
    c = std::move(cursor_);
  }
}

Result<void> RocksdbTransaction::cancel() {
  enter();
  if (done_) return fail(err::TxFinished());
  done_ = true;
  drop_cursor();
  held_.clear();
  given_points_ = 0;
  if (!inner_) return fail(err::unreachable("Unable to cancel an already taken transaction"));
  // A read-only transaction wrote nothing to roll back, and beginning
  // another in its object clears the batch and index again anyway.
  if (write_)
    if (auto s = inner_->Rollback(); !s.ok()) return fail(tx_error(s));
  db_->keep_spare(std::move(inner_));
  return {};
}

Result<void> RocksdbTransaction::commit() { return commit_as(true); }
Result<void> RocksdbTransaction::commit_unchecked() { return commit_as(false); }

Result<void> RocksdbTransaction::commit_as(bool checked) {
  enter();
  if (done_) return fail(err::TxFinished());
  if (!write_) return fail(err::TxReadonly());
  if (!inner_) return fail(err::unreachable("Unable to commit an already taken transaction"));
  // Points still open end with the transaction: nothing rolls back to them.
  held_.forget_points();
  // Checked, RocksDB's transaction is given every held write, each indexed
  // for the transaction's own reads (a second for a million); unchecked,
  // the write needs only a plain batch of what it was given and then what
  // it holds, in that order. What the commit puts into the write buffers is
  // the store's, bounded by its write buffer manager and freed by its
  // flushes on threads of its own: charged to the query, it stayed there,
  // and a text of many writes (each HNSW change writes a whole layer)
  // passed the ceiling. The plain batch is made and freed outside the
  // query's account as well.
  std::optional<::rocksdb::WriteBatch> plain;
  Result<void> written;
  if (checked) {
    written = write_held(nullptr, commit_stop_);
  } else {
    const ::base::memory::Charging store_memory(nullptr);
    written = plain_batch(plain);
    if (!written) plain.reset();
  }
  done_ = true;
  drop_cursor();
  held_.clear();
  given_points_ = 0;
  auto inner = std::move(inner_);
  if (!written) {
    (void)inner->Rollback();
    db_->keep_spare(std::move(inner));
    return written;
  }
  ::rocksdb::Status s;
  {
    const ::base::memory::Charging store_memory(nullptr);
    s = checked ? db_->commit(*inner) : db_->write(*plain);
    plain.reset();
  }
  if (!s.ok()) {
    if (s.IsBusy() || s.IsTryAgain()) failed_ = std::move(inner);
    return fail(tx_error(s));
  }
  commit_seq_ = db_->db()->GetLatestSequenceNumber();
  db_->keep_spare(std::move(inner));
  return {};
}

Result<void> RocksdbTransaction::plain_batch(std::optional<::rocksdb::WriteBatch>& out) const {
  out.emplace(*inner_->GetWriteBatch()->GetWriteBatch());
  for (const auto& [key, val] : held_.map()) {
    const ::rocksdb::Status s = val ? out->Put(slice(key), slice(*val)) : out->Delete(slice(key));
    if (!s.ok()) return fail(tx_error(s));
  }
  return {};
}

Result<std::optional<Val>> RocksdbTransaction::read(const Key& key) {
  ::rocksdb::PinnableSlice pinned;
  auto s = inner_->Get(*read_options_, db_->db()->DefaultColumnFamily(), slice(key), &pinned);
  if (s.IsNotFound()) return std::nullopt;
  if (!s.ok()) return fail(tx_error(s));
  return bytes(pinned);
}

// The read behind a conditional write: tracked, so that the commit fails
// when another transaction changed the key after this one's snapshot, even
// where the condition left the key unwritten here.
Result<std::optional<Val>> RocksdbTransaction::read_for_condition(const Key& key) {
  read_for_condition_.push_back(key_hash(key));
  ::rocksdb::PinnableSlice pinned;
  auto s = inner_->GetForUpdate(*read_options_, db_->db()->DefaultColumnFamily(), slice(key), &pinned);
  if (s.IsNotFound()) return std::nullopt;
  if (!s.ok()) return fail(tx_error(s));
  return bytes(pinned);
}

const RocksdbTransaction::Held* RocksdbTransaction::held(const Key& key) const {
  if (held_.empty()) return nullptr;
  auto it = held_.map().find(key);
  return it == held_.map().end() ? nullptr : &it->second;
}

void RocksdbTransaction::hold(Key key, Held val) {
  drop_cursor();
  // What was held before goes at once, and with it its charge, unless a
  // save point keeps it.
  held_.assign(std::move(key), std::move(val));
}

Result<void> RocksdbTransaction::write_held(const Range* range, const CommitStop* stop) {
  if (held_.empty() || (range && !(range->start < range->end))) return {};
  auto from = range ? held_.lower_bound(range->start) : held_.begin();
  const auto to = range ? held_.lower_bound(range->end) : held_.end();
  if (from == to) return {};
  drop_cursor();
  // Nothing reached RocksDB since the points it has none of were set, so
  // its own points for them all stand where it is now.
  for (; given_points_ < held_.depth(); ++given_points_) inner_->SetSavePoint();
  // About a millisecond of writes between two asks.
  constexpr unsigned kAskEvery = 4096;
  for (unsigned n = 1; from != to; ++n) {
    const ::rocksdb::Status s =
        from->second ? inner_->Put(slice(from->first), slice(*from->second)) : inner_->Delete(slice(from->first));
    if (!s.ok()) return fail(tx_error(s));
    from = held_.erase(from);
    if (stop != nullptr && *stop && n % kAskEvery == 0)
      if (auto e = (*stop)()) return fail(std::move(*e));
  }
  return {};
}

Result<std::optional<Val>> RocksdbTransaction::current(const Key& key, bool for_condition) {
  if (const Held* h = held(key)) return *h;
  return for_condition ? read_for_condition(key) : read(key);
}

Result<bool> RocksdbTransaction::exists(Key key, Version version) {
  enter();
  if (version) return fail(err::UnsupportedVersionedQueries());
  if (done_) return fail(err::TxFinished());
  return TRY(current(key, false)).has_value();
}

Result<std::optional<Val>> RocksdbTransaction::get(Key key, Version version) {
  enter();
  if (version) return fail(err::UnsupportedVersionedQueries());
  if (done_) return fail(err::TxFinished());
  return current(key, false);
}

Result<void> RocksdbTransaction::check_write() const {
  if (done_) return fail(err::TxFinished());
  if (!write_) return fail(err::TxReadonly());
  return {};
}

Result<void> RocksdbTransaction::set(Key key, ValIn val, Version version) {
  enter();
  if (version) return fail(err::UnsupportedVersionedQueries());
  TRY(check_write());
  hold(std::move(key), TRY(std::move(val).take()));
  return {};
}

Result<void> RocksdbTransaction::put(Key key, ValIn val, Version version) {
  enter();
  if (version) return fail(err::UnsupportedVersionedQueries());
  TRY(check_write());
  Val v = TRY(std::move(val).take());
  if (TRY(current(key, false))) return fail(err::TxKeyAlreadyExists());
  hold(std::move(key), std::move(v));
  return {};
}

Result<void> RocksdbTransaction::putc(Key key, ValIn val, std::optional<ValIn> chk) {
  enter();
  TRY(check_write());
  Val v = TRY(std::move(val).take());
  std::optional<Val> expected;
  if (chk) expected = TRY(std::move(*chk).take());
  if (!matches(TRY(current(key, true)), expected)) return fail(err::TxConditionNotMet());
  hold(std::move(key), std::move(v));
  return {};
}

Result<void> RocksdbTransaction::del(Key key) {
  enter();
  TRY(check_write());
  hold(std::move(key), std::nullopt);
  return {};
}

Result<void> RocksdbTransaction::delc(Key key, std::optional<ValIn> chk) {
  enter();
  TRY(check_write());
  std::optional<Val> expected;
  if (chk) expected = TRY(std::move(*chk).take());
  if (!matches(TRY(current(key, true)), expected)) return fail(err::TxConditionNotMet());
  hold(std::move(key), std::nullopt);
  return {};
}

template <class Emit>
Result<bool> RocksdbTransaction::iterate(const Range& range, std::uint32_t limit, Emit&& emit,
                                        std::optional<std::string>* last, std::size_t bytes) {
  if (limit == 0 || !(range.start < range.end)) return false;
  TRY(write_held(&range));
  const std::string_view start(reinterpret_cast<const char*>(range.start.data()), range.start.size());
  const std::string_view end(reinterpret_cast<const char*>(range.end.data()), range.end.size());
  std::unique_ptr<Cursor> c;
  {
    std::lock_guard lock(cursor_mu_);
    c = std::move(cursor_);
  }
  // The iterator goes on only where the range asks for what follows the
  // last entry read and nothing before the entry it stands on.
  const bool resume = c && c->upper == end && start > c->last &&
                      (!c->it->Valid() || start <= std::string_view(c->it->key().data(), c->it->key().size()));
  if (!resume) {
    c = std::make_unique<Cursor>();
    // The bounds must outlive the iterator.
    c->lower.assign(start);
    c->upper.assign(end);
    c->lo = ::rocksdb::Slice(c->lower);
    c->hi = ::rocksdb::Slice(c->upper);
    c->ro.snapshot = inner_->GetSnapshot();
    c->ro.iterate_lower_bound = &c->lo;
    c->ro.iterate_upper_bound = &c->hi;
    c->ro.async_io = true;
    c->ro.fill_cache = true;
    // Without writes of its own the transaction reads its snapshot alone,
    // which the store's own iterator does without merging in the writes.
    c->bounded = inner_->GetWriteBatch()->GetWriteBatch()->Count() == 0;
    c->open(*this);
    c->it->Seek(c->lo);
  } else if (c->ro.fill_cache && c->given >= kCachedScanBytes) {
    // A scan this long reads the rest of its blocks once: read without
    // keeping them, so that it does not push out of the block cache the
    // blocks that point reads and short scans read again and again. The
    // new iterator starts just past the last key given, where the old one
    // stood.
    c->ro.fill_cache = false;
    c->open(*this);
    std::string past = c->last;
    past.push_back('\0');
    c->it->Seek(::rocksdb::Slice(past));
  }
  ::rocksdb::Iterator& it = *c->it;
  // Every key is at or past the start: the seek was bounded below by it, and
  // a kept iterator goes on only from a key past it. The end is checked
  // where the iterator may pass it.
  const ::rocksdb::Slice hi = slice(range.end);
  const bool check_end = !c->bounded;
  std::uint32_t n = 0;
  std::size_t taken = 0;
  bool cut = false;
  for (; it.Valid(); it.Next()) {
    auto k = it.key();
    if (check_end && k.compare(hi) >= 0) break;
    // An emit that counts bytes gives those it took.
    if constexpr (std::is_void_v<decltype(emit(it))>)
      emit(it);
    else
      taken += emit(it);
    if (++n == limit || taken >= bytes) {
      c->given += taken;
      c->last.assign(k.data(), k.size());
      it.Next();
      cut = true;
      break;
    }
  }
  // An iterator that stopped on a failure must not pass for the range's end.
  if (!it.Valid() && !it.status().ok()) return fail(tx_error(it.status()));
  if (cut && it.Valid() && it.key().compare(hi) < 0) {
    if (last != nullptr) *last = c->last;
    std::unique_ptr<Cursor> replaced;
    std::lock_guard lock(cursor_mu_);
    replaced = std::exchange(cursor_, std::move(c));
    return true;
  }
  return false;
}

Result<std::vector<Key>> RocksdbTransaction::keys(Range range, std::uint32_t limit, Version version) {
  enter();
  if (version) return fail(err::UnsupportedVersionedQueries());
  if (done_) return fail(err::TxFinished());
  std::vector<Key> out;
  out.reserve(std::min<std::uint32_t>(limit, kReserve));
  TRY(iterate(range, limit, [&](::rocksdb::Iterator& it) { out.push_back(bytes(it.key())); }));
  return out;
}

Result<std::vector<Pair>> RocksdbTransaction::scan(Range range, std::uint32_t limit, Version version) {
  enter();
  if (version) return fail(err::UnsupportedVersionedQueries());
  if (done_) return fail(err::TxFinished());
  std::vector<Pair> out;
  out.reserve(std::min<std::uint32_t>(limit, kReserve));
  TRY(iterate(range, limit, [&](::rocksdb::Iterator& it) { out.emplace_back(bytes(it.key()), bytes(it.value())); }));
  return out;
}

Result<bool> RocksdbTransaction::scan_into(Range range, std::uint32_t limit, std::size_t bytes, Version version,
                                           PairBuffer& out) {
  enter();
  if (version) return fail(err::UnsupportedVersionedQueries());
  if (done_) return fail(err::TxFinished());
  return iterate(
      range, limit,
      [&](::rocksdb::Iterator& it) {
        const ::rocksdb::Slice k = it.key(), v = it.value();
        out.append({reinterpret_cast<const std::uint8_t*>(k.data()), k.size()},
                   {reinterpret_cast<const std::uint8_t*>(v.data()), v.size()});
        return k.size() + v.size();
      },
      nullptr, bytes);
}

Result<Count> RocksdbTransaction::count(Range range, std::uint32_t limit, Version version) {
  enter();
  if (version) return fail(err::UnsupportedVersionedQueries());
  if (done_) return fail(err::TxFinished());
  Count out;
  std::optional<std::string> cut_at;
  TRY(iterate(range, limit, [&](::rocksdb::Iterator&) { ++out.n; }, &cut_at));
  if (out.n == limit && cut_at) {
    const auto* last = reinterpret_cast<const std::uint8_t*>(cut_at->data());
    range.start.assign(last, last + cut_at->size());
    range.start.push_back(0x00);
    out.next = std::move(range);
  }
  return out;
}

Result<std::vector<Pair>> RocksdbTransaction::scanr(Range range, std::uint32_t limit, Version version) {
  enter();
  if (version) return fail(err::UnsupportedVersionedQueries());
  if (done_) return fail(err::TxFinished());
  std::vector<Pair> out;
  if (limit == 0 || !(range.start < range.end)) return out;
  TRY(write_held(&range));
  std::string lower(range.start.begin(), range.start.end());
  std::string upper(range.end.begin(), range.end.end());
  ::rocksdb::Slice lo(lower), hi(upper);
  ::rocksdb::ReadOptions ro;
  ro.snapshot = inner_->GetSnapshot();
  ro.iterate_lower_bound = &lo;
  std::unique_ptr<::rocksdb::Iterator> it(inner_->GetIterator(ro));
  // The last key below the end, then downwards: only what is asked is read.
  // (A transaction's iterator over its own writes does not seek to the last
  // key under an upper bound, so the end is checked here.)
  for (it->SeekForPrev(hi); out.size() < limit && it->Valid(); it->Prev()) {
    auto k = it->key();
    if (k.compare(lo) < 0) break;
    if (k.compare(hi) >= 0) continue;
    out.emplace_back(bytes(k), bytes(it->value()));
  }
  if (!it->Valid() && !it->status().ok()) return fail(tx_error(it->status()));
  return out;
}

Result<std::vector<VersionedEntry>> RocksdbTransaction::scan_versions(Range, std::uint32_t) {
  enter();
  if (done_) return fail(err::TxFinished());
  return fail(err::UnsupportedVersionedQueries());
}

namespace {

// With no point open RocksDB has none either, and its answer is the error.
Result<void> none_open(const ::rocksdb::Status& s) {
  if (!s.ok()) return fail(tx_error(s));
  return {};
}

}  // namespace

namespace {

// The key of every entry of a batch, as key_hash.
class KeysOfBatch final : public ::rocksdb::WriteBatch::Handler {
 public:
  explicit KeysOfBatch(std::vector<std::uint64_t>& out) : out_(out) {}
  ::rocksdb::Status PutCF(std::uint32_t, const ::rocksdb::Slice& key, const ::rocksdb::Slice&) override {
    return add(key);
  }
  ::rocksdb::Status DeleteCF(std::uint32_t, const ::rocksdb::Slice& key) override { return add(key); }
  ::rocksdb::Status SingleDeleteCF(std::uint32_t, const ::rocksdb::Slice& key) override { return add(key); }
  ::rocksdb::Status MergeCF(std::uint32_t, const ::rocksdb::Slice& key, const ::rocksdb::Slice&) override {
    return add(key);
  }

 private:
  ::rocksdb::Status add(const ::rocksdb::Slice& key) {
    out_.push_back(key_hash({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()}));
    return ::rocksdb::Status::OK();
  }
  std::vector<std::uint64_t>& out_;
};

void keys_of(::rocksdb::Transaction& txn, std::vector<std::uint64_t>& out) {
  KeysOfBatch keys(out);
  (void)txn.GetWriteBatch()->GetWriteBatch()->Iterate(&keys);
}

}  // namespace

Result<void> RocksdbTransaction::keys_to_commit(std::vector<std::uint64_t>& out) {
  enter();
  if (done_ || !inner_) return fail(err::TxFinished());
  for (const auto& [key, val] : held_.map()) out.push_back(key_hash(key));
  keys_of(*inner_, out);
  return {};
}

void RocksdbTransaction::keys_read_for_condition(std::vector<std::uint64_t>& out) const {
  out.insert(out.end(), read_for_condition_.begin(), read_for_condition_.end());
}

void RocksdbTransaction::keys_checked(std::vector<std::uint64_t>& out) const {
  if (failed_) {
    enter();
    keys_of(*failed_, out);
  }
  out.insert(out.end(), read_for_condition_.begin(), read_for_condition_.end());
}

Result<void> RocksdbTransaction::new_save_point() {
  enter();
  if (!inner_) return fail(err::TxFinished());
  held_.set_point();
  return {};
}

Result<void> RocksdbTransaction::rollback_to_save_point() {
  enter();
  if (!inner_) return fail(err::TxFinished());
  if (held_.depth() == 0) return none_open(inner_->RollbackToSavePoint());
  drop_cursor();
  if (given_points_ == held_.depth()) {
    if (auto s = inner_->RollbackToSavePoint(); !s.ok()) return fail(tx_error(s));
    --given_points_;
  }
  held_.rollback();
  return {};
}

Result<void> RocksdbTransaction::release_last_save_point() {
  enter();
  if (!inner_) return fail(err::TxFinished());
  if (held_.depth() == 0) return none_open(inner_->PopSavePoint());
  if (given_points_ == held_.depth()) {
    if (auto s = inner_->PopSavePoint(); !s.ok()) return fail(tx_error(s));
    --given_points_;
  }
  held_.release();
  return {};
}

}  // namespace engine::kvs::rocksdb
