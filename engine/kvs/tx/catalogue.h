#pragma once
// The typed catalogue operations of a transaction: point reads, listings and
// the ensuring of namespaces, databases and tables, all through the
// transaction's own cache. The cache is used without the transaction's mutex;
// each store read takes the mutex for its own call only.
//
// Results are shared and immutable: the cache and every caller hold the same
// decoded value. Absence of one object is its kind's not-found error, never
// cached; a listing of an empty scope is an empty list, cached. A stored value
// that does not decode ends the operation with the decoder's error; nothing is
// skipped or cached then.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/kvs/cache/tx.h"
#include "engine/kvs/kv.h"

namespace engine::kvs {

class Transaction;

template <class T>
using Shared = std::shared_ptr<const T>;
using cache::List;

class Catalogue {
 public:
  using Name = std::string_view;

  cache::TransactionCache& cache() { return cache_; }

  // ---- point reads: the object, or its kind's not-found error.
  // NdNotFound carries the id as its hyphenated lower-case text.
  Result<Shared<Node>> get_node(const cache::Uuid& id);
  Result<Shared<sql::DefineUserStatement>> get_root_user(Name us);
  Result<Shared<sql::DefineAccessStatement>> get_root_access(Name ac);
  // The grant errors name the grant before the access method.
  Result<Shared<sql::AccessGrant>> get_root_access_grant(Name ac, Name gr);
  Result<Shared<sql::DefineNamespaceStatement>> get_ns(Name ns);
  Result<Shared<sql::AccessGrant>> get_ns_access_grant(Name ns, Name ac, Name gr);
  Result<Shared<sql::DefineUserStatement>> get_ns_user(Name ns, Name us);
  Result<Shared<sql::DefineAccessStatement>> get_ns_access(Name ns, Name ac);
  // DbNotFound even when the namespace is missing: only the own key is read.
  Result<Shared<sql::DefineDatabaseStatement>> get_db(Name ns, Name db);
  Result<Shared<sql::AccessGrant>> get_db_access_grant(Name ns, Name db, Name ac, Name gr);
  Result<Shared<sql::DefineUserStatement>> get_db_user(Name ns, Name db, Name us);
  Result<Shared<sql::DefineAccessStatement>> get_db_access(Name ns, Name db, Name ac);
  // MlNotFound carries "name<version>".
  Result<Shared<sql::DefineModelStatement>> get_db_model(Name ns, Name db, Name ml, Name vn);
  Result<Shared<sql::DefineAnalyzerStatement>> get_db_analyzer(Name ns, Name db, Name az);
  Result<Shared<sql::DefineFunctionStatement>> get_db_function(Name ns, Name db, Name fc);
  Result<Shared<sql::DefineParamStatement>> get_db_param(Name ns, Name db, Name pa);
  Result<Shared<sql::DefineConfigStatement>> get_db_config(Name ns, Name db, Name cg);
  Result<Shared<sql::DefineTableStatement>> get_tb(Name ns, Name db, Name tb);
  Result<Shared<sql::DefineEventStatement>> get_tb_event(Name ns, Name db, Name tb, Name ev);
  Result<Shared<sql::DefineFieldStatement>> get_tb_field(Name ns, Name db, Name tb, Name fd);
  Result<Shared<sql::DefineIndexStatement>> get_tb_index(Name ns, Name db, Name tb, Name ix);

  // ---- listings: every object of the kind in the scope, in key order. The
  // version takes no part in the cache key; it goes to the store read on a
  // miss only.
  // Nodes in the byte order of their ids.
  Result<List<Node>> all_nodes();
  Result<List<sql::DefineUserStatement>> all_root_users();
  Result<List<sql::DefineAccessStatement>> all_root_accesses();
  // Grants in the byte order of their ids.
  Result<List<sql::AccessGrant>> all_root_access_grants(Name ac);
  Result<List<sql::DefineNamespaceStatement>> all_ns();
  Result<List<sql::AccessGrant>> all_ns_access_grants(Name ns, Name ac);
  Result<List<sql::DefineUserStatement>> all_ns_users(Name ns);
  Result<List<sql::DefineAccessStatement>> all_ns_accesses(Name ns);
  Result<List<sql::DefineDatabaseStatement>> all_db(Name ns);
  Result<List<sql::DefineUserStatement>> all_db_users(Name ns, Name db);
  Result<List<sql::DefineAccessStatement>> all_db_accesses(Name ns, Name db);
  Result<List<sql::AccessGrant>> all_db_access_grants(Name ns, Name db, Name ac);
  Result<List<sql::DefineAnalyzerStatement>> all_db_analyzers(Name ns, Name db);
  Result<List<sql::DefineFunctionStatement>> all_db_functions(Name ns, Name db);
  Result<List<sql::DefineParamStatement>> all_db_params(Name ns, Name db);
  Result<List<sql::DefineModelStatement>> all_db_models(Name ns, Name db);
  Result<List<sql::DefineConfigStatement>> all_db_configs(Name ns, Name db);
  Result<List<sql::DefineTableStatement>> all_tb(Name ns, Name db, Version version = std::nullopt);
  Result<List<sql::DefineEventStatement>> all_tb_events(Name ns, Name db, Name tb);
  Result<List<sql::DefineFieldStatement>> all_tb_fields(Name ns, Name db, Name tb, Version version = std::nullopt);
  Result<List<sql::DefineIndexStatement>> all_tb_indexes(Name ns, Name db, Name tb);
  // The tables whose view reads from tb.
  Result<List<sql::DefineTableStatement>> all_tb_views(Name ns, Name db, Name tb);
  // The live queries registered on tb.
  Result<List<sql::LiveStatement>> all_tb_lives(Name ns, Name db, Name tb);

  // ---- ensuring. strict: a missing level is its not-found error (reported
  // at the highest missing level) and nothing is written. Otherwise a
  // missing level is written with default definitions and cached. Only
  // ensure_tb_for_document creates the levels above; the others create their
  // own level alone.
  Result<Shared<sql::DefineNamespaceStatement>> ensure_ns(Name ns, bool strict);
  Result<Shared<sql::DefineDatabaseStatement>> ensure_db(Name ns, Name db, bool strict);
  Result<Shared<sql::DefineTableStatement>> ensure_tb(Name ns, Name db, Name tb, bool strict);
  Result<Shared<sql::DefineTableStatement>> ensure_tb_for_document(Name ns, Name db, Name tb, bool strict);
  // With strict, fails at the highest missing level; otherwise reads nothing.
  Result<void> check_ns_db_tb(Name ns, Name db, Name tb, bool strict);

 protected:
  // Capacity from MARQUEE_TRANSACTION_CACHE_SIZE.
  Catalogue();
  explicit Catalogue(std::uint64_t capacity) : cache_(capacity) {}
  ~Catalogue() = default;

 private:
  Transaction& self();
  Result<Shared<sql::DefineNamespaceStatement>> fetch_or_create_ns(Name ns, bool strict, bool create_parents);
  Result<Shared<sql::DefineDatabaseStatement>> fetch_or_create_db(Name ns, Name db, bool strict, bool create_parents);
  Result<Shared<sql::DefineTableStatement>> fetch_or_create_tb(Name ns, Name db, Name tb, bool strict,
                                                               bool create_parents);

  cache::TransactionCache cache_;
};

// The index stores' share of removing a database. The index stores live
// above this layer, so their per-table step comes in as table_removed; it
// runs for every table of the database in key order, one after the other.
// The first error, of the listing or of a table, ends the walk.
using TableRemoved =
    std::function<Result<void>(Transaction& tx, std::string_view ns, std::string_view db, std::string_view tb)>;
Result<void> database_removed(Transaction& tx, std::string_view ns, std::string_view db,
                              const TableRemoved& table_removed);

// Stores a table's definition again with one of its change markers renewed,
// so that what the marker guards (a cached list, the trees' build) is read
// afresh. The table's not-found error where it has none.
using TableMarker = base::uuid::Uuid sql::DefineTableStatement::*;
Result<void> renew_table_marker(Transaction& tx, std::string_view ns, std::string_view db, std::string_view tb,
                                TableMarker marker);

}  // namespace engine::kvs
