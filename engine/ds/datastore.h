#pragma once
// The engine's handle on one opened store: it begins every transaction,
// checks the storage version, keeps this node's record in the node table and
// runs parsed queries through the executor.
//
// The embedding opens it, runs check_storage_version and join_cluster (then,
// when it holds root credentials, create_initial_root_user), sets its
// switches, serves queries, and calls stop once at the end.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time/time.h"
#include "base/uuid/uuid.h"
#include "engine/ctx/capabilities.h"
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/ds/export.h"
#include "engine/ds/running.h"
#include "engine/err/error.h"
#include "engine/kvs/cache/shared.h"
#include "engine/kvs/kv.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/starter.h"

namespace engine::sql {
struct Query;
class Value;
}
namespace engine::dbs {
struct StatementResponse;
struct StreamedStatement;
}
namespace engine::idx {
class IndexBuilder;
}
namespace engine::kvs {
class OpenWriters;
}

namespace engine::ds {

// One read of an import's input: some bytes, its end (nullopt), or the read
// error's text. A read may block until bytes are there.
using ImportRead = std::expected<std::optional<std::string>, std::string>;
using ImportSource = std::function<ImportRead()>;

// The storage version this engine runs on, stored under "!v" as 2 bytes
// big-endian.
inline constexpr std::uint16_t kStorageVersion = 2;
// A node whose heartbeat is older than this is archived by expiry.
inline constexpr std::uint64_t kNodeExpiryMillis = 30'000;

class Datastore final : public kvs::TransactionStarter {
 public:
  // Opens (or creates) the store at `path` and builds a datastore over it
  // with a new random node id, default capabilities, empty index stores and
  // an empty datastore cache. Runs none of the start-up steps.
  static Result<std::unique_ptr<Datastore>> open(std::string_view path);

  Datastore(const Datastore&) = delete;
  Datastore& operator=(const Datastore&) = delete;
  ~Datastore() override;

  // A new transaction with its snapshot taken now. Every transaction is
  // optimistic: conflicting writes fail at commit; the lock kind is ignored.
  Result<std::shared_ptr<kvs::Transaction>> transaction(kvs::TransactionType write,
                                                        kvs::LockType lock) const override;
  // Write transactions are counted from their beginning to their end.
  std::uint64_t writers_mark() const override;
  bool writers_ended(std::uint64_t mark, std::chrono::milliseconds wait) const override;
  kvs::CommitTurn* commit_turn() const override { return turn_.get(); }

  // ---- start-up and shutdown
  // The stored version; an absent one is stamped first (2 on an empty store,
  // 1 when keys exist) and committed. InvalidStorageVersion when "!v" holds
  // anything but 2 bytes.
  Result<std::uint16_t> read_storage_version() const;
  // As read_storage_version; OutdatedStorageVersion for any version but 2.
  Result<void> check_storage_version() const;
  // register_node, expire_stale_nodes, purge_archived_nodes, then
  // resume_index_builds; each step commits on its own and the first failure
  // ends the join.
  Result<void> join_cluster() const;
  // Clears every index whose background build a stop or a crash cut short
  // and builds it again in the background.
  Result<void> resume_index_builds() const;
  // Stops the background index builds and waits for them, then archives
  // this node's record (heartbeat unchanged); NdNotFound without one.
  Result<void> stop() const;
  // Defines the root user `user` (role owner, tokens for an hour) with an
  // Argon2id hash of `pass`, in a transaction of its own, when the store has
  // no root user; with any root user present nothing changes. The salt and
  // the user's code come from the kernel's random source.
  Result<void> create_initial_root_user(std::string_view user, std::string_view pass) const;

  // ---- nodes
  // Inserts {id, now, live}; ClAlreadyExists when a record with the id exists.
  Result<void> register_node(const base::uuid::Uuid& id) const;
  // Overwrites this node's record as live with heartbeat now.
  Result<void> refresh_node_heartbeat() const;
  // Archives every live node whose heartbeat is older than kNodeExpiryMillis;
  // writes nothing when none is.
  Result<void> expire_stale_nodes() const;
  // Deletes each archived node with its live queries on both sides, one
  // transaction per node. A node that is no longer archived when its own
  // transaction reads it again is skipped.
  Result<void> purge_archived_nodes() const;
  // Archives the node's record; NdNotFound without one.
  Result<void> retire_node(const base::uuid::Uuid& id) const;

  // ---- change-feed maintenance
  // One run: stamps the present second in every database, then cleans up.
  // A failed stamping skips the clean-up.
  Result<void> process_changefeed_gc() const;
  // Records in each database which stamp its next change takes at second
  // ts; one transaction for all. The last stamp, none without databases.
  Result<std::optional<kvs::Versionstamp>> save_changefeed_timestamps(std::uint64_t ts) const;
  // Deletes the entries older than each database's retention at second ts.
  Result<void> cleanup_changefeeds(std::uint64_t ts) const;

  // ---- queries
  // Runs a parsed query for `session` with the bound `vars` (may be null) on
  // a thread of its own with a large stack: one response per answered
  // statement. Fails, running nothing, with ExpiredSession for a session past
  // its expiry, IamError for an anonymous session when authentication is on
  // and guests are not allowed, InvalidTimeout for a query timeout that
  // cannot be added to now, InvalidParam for a protected variable name; and
  // with the error of an OPTION statement that fails outside a block. With
  // `streamed`, its statement's rows go to its sink (engine/dbs/rows.h).
  // With `blocks_run_again`, a block whose commit meets another's write is
  // run again (dbs::Executor::run_blocks_again). With `until`, the caller's
  // deadline bounds the query as its timeout does, when it comes first.
  Result<std::vector<dbs::StatementResponse>> process(
      sql::Query query, const ctx::Session& session, const ctx::Variables* vars,
      const dbs::StreamedStatement* streamed = nullptr, bool blocks_run_again = false,
      std::optional<std::chrono::steady_clock::time_point> until = std::nullopt) const;
  // As process, for statements parsed one by one while `input` is read (an
  // import file); `input` is called on the query's thread, between the
  // statements it runs. A syntax error or a read error is the last response.
  Result<std::vector<dbs::StatementResponse>> process_import(const ctx::Session& session, const ctx::Variables* vars,
                                                             const ImportSource& input) const;

  // ---- export
  // The export of the session's database as a job for the caller to run:
  // its snapshot is taken now, so later writes are not in it. Fails, before
  // any transaction is begun, with ExpiredSession, NsEmpty / DbEmpty, and
  // with IamError when the session may not view the database.
  Result<ExportJob> export_with_config(const ctx::Session& session, ExportSender out, ExportConfig config) const;
  Result<ExportJob> export_(const ctx::Session& session, ExportSender out) const {
    return export_with_config(session, std::move(out), ExportConfig{});
  }

  // ---- single values
  // Computes `value` in a transaction of its own (a write one, committed,
  // only when the value may write; else it is cancelled). The session's
  // expiry and, for an anonymous caller when authentication is on and
  // guests are not allowed, IamError; a protected variable name fails with
  // InvalidParam. The query's shared stores (index stores, caches) are not
  // at hand.
  Result<sql::Value> compute(sql::Value value, const ctx::Session& session, const ctx::Variables* vars) const;
  // compute without the anonymous-caller check: only for the engine's own
  // identity code, never for a client's request.
  Result<sql::Value> evaluate(const sql::Value& value, const ctx::Session& session,
                              const ctx::Variables* vars) const;

  // ---- settings of the embedding
  const base::uuid::Uuid& id() const { return id_; }
  void set_query_timeout(std::optional<base::time::Duration> t) { query_timeout_ = t; }
  void set_strict(bool on) { strict_ = on; }
  void set_auth_enabled(bool on) { auth_enabled_ = on; }
  void set_capabilities(ctx::Capabilities c) { capabilities_ = std::make_shared<const ctx::Capabilities>(std::move(c)); }
  void set_notifications(std::shared_ptr<ctx::NotificationSender> n) { notifications_ = std::move(n); }
  // For a differential check of the retries only (see ctx/retry_observer.h).
  void set_retry_observer(std::shared_ptr<ctx::RetryObserver> o) { retries_ = std::move(o); }
  // For a differential check of the fast paths only (see ctx::FastPath):
  // the product keeps every one on.
  void set_fast_paths(ctx::FastPaths f) { fast_paths_ = f; }
  // For a check that runs its statements on the pool whatever processors it
  // is given: a pool of `threads` (0: one for each usable processor), set
  // before the first query.
  void set_workers(std::size_t threads);
  // Where SELECT ... TEMPFILES keeps its rows; without one it keeps them in memory.
  void set_temporary_directory(std::shared_ptr<const std::filesystem::path> d) { temporary_directory_ = std::move(d); }
  // The clock of node heartbeats: milliseconds since the Unix epoch.
  using ClockFn = std::uint64_t (*)();
  void set_clock(ClockFn now) { clock_ = now; }
  // The folder analyzers read mapper files from, in place of the setting;
  // before the store serves queries.
  void set_mapper_directory(std::string dir) { index_stores_->mappers.set_directory(std::move(dir)); }
  std::uint64_t current_time() const { return clock_(); }

  // The flags of the queries running now; stop_all on it cancels them and
  // every later one, from any thread, whatever the datastore is doing.
  const std::shared_ptr<RunningQueries>& running_queries() const { return running_; }

  const std::optional<base::time::Duration>& query_timeout() const { return query_timeout_; }
  bool strict() const { return strict_; }
  bool auth_enabled() const { return auth_enabled_; }
  const ctx::Capabilities& capabilities() const { return *capabilities_; }

  // What every query context shares with this datastore.
  ctx::DatastoreParts parts() const;
  // The switches every query's options copy.
  ctx::DatastoreSwitches switches() const;

 private:
  explicit Datastore(kvs::rocksdb::RocksdbDatastore store);

  // The session's checks, then the options and the frozen root context of
  // one query.
  struct Prepared {
    ctx::ContextPtr ctx;
    ctx::Options opt;
  };
  Result<Prepared> prepare_query(const ctx::Session& session, const ctx::Variables* vars,
                                 std::optional<std::chrono::steady_clock::time_point> until = std::nullopt) const;
  Result<sql::Value> compute_value(const sql::Value& value, const ctx::Session& session,
                                   const ctx::Variables* vars) const;

  base::uuid::Uuid id_;
  kvs::rocksdb::RocksdbDatastore store_;
  ClockFn clock_;
  // Shared by every query's context: a query copies no lists of names.
  std::shared_ptr<const ctx::Capabilities> capabilities_;
  std::shared_ptr<ctx::IndexStores> index_stores_;
  std::shared_ptr<ctx::DatastoreCache> cache_;
  // Namespace, database and table definitions read across transactions.
  std::shared_ptr<kvs::cache::SharedDefinitions> definitions_ = std::make_shared<kvs::cache::SharedDefinitions>();
  std::optional<base::time::Duration> query_timeout_;
  std::shared_ptr<ctx::NotificationSender> notifications_;
  std::shared_ptr<const std::filesystem::path> temporary_directory_;
  std::shared_ptr<ctx::Workers> workers_;
  std::shared_ptr<kvs::OpenWriters> writers_;
  std::unique_ptr<kvs::CommitTurn> turn_;
  std::shared_ptr<idx::IndexBuilder> index_builder_;
  std::shared_ptr<RunningQueries> running_ = std::make_shared<RunningQueries>();
  std::shared_ptr<ctx::RetryObserver> retries_;
  ctx::FastPaths fast_paths_ = ctx::FastPaths::all();
  bool strict_ = false;
  bool auth_enabled_ = false;
};

}  // namespace engine::ds
