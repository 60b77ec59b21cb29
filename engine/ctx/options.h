#pragma once
// Per-statement execution options, and the client session exposed to queries
// as the parameters "access", "auth", "token" and "session". Options are
// copied, never changed in place once shared; a copy shares the parent's
// variable-sized parts by reference.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/uuid/uuid.h"
#include "engine/ctx/context.h"
#include "engine/err/error.h"

namespace engine::sql {
struct Actor;
struct Auth;
struct Base;
struct ResourceKind;
enum class Action : std::uint8_t;
struct DefineTableStatement;
}  // namespace engine::sql

namespace engine::ctx {

enum class Futures : std::uint8_t { Disabled, Enabled, Never };

// Which derived work is redone even when a record is unchanged.
struct ForceNone {};
struct ForceAll {};
using ForceTables = std::shared_ptr<const std::vector<sql::DefineTableStatement>>;
using Force = std::variant<ForceNone, ForceAll, ForceTables>;

struct Session {
  std::optional<std::int64_t> exp;
  std::optional<std::string> ip;
  std::optional<std::string> origin;  // "or"
  std::optional<std::string> id;
  std::optional<std::string> ns;
  std::optional<std::string> db;
  std::optional<std::string> ac;
  std::shared_ptr<const sql::Value> tk;  // token claims, or none
  std::shared_ptr<const sql::Value> rd;  // record authenticated as, or none
  std::shared_ptr<const sql::Auth> auth;
  bool realtime = false;

  // No namespace, database, token or record; the engine itself as an Editor
  // at the root, for the queries an access method runs on its own behalf.
  static Session system_editor();
  // The session with the namespace, or the database, selected.
  static Session select_ns(Session s, std::string ns) {
    s.ns = std::move(ns);
    return s;
  }
  static Session select_db(Session s, std::string db) {
    s.db = std::move(db);
    return s;
  }

  // Adds the four session parameters to a context being assembled.
  void set_context_params(Context& ctx) const;
};

// The fast paths a statement takes where a plainer path gives the same
// answer, each by name. All are on in the product; a differential test
// turns them off (Datastore::set_fast_paths) to hold each to the path it
// stands in for: the plain query runs, the sink's plain runs and the fuzz
// target's twin turn every bit off. A fast path without a bit here is
// taken by both sides of every such comparison, which then cannot see it:
// each one registers here, and the plain path is what it takes when off.
enum class FastPath : std::uint32_t {
  // ORDER BY ... LIMIT ranking the records first and making only the best
  // whole; off: every row made, sorted and cut.
  RankedOrder = 1 << 0,
  // Each row's FETCH made where the row is made and on the worker pool;
  // off: on the statement's thread, once the rows are there.
  FetchOnWorkers = 1 << 1,
  // The row sink's shape applied on the worker pool; off: on the
  // statement's thread, row by row.
  SinkOnWorkers = 1 << 2,
  // The planner's index accesses; off: every condition answered by a
  // table scan.
  IndexAccess = 1 << 3,
  // A full-text index's changes held in memory across the records of a
  // transaction; off: written after each record.
  HeldFullText = 1 << 4,
  // A MATCHES condition on the table's own full-text index answered from
  // the records its terms all hold, found once per statement; off: each
  // record's document id looked up in the index and tested term by term.
  MatchedRecords = 1 << 5,
  // A SELECT's `*` starting from the record itself, handed over where
  // nothing reads the document after its output; off: from a copy.
  HandedRecord = 1 << 6,
  // A SELECT free of effects over table and range scans run by the worker
  // pool past its first records, its outcomes taken in scan order, and so
  // its ranked pass's scan read in key ranges on the pool; off: on the
  // statement's thread.
  ScanOrder = 1 << 7,
  // Rows that came in their statement's order left as they are, as told
  // where they were made and by the sort; off: every ordered row sorted.
  InOrderRows = 1 << 8,
  // search::highlight of a text field where the record has no occurrence:
  // the text escaped, its path's positions not resolved; off: through the
  // highlighter.
  UnmarkedHighlight = 1 << 9,
  // A record's occurrences for a highlight or its offsets pass over a term
  // whose documents, read for the statement, lack the record; off: every
  // term's offsets read.
  KnownTermDocs = 1 << 10,
  // A SELECT's WHERE, and a ranked pass's ordering fields, tried on the few
  // fields they read straight from a record's stored bytes, so that a
  // record they drop is not read whole; off: every record read.
  StoredGlance = 1 << 11,
  // count() of keys-only targets under GROUP ALL: the first record through
  // the pipeline, the keys after it counted as more of its row; off: every
  // record through the pipeline.
  CountedKeys = 1 << 12,
  // A sort's order operands found once per row and integer and float
  // first operands compared as numbers; off: each comparison made from the
  // two rows.
  SortKeys = 1 << 13,
  // An HNSW index's parts kept between transactions (its graph, its vector
  // and documents caches: engine/idx/hnsw/index.h) read by the
  // transactions they are current for; off: every transaction reads the
  // graph and the vectors from the store, through a graph of its own, and
  // the documents from their stored entries.
  HnswShared = 1 << 14,
};

// Which fast paths a statement takes. There is no default: every caller
// says, so that one that forgets cannot take its fast paths in the runs
// that turn them off.
struct FastPaths {
  // Room for more than the bits there are.
  using Mask = std::uint32_t;
  Mask off;
  explicit constexpr FastPaths(Mask off_bits) : off(off_bits) {}
  bool on(FastPath p) const { return (off & static_cast<Mask>(p)) == 0; }
  static constexpr FastPaths all() { return FastPaths{0}; }
  static constexpr FastPaths none() { return FastPaths{~Mask{0}}; }
};

// What the datastore lends to the options of every query.
struct DatastoreSwitches {
  std::optional<base::uuid::Uuid> node_id;
  bool auth_enabled = false;
  bool strict = false;
  FastPaths fast_paths;
};

struct Options {
  std::optional<std::uint64_t> version;
  Force force = ForceNone{};
  std::shared_ptr<const sql::Auth> auth;
  std::shared_ptr<const std::string> ns;
  std::shared_ptr<const std::string> db;
  std::shared_ptr<NotificationSender> notifications;
  std::uint32_t dive = 0;
  std::optional<base::uuid::Uuid> id;
  bool auth_enabled = false;
  bool live = false;
  bool perms = true;
  bool strict = false;
  bool import = false;
  Futures futures = Futures::Disabled;
  FastPaths fast_paths;

  // The options of one query: the full computation-depth budget, the
  // session's actor, namespace and database, the datastore's switches.
  static Options new_for_session(const DatastoreSwitches& ds, const Session& s);

  // A copy with `cost` less depth; ComputationDepthExceeded when fewer
  // than `cost` remain.
  Result<Options> dive_by(std::uint8_t cost) const;
  // Never stays never.
  Options with_futures(bool enabled) const;
  Options with_perms(bool perms) const;

  // Whether the session's actor may take `action` on `kind` at `base`.
  // NsEmpty / DbEmpty when the base needs a selection that is missing,
  // InvalidAuth for a scope base, IamError when the actor is refused. With
  // authentication off an anonymous actor is let through unasked.
  Result<void> is_allowed(sql::Action action, sql::ResourceKind kind, const sql::Base& base) const;
  // Whether the PERMISSIONS clauses must be evaluated for `action`: false
  // when permissions are off, for an anonymous actor without
  // authentication, and for a system user whose roles grant the action
  // within its own namespace or database. NsEmpty / DbEmpty when a
  // namespace- or database-level actor meets a missing selection.
  Result<bool> must_check_permissions(sql::Action action) const;
  // The session's actor; the anonymous one when nobody signed in.
  const sql::Actor& actor() const;

  // The selected namespace, or database: NsEmpty, or DbEmpty, without one.
  Result<std::string_view> selected_ns() const;
  Result<std::string_view> selected_db() const;
  // Both, for a statement that needs a database: NsEmpty before DbEmpty.
  struct Selection {
    std::string_view ns, db;
  };
  Result<Selection> selection() const;
};

using Variables = std::map<std::string, sql::Value, std::less<>>;

// Adds the query's bound variables to a context being assembled, in key
// order; a protected name fails with InvalidParam, leaving those before it.
Result<void> prepare_statement_options(Context& ctx, const Variables* vars);

// USE: selects `ns` and/or `db` in the options and the "session" parameter.
// The context handle must be the sole reference.
Result<void> refresh_session_param(Options& opt, ContextPtr& ctx, const std::optional<std::string>& ns,
                                   const std::optional<std::string>& db,
                                   std::source_location at = std::source_location::current());

// The permission check an OPTION statement must pass at database level.
using OptionCheck = std::function<Result<void>(const Options&)>;
// OPTION name = value: FUTURES, IMPORT and FORCE, in any case; other names
// are accepted and ignored.
Result<void> set_option(Options& opt, std::string_view name, bool value, const OptionCheck& is_allowed);

}  // namespace engine::ctx
