#include "engine/ds/datastore.h"

#include <array>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/cnf/settings.h"
#include "engine/ctx/workers.h"
#include "engine/idx/builder.h"
#include "engine/key/change.h"
#include "engine/kvs/cache/ds.h"
#include "engine/kvs/clock/clock.h"
#include "engine/kvs/commit_turn.h"
#include "engine/kvs/open_writers.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tr.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::ds {

using kvs::LockType;
using kvs::TransactionType;

namespace {

// A result of many records frees a small block per field when it goes.
// glibc keeps such blocks unmerged in its fast bins and sweeps them all at
// the next request of a kilobyte or more, long after they left the cache:
// with the per-thread caches in front, merging each block as it is freed
// costs far less. Set once, before the first query. Under callgrind it adds
// well under 2 % to the instructions of a point CREATE or SELECT.
bool tune_malloc() noexcept {
#if defined(__GLIBC__)
  mallopt(M_MXFAST, 0);
#endif
  return true;
}

}  // namespace

Datastore::Datastore(kvs::rocksdb::RocksdbDatastore store)
    : id_(base::uuid::Uuid::new_v4()),
      store_(std::move(store)),
      clock_(&kvs::Clock::now),
      capabilities_(std::make_shared<const ctx::Capabilities>(ctx::Capabilities::new_default())),
      index_stores_(std::make_shared<ctx::IndexStores>()),
      cache_(kvs::cache::ds::DatastoreCache::with_default_capacity()),
      workers_(std::make_shared<ctx::Workers>()),
      writers_(std::make_shared<kvs::OpenWriters>()),
      turn_(std::make_unique<kvs::CommitTurn>()),
      index_builder_(std::make_shared<idx::IndexBuilder>(*this)) {
  static const bool tuned = tune_malloc();
  (void)tuned;
  running_->on_stop(store_.release_soon());
  // Read as the store opens, so that a ceiling whose text does not read is
  // reported at start, not at the first query.
  (void)cnf::QUERY_MEMORY_LIMIT.get();
  (void)cnf::ALL_QUERIES_MEMORY_LIMIT.get();
}

// The builds begin transactions here until they have stopped.
Datastore::~Datastore() { index_builder_->stop(); }

Result<std::unique_ptr<Datastore>> Datastore::open(std::string_view path) {
  auto store = kvs::rocksdb::RocksdbDatastore::open(path);
  if (!store) return fail(std::move(store.error()));
  return std::unique_ptr<Datastore>(new Datastore(std::move(*store)));
}

Result<std::shared_ptr<kvs::Transaction>> Datastore::transaction(TransactionType write, LockType lock) const {
  // The epoch is taken before the snapshot and confirmed after it.
  const std::uint64_t epoch = definitions_->epoch_before_snapshot();
  std::unique_ptr<kvs::BackendTransaction> back =
      store_.transaction(write == TransactionType::Write, lock == LockType::Pessimistic);
  auto tx = std::make_shared<kvs::Transaction>(kvs::Transactor(std::move(back)));
  tx->share_definitions(definitions_, definitions_->confirm(epoch));
  if (write == TransactionType::Write) {
    tx->set_commit_turn(turn_.get());
    const std::uint64_t n = writers_->begin();
    tx->on_completion([writers = writers_, n](bool) { writers->ended(n); });
  }
  return tx;
}

std::uint64_t Datastore::writers_mark() const { return writers_->mark(); }

bool Datastore::writers_ended(std::uint64_t mark, std::chrono::milliseconds wait) const {
  return writers_->ended_before(mark, wait);
}

ctx::DatastoreParts Datastore::parts() const {
  ctx::DatastoreParts p;
  p.query_timeout = query_timeout_;
  p.capabilities = capabilities_;
  p.index_stores = index_stores_;
  p.cache = cache_;
  p.notifications = notifications_;
  p.temporary_directory = temporary_directory_;
  p.workers = workers_;
  p.index_builder = index_builder_;
  p.retries = retries_;
  return p;
}

ctx::DatastoreSwitches Datastore::switches() const {
  return ctx::DatastoreSwitches{id_, auth_enabled_, strict_, fast_paths_};
}

namespace {

using kvs::abandon;

}  // namespace

Result<std::uint16_t> Datastore::read_storage_version() const {
  auto tx = TRY(transaction(TransactionType::Write, LockType::Pessimistic));
  auto stored = tx->get(key::version::encode());
  if (!stored) return abandon(*tx, std::move(stored.error()));
  if (*stored) {
    const kvs::Val& v = **stored;
    if (v.size() != 2) return abandon(*tx, err::InvalidStorageVersion());
    TRY(tx->cancel());
    return static_cast<std::uint16_t>((v[0] << 8) | v[1]);
  }
  // No stamp yet: a store holding anything was written by an engine older
  // than the stamp itself.
  kvs::Range rest{kvs::append(key::version::encode(), 0x00), kvs::Key{0xFF}};
  auto keys = tx->keys(std::move(rest), 1);
  if (!keys) return abandon(*tx, std::move(keys.error()));
  std::uint16_t version = keys->empty() ? kStorageVersion : 1;
  std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(version >> 8), static_cast<std::uint8_t>(version)};
  if (auto w = tx->replace(key::version::encode(), bytes); !w) return abandon(*tx, std::move(w.error()));
  if (auto c = tx->commit(); !c) return abandon(*tx, std::move(c.error()));
  return version;
}

Result<void> Datastore::check_storage_version() const {
  auto v = TRY(read_storage_version());
  if (v != kStorageVersion) return fail(err::OutdatedStorageVersion());
  return {};
}

Result<void> Datastore::join_cluster() const {
  TRY(register_node(id_));
  TRY(expire_stale_nodes());
  TRY(purge_archived_nodes());
  return resume_index_builds();
}

Result<void> Datastore::stop() const {
  index_builder_->stop();
  TRY(retire_node(id_));
  return store_.shutdown();
}

void Datastore::set_workers(std::size_t threads) { workers_ = std::make_shared<ctx::Workers>(threads); }

}  // namespace engine::ds
