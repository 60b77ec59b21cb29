#pragma once
// The engine's handle on one opened store: it begins every transaction,
// checks the storage version, keeps this node's record in the node table and
// runs parsed queries through the executor.
//
// The embedding opens it, runs check_storage_version and join_cluster, sets
// its switches, serves queries, and calls stop once at the end.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/time/time.h"
#include "base/uuid/uuid.h"
#include "engine/ctx/capabilities.h"
#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/err/error.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/starter.h"

namespace engine::sql {
struct Query;
}
namespace engine::dbs {
struct StatementResponse;
}

namespace engine::ds {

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

  // ---- start-up and shutdown
  // The stored version; an absent one is stamped first (2 on an empty store,
  // 1 when keys exist) and committed. InvalidStorageVersion when "!v" holds
  // anything but 2 bytes.
  Result<std::uint16_t> read_storage_version() const;
  // As read_storage_version; OutdatedStorageVersion for any version but 2.
  Result<void> check_storage_version() const;
  // register_node, expire_stale_nodes, purge_archived_nodes; each step
  // commits on its own and the first failure ends the join.
  Result<void> join_cluster() const;
  // Archives this node's record (heartbeat unchanged); NdNotFound without one.
  Result<void> stop() const;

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

  // ---- queries
  // Runs a parsed query for `session` with the bound `vars` (may be null) on
  // a thread of its own with a large stack: one response per answered
  // statement. Fails, running nothing, with ExpiredSession for a session past
  // its expiry, IamError for an anonymous session when authentication is on
  // and guests are not allowed, InvalidTimeout for a query timeout that
  // cannot be added to now, InvalidParam for a protected variable name; and
  // with the error of an OPTION statement that fails outside a block.
  Result<std::vector<dbs::StatementResponse>> process(sql::Query query, const ctx::Session& session,
                                                      const ctx::Variables* vars) const;

  // ---- settings of the embedding
  const base::uuid::Uuid& id() const { return id_; }
  void set_query_timeout(std::optional<base::time::Duration> t) { query_timeout_ = t; }
  void set_strict(bool on) { strict_ = on; }
  void set_auth_enabled(bool on) { auth_enabled_ = on; }
  void set_capabilities(ctx::Capabilities c) { capabilities_ = std::move(c); }
  void set_notifications(std::shared_ptr<ctx::NotificationSender> n) { notifications_ = std::move(n); }
  // Where SELECT ... TEMPFILES keeps its rows; without one it keeps them in memory.
  void set_temporary_directory(std::shared_ptr<const std::filesystem::path> d) { temporary_directory_ = std::move(d); }
  // The clock of node heartbeats: milliseconds since the Unix epoch.
  using ClockFn = std::uint64_t (*)();
  void set_clock(ClockFn now) { clock_ = now; }
  std::uint64_t current_time() const { return clock_(); }

  const std::optional<base::time::Duration>& query_timeout() const { return query_timeout_; }
  bool strict() const { return strict_; }
  bool auth_enabled() const { return auth_enabled_; }
  const ctx::Capabilities& capabilities() const { return capabilities_; }

  // What every query context shares with this datastore.
  ctx::DatastoreParts parts() const;
  // The switches every query's options copy.
  ctx::DatastoreSwitches switches() const;

 private:
  explicit Datastore(kvs::rocksdb::RocksdbDatastore store);

  base::uuid::Uuid id_;
  kvs::rocksdb::RocksdbDatastore store_;
  ClockFn clock_;
  ctx::Capabilities capabilities_;
  std::shared_ptr<ctx::IndexStores> index_stores_;
  std::shared_ptr<ctx::DatastoreCache> cache_;
  std::optional<base::time::Duration> query_timeout_;
  std::shared_ptr<ctx::NotificationSender> notifications_;
  std::shared_ptr<const std::filesystem::path> temporary_directory_;
  std::shared_ptr<ctx::Workers> workers_;
  bool strict_ = false;
  bool auth_enabled_ = false;
};

}  // namespace engine::ds
