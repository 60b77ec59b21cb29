/*
 * Builds, links and queries the contexts that evaluation runs under. Roots start with a services
 * block and a cancel flag, while children copy their parent's handles and deadline but reach its
 * parameters and flags by walking the parent links. Lookups and stop checks both climb from the
 * innermost level and end at the first hit. The services block is shared between levels until a
 * setter needs to change it, when it is copied. Setters belong before freezing; afterwards a
 * context is read through its shared handle until unfreezing moves it out.
 */
#include "engine/ctx/context.h"

#include <time.h>

#include <limits>

#include "base/memory_account.h"
#include "engine/sql/memory.h"
#include "engine/sql/value.h"

namespace engine::ctx {

Instant Instant::now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return Instant{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

// Splits a count since the clock's epoch, so 2,500,000,000 ns becomes 2 s and 500,000,000 ns. The
// time must not lie before the epoch, because the remainder is stored unsigned.
Instant Instant::of(std::chrono::steady_clock::time_point at) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  return Instant{ns / 1'000'000'000, static_cast<std::uint32_t>(ns % 1'000'000'000)};
}

std::chrono::steady_clock::time_point Instant::point() const {
  return std::chrono::steady_clock::time_point(std::chrono::seconds(secs) + std::chrono::nanoseconds(nanos));
}

std::size_t Context::KeyedHash::operator()(std::string_view s) const {
  auto h = keys.fast();
  h.str(s);
  return static_cast<std::size_t>(h.finish());
}

Context::Context() : values_(0, KeyedHash{base::hash::RandomState::make()}) {}

const Context::Services Context::kNoServices{};

// Copies the block on write. A new child shares its parent's block, so the count is at least two
// and its first setter clones the handles, leaving the parent's view unchanged. The objects behind
// the handles stay shared.
Context::Services& Context::own_services() {
  if (!services_ || services_.use_count() != 1)
    services_ = std::make_shared<Services>(services_ ? *services_ : Services{});
  return *services_;
}

Context Context::background() {
  Context c;
  c.cancelled_ = std::make_shared<std::atomic<bool>>(false);
  Services& s = c.own_services();
  s.capabilities = std::make_shared<const Capabilities>(Capabilities::new_default());
  s.index_stores = std::make_shared<IndexStores>();
  return c;
}

Result<Context> Context::for_query(const DatastoreParts& ds) {
  Context c;
  c.cancelled_ = std::make_shared<std::atomic<bool>>(false);
  Services& s = c.own_services();
  s.capabilities =
      ds.capabilities ? ds.capabilities : std::make_shared<const Capabilities>(Capabilities::new_default());
  s.index_stores = ds.index_stores ? ds.index_stores : std::make_shared<IndexStores>();
  s.cache = ds.cache;
  s.index_builder = ds.index_builder;
  s.temporary_directory = ds.temporary_directory;
  s.notifications = ds.notifications;
  s.workers = ds.workers;
  s.retries = ds.retries;
  // No deadline exists yet, so this one is taken as it is; on overflow the half-built context is
  // dropped and the error returned.
  if (ds.query_timeout) TRY(c.add_timeout(*ds.query_timeout));
  return c;
}

Context Context::derive(const ContextPtr& parent, bool isolated) {
  Context c;
  c.parent_ = parent;
  // Copying the deadline lets add_timeout on the child compare against the inherited limit, so it
  // can only shorten it.
  c.deadline_ = parent->deadline_;
  c.services_ = parent->services_;
  c.query_planner_ = parent->query_planner_;
  c.query_executor_ = parent->query_executor_;
  c.iteration_stage_ = parent->iteration_stage_;
  c.transaction_ = parent->transaction_;
  c.isolated_ = isolated;
  return c;
}

// The shared services, the evaluator among them; nothing of the statement.
Context Context::concurrent(const ContextPtr& from) {
  Context c;
  c.cancelled_ = std::make_shared<std::atomic<bool>>(false);
  c.services_ = from->services_;
  return c;
}

Context Context::child(const ContextPtr& parent) { return derive(parent, false); }
Context Context::fork_isolated(const ContextPtr& parent) { return derive(parent, true); }

ContextPtr Context::freeze(Context&& c) { return std::make_shared<Context>(std::move(c)); }

Result<Context> Context::unfreeze(ContextPtr& handle, std::source_location at) {
  // A living child counts as a reference through its parent link, so a context cannot be taken
  // back while children remain.
  if (!handle || handle.use_count() != 1)
    return fail(err::unreachable("Tried to unfreeze a Context with multiple references", at));
  // The sole holder may take the context back: no reader can observe it.
  Context c = std::move(const_cast<Context&>(*handle));
  handle.reset();
  return c;
}

void Context::add_value(std::string name, SharedValue value) {
  values_.insert_or_assign(std::move(name), Held{std::move(value), false});
}

void Context::add_data(std::string name, SharedValue value) {
  values_.insert_or_assign(std::move(name), Held{std::move(value), true});
}

Context::Parameters Context::parameters() const { return Parameters{values_}; }

// Replaces the whole map, so names added since the copy was taken disappear. Session parameters
// are held apart and stay.
void Context::restore_parameters(Parameters p) { values_ = std::move(p.values); }

const sql::Value* Context::value(std::string_view name) const { return binding(name).value; }

// Most levels hold a handful of values (a row's $parent, a query's bound
// variables, the session's four): those are looked through in turn, which
// costs less than hashing the name at every level of the chain.
constexpr std::size_t kScannedValues = 8;

Context::Binding Context::binding(std::string_view name) const {
  for (const Context* c = this; c; c = c->parent_.get()) {
    if (c->values_.size() <= kScannedValues) {
      for (const auto& [k, held] : c->values_)
        if (k == name) return {held.value.get(), held.data};
    } else if (auto it = c->values_.find(name); it != c->values_.end()) {
      return {it->second.value.get(), it->second.data};
    }
    if (c->session_params_)
      if (const SharedValue* v = c->session_params_->find(name)) return {v->get(), false};
    // Tested after this level's own values, so an isolated context still sees what it holds
    // itself. Only the four session names go on to the parents.
    if (c->isolated_ && name != "auth" && name != "token" && name != "access" && name != "session") return {};
  }
  return {};
}

Result<void> Context::add_timeout(base::time::Duration timeout) {
  Instant now = Instant::now();
  auto fail_timeout = [&] { return fail(err::InvalidTimeout(timeout.secs())); };
  if (timeout.secs() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return fail_timeout();
  std::int64_t secs = 0;
  if (__builtin_add_overflow(now.secs, static_cast<std::int64_t>(timeout.secs()), &secs)) return fail_timeout();
  std::uint32_t nanos = now.nanos + timeout.subsec_nanos();
  // Both parts are below one second, so their sum fits and carries at most once: 10.7 s plus 1.5 s
  // gives 11 s and 1,200,000,000 ns, which becomes 12 s and 200,000,000 ns.
  if (nanos >= 1'000'000'000) {
    nanos -= 1'000'000'000;
    if (__builtin_add_overflow(secs, 1, &secs)) return fail_timeout();
  }
  Instant deadline{secs, nanos};
  if (!deadline_ || *deadline_ >= deadline) deadline_ = deadline;
  return {};
}

Done Context::done() const {
  Instant now{};
  bool have_now = false;
  for (const Context* c = this; c; c = c->parent_.get()) {
    if (c->deadline_) {
      // The clock is read at most once per call, and not at all when no level has a deadline. A
      // deadline equal to now counts as passed.
      if (!have_now) now = Instant::now(), have_now = true;
      if (*c->deadline_ <= now) return Done::Timedout;
    }
    if (c->cancelled_ && c->cancelled_->load(std::memory_order_relaxed)) return Done::Cancelled;
  }
  switch (base::memory::over()) {
    case base::memory::Over::None: return Done::None;
    case base::memory::Over::Own: return Done::MemoryLimit;
    case base::memory::Over::Parent: return Done::AllQueriesMemoryLimit;
  }
  return Done::None;
}

// None shares the timeout's error, so ask for an error only after a check has said to stop.
Error stop_error(Done d) {
  switch (d) {
    case Done::Cancelled: return err::QueryCancelled();
    case Done::MemoryLimit: return sql::memory::over_error(base::memory::Over::Own);
    case Done::AllQueriesMemoryLimit: return sql::memory::over_error(base::memory::Over::Parent);
    case Done::None:
    case Done::Timedout: break;
  }
  return err::QueryTimedout();
}

Result<std::shared_ptr<kvs::Transaction>> Context::tx() const {
  if (!transaction_) return fail(err::unreachable("The context was not associated with a transaction"));
  return transaction_;
}

}  // namespace engine::ctx
