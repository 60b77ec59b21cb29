#include "base/memory_account.h"
#include "engine/kvs/rocksdb/datastore.h"

#include <rocksdb/cache.h>
#include <rocksdb/db.h>
#include <rocksdb/options.h>
#include <rocksdb/table.h>
#include <rocksdb/utilities/optimistic_transaction_db.h>
#include <rocksdb/utilities/transaction.h>
#include <rocksdb/utilities/write_batch_with_index.h>
#include <rocksdb/utilities/table_properties_collectors.h>
#include <rocksdb/write_buffer_manager.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/debug_text.h"
#include "base/thread.h"
#include "base/utf8.h"
#include "engine/cnf/settings.h"
#include "engine/kvs/rocksdb/handle.h"
#include "engine/kvs/rocksdb/info_log.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/rocksdb/tuning.h"
#include "engine/sql/kept.h"

namespace engine::kvs::rocksdb {

namespace {

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string os_debug(int errnum) {
  std::string out;
  base::DebugOut o(out, false);
  err::io_error(errnum)->debug(o);
  return out;
}

// Creates the directory and its missing parents. New ones are 0700: the
// store holds one user's data.
Result<void> create_directories(const std::string& path) {
  auto make = [](const std::string& dir) -> int {
    if (::mkdir(dir.c_str(), 0700) == 0) return 0;
    int e = errno;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    return e;
  };
  for (std::size_t at = 1; at < path.size(); ++at) {
    if (path[at] != '/' || path[at - 1] == '/') continue;
    if (int e = make(path.substr(0, at)); e != 0 && e != EEXIST)
      return fail(err::Tx("Failed to create RocksDB directory: `" + os_debug(e) + "`."));
  }
  if (int e = make(path); e != 0)
    return fail(err::Tx("Failed to create RocksDB directory: `" + os_debug(e) + "`."));
  return {};
}

Result<::rocksdb::InfoLogLevel> log_level() {
  std::string name = lower_ascii(cnf::ROCKSDB_STORAGE_LOG_LEVEL.get());
  if (name == "debug") return ::rocksdb::InfoLogLevel::DEBUG_LEVEL;
  if (name == "info") return ::rocksdb::InfoLogLevel::INFO_LEVEL;
  if (name == "warn") return ::rocksdb::InfoLogLevel::WARN_LEVEL;
  if (name == "error") return ::rocksdb::InfoLogLevel::ERROR_LEVEL;
  if (name == "fatal") return ::rocksdb::InfoLogLevel::FATAL_LEVEL;
  return fail(err::Ds("Invalid storage engine log level specified: " + name));
}

}  // namespace

Result<::rocksdb::Options> tuned_options() {
  ::rocksdb::Options o;
  o.use_fsync = false;
  o.create_if_missing = true;
  o.create_missing_column_families = true;
  // Counts below one would leave no thread for flushes and compactions.
  o.IncreaseParallelism(std::max(1, cnf::ROCKSDB_THREAD_COUNT.get()));
  o.max_background_jobs = std::max(1, cnf::ROCKSDB_JOBS_COUNT.get());
  o.max_write_buffer_number = cnf::ROCKSDB_MAX_WRITE_BUFFER_NUMBER;
  o.keep_log_file_num = cnf::ROCKSDB_KEEP_LOG_FILE_NUM;
  o.write_buffer_size = cnf::ROCKSDB_WRITE_BUFFER_SIZE;
  o.target_file_size_base = cnf::ROCKSDB_TARGET_FILE_SIZE_BASE;
  o.min_write_buffer_number_to_merge = cnf::ROCKSDB_MIN_WRITE_BUFFER_NUMBER_TO_MERGE;
  // An optimistic-transaction database keeps flushed write buffers in memory
  // for its commit-time conflict checks, by default up to the whole buffer
  // budget (8 GiB with the defaults), so memory grew with every write until
  // then. Two buffers of history serve every transaction during whose life
  // the others wrote less than a buffer, a record that large among them,
  // while the buffers have room (buffers full of writes waiting for a flush
  // leave no history beside them); an older one fails its commit with
  // RocksDB's try-again error instead of committing unchecked, and is run
  // again where that is safe.
  o.max_write_buffer_size_to_maintain =
      static_cast<std::int64_t>(std::min<std::uint64_t>(sql::kept::conflict_history_bytes(), INT64_MAX));
  // Up to max_write_buffer_number buffers may fill while a flush runs;
  // held to the list's bytes instead: the manager starts a flush as they
  // near them, and a commit past them waits in Handle::commit until a flush
  // has made room. Not in RocksDB's own stall: its waiting write holds the
  // write queue, which the flush that would end the wait needs too. The
  // manager counts every buffer, those kept for the conflict checks too.
  // Its block is RocksDB's own default, named so that the list's bytes hold
  // it.
  o.write_buffer_manager = std::make_shared<::rocksdb::WriteBufferManager>(
      static_cast<std::size_t>(sql::kept::write_buffer_bytes()), nullptr, /*allow_stall=*/false);
  o.arena_block_size = sql::kept::write_buffer_block_bytes();
  o.enable_pipelined_write = cnf::ROCKSDB_ENABLE_PIPELINED_WRITES;
  o.enable_blob_files = cnf::ROCKSDB_ENABLE_BLOB_FILES;
  o.min_blob_size = cnf::ROCKSDB_MIN_BLOB_SIZE;
  o.table_properties_collector_factories.emplace_back(::rocksdb::NewCompactOnDeletionCollectorFactory(
      cnf::ROCKSDB_DELETION_FACTORY_WINDOW_SIZE, cnf::ROCKSDB_DELETION_FACTORY_DELETE_COUNT,
      cnf::ROCKSDB_DELETION_FACTORY_RATIO));
  o.compaction_style = lower_ascii(cnf::ROCKSDB_COMPACTION_STYLE.get()) == "universal"
                           ? ::rocksdb::kCompactionStyleUniversal
                           : ::rocksdb::kCompactionStyleLevel;
  o.compression_per_level = {::rocksdb::kNoCompression, ::rocksdb::kNoCompression, ::rocksdb::kLZ4HCCompression,
                             ::rocksdb::kLZ4HCCompression, ::rocksdb::kLZ4HCCompression};
  // RocksDB's own default, named so that the list of what outlives a query
  // holds it.
  ::rocksdb::BlockBasedTableOptions table;
  table.block_cache = ::rocksdb::NewLRUCache(sql::kept::kStoreBlockCacheBytes);
  o.table_factory.reset(::rocksdb::NewBlockBasedTableFactory(table));
  // Most point reads of a write look for keys that are not there yet (a new
  // record, the commit's conflict check): a filter over the whole keys in
  // memory answers those without walking the memtable.
  o.memtable_prefix_bloom_size_ratio = 0.01;
  o.memtable_whole_key_filtering = true;
  o.info_log_level = TRY(log_level());
  // Preallocation reserved 1.1 times the write buffer (282 MiB) for the
  // write-ahead log on open; the log now takes the disk it fills.
  o.allow_fallocate = false;
  return o;
}

// The released store: flushes once when its last holder lets it go, while
// transactions still alive keep the database itself open.
class RocksdbDatastore::Store {
 public:
  explicit Store(std::shared_ptr<Handle> db) : db_(std::move(db)) {}
  ~Store() {
    constexpr std::size_t kSyncStack = std::size_t{1} << 20;
    auto* base = db_->db()->GetBaseDB();
    db_->end_waits();
    // The log's sync and the buffers' flush each wait for a commit under
    // way and then for the disk, hundreds of milliseconds apiece after a
    // write of a million keys: side by side, a stop waits for the longer
    // alone. Both have ended when the release does.
    auto wal = ::base::thread::Thread::spawn(kSyncStack, [this] { db_->sync_wal(); });
    if (!wal) db_->sync_wal();
    ::rocksdb::FlushOptions flush;
    flush.wait = true;
    (void)base->Flush(flush);
    if (wal) wal->join();
  }
  const std::shared_ptr<Handle>& db() const { return db_; }

 private:
  std::shared_ptr<Handle> db_;
};

RocksdbDatastore::RocksdbDatastore(std::shared_ptr<Store> store) : store_(std::move(store)) {}

std::function<void()> RocksdbDatastore::release_soon() const {
  return [db = std::weak_ptr<Handle>(store_->db())] {
    if (auto held = db.lock()) held->release_soon();
  };
}
RocksdbDatastore::~RocksdbDatastore() = default;

Result<RocksdbDatastore> RocksdbDatastore::open(std::string_view path) {
  // The store is not exception-safe: its allocations are never refused.
  const ::base::memory::Unrefusing unrefused;
  auto options = TRY(tuned_options());
  if (auto nul = path.find('\0'); nul != std::string_view::npos)
    return fail(err::Tx("Failed to convert path to CString: nul byte found in provided data at position: " +
                        std::to_string(nul)));
  std::string dir(path);
  TRY(create_directories(dir));
  options.info_log = open_info_log(dir, options.info_log_level, options.keep_log_file_num);
  ::rocksdb::OptimisticTransactionDB* db = nullptr;
  auto status = ::rocksdb::OptimisticTransactionDB::Open(options, dir, &db);
  if (!status.ok()) return fail(tx_error(status));
  if (db == nullptr) return fail(err::Tx("Could not initialize database."));
  if (db->GetBaseDB() == nullptr) {
    delete db;
    return fail(err::Tx("Could not initialize database."));
  }
  return RocksdbDatastore(std::make_shared<Store>(std::make_shared<Handle>(db)));
}

std::unique_ptr<RocksdbTransaction> RocksdbDatastore::transaction(bool write, bool /*lock*/) const {
  const ::base::memory::Unrefusing unrefused;
  return std::make_unique<RocksdbTransaction>(store_->db(), write);
}

Error tx_error(const ::rocksdb::Status& status) {
  Error e = err::Tx(base::lossy_utf8(status.ToString()));
  // A commit begun before the oldest write the kept buffers hold cannot be
  // checked (try-again), or another commit wrote a key this one read or
  // wrote since its snapshot (busy): from a fresh snapshot the same work may
  // well commit.
  if (status.IsTryAgain() || status.IsBusy()) e.set_retryable();
  return e;
}

}  // namespace engine::kvs::rocksdb
