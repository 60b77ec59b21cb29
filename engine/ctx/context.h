#pragma once
// The per-query execution context. Contexts form a chain: a child looks up
// what it does not hold along its parents. A context is assembled while
// exclusively owned, then frozen into a shared handle that any number of
// evaluations read; it changes again only after its sole holder unfreezes it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/hash/hash.h"
#include "base/time/time.h"
#include "engine/ctx/capabilities.h"
#include "engine/ctx/mapper_cache.h"
#include "engine/err/error.h"

namespace engine::sql {
class Value;
}
namespace engine::kvs {
class Transaction;
}
namespace engine::kvs::cache::ds {
class DatastoreCache;
}

namespace engine::ctx {

// Handles filled in by the subsystems that own them.
using DatastoreCache = kvs::cache::ds::DatastoreCache;
struct IndexBuilder;
struct QueryPlanner;
struct QueryExecutor;
struct IterationStage;
struct NotificationSender;
class Evaluator;
class Workers;
class RetryObserver;

// The tree caches and vector index objects; defined by idx, which makes
// them on first use.
struct IndexRegistries;

// The datastore's registry of tree stores, node caches and vector indexes.
struct IndexStores {
  MapperCache mappers;
  std::once_flag registries_made;
  std::shared_ptr<IndexRegistries> registries;
};

// An instant of the monotonic clock.
struct Instant {
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;
  static Instant now();
  // The steady clock reads the same clock.
  static Instant of(std::chrono::steady_clock::time_point at);
  std::chrono::steady_clock::time_point point() const;
  friend constexpr auto operator<=>(const Instant&, const Instant&) = default;
};

// Why evaluation must stop: a passed deadline, a raised flag, or the query
// holding more memory than its own ceiling or than the one of all queries.
enum class Done : std::uint8_t { None, Timedout, Cancelled, MemoryLimit, AllQueriesMemoryLimit };

class Context;
using ContextPtr = std::shared_ptr<const Context>;
using SharedValue = std::shared_ptr<const sql::Value>;

// The four session parameters ($access, $auth, $token, $session), built
// once for a session and shared by the root context of each of its queries.
struct SessionParams {
  SharedValue access, auth, token, session;
  // The one of the four `name` stands for, or nullptr.
  const SharedValue* find(std::string_view name) const {
    if (name == "session") return &session;
    if (name == "auth") return &auth;
    if (name == "access") return &access;
    if (name == "token") return &token;
    return nullptr;
  }
};

// What a datastore shares with the root context of each query.
struct DatastoreParts {
  std::optional<base::time::Duration> query_timeout;
  // Only a check of the retries sets one.
  std::shared_ptr<RetryObserver> retries;
  // Shared with the datastore, which replaces it rather than changing it;
  // none stands for the defaults.
  std::shared_ptr<const Capabilities> capabilities;
  std::shared_ptr<IndexStores> index_stores;
  std::shared_ptr<DatastoreCache> cache;
  std::shared_ptr<IndexBuilder> index_builder;
  std::shared_ptr<NotificationSender> notifications;
  std::shared_ptr<const std::filesystem::path> temporary_directory;
  std::shared_ptr<Workers> workers;
};

class Context {
 public:
  // A root: default capabilities, new empty index stores, nothing else.
  static Context background();
  // The root of a query run through a datastore. Fails with InvalidTimeout
  // when now plus the query timeout cannot be represented.
  static Result<Context> for_query(const DatastoreParts& ds);
  // A child sharing every shared part of `parent`, with its own flag and
  // parameters (Context::new).
  static Context child(const ContextPtr& parent);
  // A child in which lookups stop, except for the four session names.
  static Context fork_isolated(const ContextPtr& parent);
  // A root for work that outlives the statement of `from`: its shared
  // services, but no parent, deadline, parameters, transaction or
  // statement state, and a flag of its own.
  static Context concurrent(const ContextPtr& from);

  static ContextPtr freeze(Context&& c);
  // Takes the context back out of `handle` when it is the only reference;
  // otherwise Unreachable, leaving the handle as it was.
  static Result<Context> unfreeze(ContextPtr& handle, std::source_location at = std::source_location::current());

  Context(Context&&) noexcept = default;
  Context& operator=(Context&&) noexcept = default;

  // Inserts at this level, replacing a parameter of the same name here;
  // ones further up are shadowed, not touched.
  void add_value(std::string name, SharedValue value);
  // As add_value, for a value bound by the application: it is data, read
  // back as it is and never evaluated.
  void add_data(std::string name, SharedValue value);
  // What add_value and add_data put at this level, to be put back by
  // restore_parameters: for work run again from where it began.
  struct Parameters;
  Parameters parameters() const;
  void restore_parameters(Parameters p);
  // The four session names at this level, found after the parameters
  // added here, which shadow them.
  void set_session_params(std::shared_ptr<const SessionParams> p) { session_params_ = std::move(p); }
  // The nearest definition along the chain, or nullptr.
  const sql::Value* value(std::string_view name) const;
  struct Binding {
    const sql::Value* value = nullptr;
    bool data = false;
  };
  // The nearest definition and whether it was added by add_data.
  Binding binding(std::string_view name) const;

  // Sets the deadline to now plus `timeout` unless an earlier one is set.
  Result<void> add_timeout(base::time::Duration timeout);
  // Sets the deadline to `at` unless an earlier one is set.
  void add_deadline(Instant at) {
    if (!deadline_ || *deadline_ > at) deadline_ = at;
  }
  // Replaces the deadline at this level: for whoever assembles the
  // context (the executor bounds a statement's every try by one).
  void set_deadline(std::optional<Instant> at) { deadline_ = at; }
  // Whether evaluation under this context must stop: any level's passed
  // deadline, else any level's raised flag, else the calling thread's
  // query past a memory ceiling.
  Done done() const;
  // The flag other threads raise to cancel evaluation under this context.
  // A query's root, a background and a concurrent context are made with
  // one; a child gets its own when first asked here, before it is frozen,
  // so the many children nobody cancels on their own allocate none.
  const std::shared_ptr<std::atomic<bool>>& cancellation() {
    if (!cancelled_) cancelled_ = std::make_shared<std::atomic<bool>>(false);
    return cancelled_;
  }
  // The flag of a frozen context: null for a child that was never asked for one.
  const std::shared_ptr<std::atomic<bool>>& cancellation() const { return cancelled_; }

  // The statement's transaction; Unreachable when none was set.
  Result<std::shared_ptr<kvs::Transaction>> tx() const;
  // The same without a copy of the handle; null when none was set.
  kvs::Transaction* tx_if_set() const { return transaction_.get(); }

  const ContextPtr& parent() const { return parent_; }
  const std::optional<Instant>& deadline() const { return deadline_; }
  bool isolated() const { return isolated_; }
  const std::shared_ptr<const Capabilities>& capabilities() const { return services().capabilities; }
  const std::shared_ptr<IndexStores>& index_stores() const { return services().index_stores; }
  const std::shared_ptr<IndexBuilder>& index_builder() const { return services().index_builder; }
  const std::shared_ptr<DatastoreCache>& cache() const { return services().cache; }
  const std::shared_ptr<QueryPlanner>& query_planner() const { return query_planner_; }
  const std::shared_ptr<QueryExecutor>& query_executor() const { return query_executor_; }
  const std::shared_ptr<IterationStage>& iteration_stage() const { return iteration_stage_; }
  const std::shared_ptr<NotificationSender>& notifications() const { return services().notifications; }
  const std::shared_ptr<const std::filesystem::path>& temporary_directory() const {
    return services().temporary_directory;
  }
  // What runs statements, blocks and calls for evaluation; nullptr when none.
  const std::shared_ptr<Evaluator>& evaluator() const { return services().evaluator; }
  // The threads of PARALLEL statements; nullptr when no datastore gave any.
  const std::shared_ptr<Workers>& workers() const { return services().workers; }
  // What watches the records' retries; nullptr but in a check of them.
  RetryObserver* retry_observer() const { return services().retries.get(); }

  // Setters for the component that owns each part, while assembling.
  void set_transaction(std::shared_ptr<kvs::Transaction> t) { transaction_ = std::move(t); }
  void set_capabilities(std::shared_ptr<const Capabilities> c) { own_services().capabilities = std::move(c); }
  void set_notifications(std::shared_ptr<NotificationSender> n) { own_services().notifications = std::move(n); }
  void set_query_planner(std::shared_ptr<QueryPlanner> p) { query_planner_ = std::move(p); }
  void set_query_executor(std::shared_ptr<QueryExecutor> e) { query_executor_ = std::move(e); }
  void set_iteration_stage(std::shared_ptr<IterationStage> s) { iteration_stage_ = std::move(s); }
  void set_index_builder(std::shared_ptr<IndexBuilder> b) { own_services().index_builder = std::move(b); }
  void set_cache(std::shared_ptr<DatastoreCache> c) { own_services().cache = std::move(c); }
  void set_temporary_directory(std::shared_ptr<const std::filesystem::path> d) {
    own_services().temporary_directory = std::move(d);
  }
  void set_evaluator(std::shared_ptr<Evaluator> e) { own_services().evaluator = std::move(e); }
  void set_workers(std::shared_ptr<Workers> w) { own_services().workers = std::move(w); }
  void set_index_stores(std::shared_ptr<IndexStores> s) { own_services().index_stores = std::move(s); }

 private:
  Context();
  static Context derive(const ContextPtr& parent, bool isolated);

  struct KeyedHash {
    using is_transparent = void;
    base::hash::RandomState keys;
    std::size_t operator()(std::string_view s) const;
  };
  struct Held {
    SharedValue value;
    bool data = false;
  };
  using Params = std::unordered_map<std::string, Held, KeyedHash, std::equal_to<>>;

  ContextPtr parent_;
  std::optional<Instant> deadline_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
  Params values_;
  std::shared_ptr<const SessionParams> session_params_;
  // The parts set on a root, or on a parallel job's context, and read
  // unchanged by every context below it: one handle for a child to copy
  // and drop, not eight. A setter gives this context a block of its own
  // first unless it holds the only handle (a context is assembled by one
  // thread before it is frozen).
  struct Services {
    std::shared_ptr<NotificationSender> notifications;
    std::shared_ptr<const Capabilities> capabilities;
    std::shared_ptr<IndexStores> index_stores;
    std::shared_ptr<IndexBuilder> index_builder;
    std::shared_ptr<DatastoreCache> cache;
    std::shared_ptr<const std::filesystem::path> temporary_directory;
    std::shared_ptr<Evaluator> evaluator;
    std::shared_ptr<Workers> workers;
    std::shared_ptr<RetryObserver> retries;
  };
  static const Services kNoServices;
  const Services& services() const { return services_ ? *services_ : kNoServices; }
  Services& own_services();
  std::shared_ptr<Services> services_;
  // Set per statement or per iteration, mostly on children.
  std::shared_ptr<QueryPlanner> query_planner_;
  std::shared_ptr<QueryExecutor> query_executor_;
  std::shared_ptr<IterationStage> iteration_stage_;
  std::shared_ptr<kvs::Transaction> transaction_;
  bool isolated_ = false;
};

struct Context::Parameters {
  Params values;
};

// The error a stop reports: the timeout's, the cancellation's or the
// memory ceiling's.
Error stop_error(Done d);

// For a long loop that cannot afford a clock read on every turn: asks the
// context once every `kEvery` calls. A null context never stops.
class StopCheck {
 public:
  static constexpr std::uint32_t kEvery = 1024;
  explicit StopCheck(const Context* ctx) : ctx_(ctx) {}
  // Whether to stop now; the verdict sticks once given.
  bool operator()() {
    if (ctx_ == nullptr) return false;
    if (done_ != Done::None) return true;
    if (++turns_ < kEvery) return false;
    turns_ = 0;
    done_ = ctx_->done();
    return done_ != Done::None;
  }
  // Asks at once, whatever the count.
  bool now() {
    if (ctx_ == nullptr) return false;
    if (done_ == Done::None) done_ = ctx_->done();
    return done_ != Done::None;
  }
  Error error() const { return stop_error(done_); }

 private:
  const Context* ctx_;
  std::uint32_t turns_ = 0;
  Done done_ = Done::None;
};

}  // namespace engine::ctx
