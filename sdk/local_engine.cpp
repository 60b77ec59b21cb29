#include "sdk/local_engine.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "base/thread.h"
#include "engine/sql/statement/data.h"
#include "sdk/router.h"
#include "sdk/statements.h"
#include "sdk/tasks.h"

namespace sdk {

namespace sql = engine::sql;
namespace ds = engine::ds;
using base::time::Duration;

// The engine's thread, joined when the last router goes, so that the drop
// of the last handle returns with the store closed.
class EngineLife {
 public:
  std::optional<base::thread::Thread> thread;
  std::atomic<std::thread::id> engine_thread{};

  // Set by the engine's thread once the store is open; an interrupt that
  // comes first is kept for it.
  void opened(std::shared_ptr<ds::RunningQueries> r) {
    std::lock_guard lock(mu_);
    running_ = std::move(r);
    if (interrupted_) running_->stop_all();
  }
  void interrupt() {
    std::lock_guard lock(mu_);
    interrupted_ = true;
    if (running_) running_->stop_all();
  }

  ~EngineLife() {
    if (!thread) return;
    if (engine_thread.load() == std::this_thread::get_id()) thread->detach();
    else thread->join();
  }

 private:
  std::mutex mu_;
  std::shared_ptr<ds::RunningQueries> running_;
  bool interrupted_ = false;
};

void Router::interrupt() const {
  if (engine_) engine_->interrupt();
}

namespace {

LocalEngine::RootUserStep& root_user_step() {
  static LocalEngine::RootUserStep step;
  return step;
}

engine::Result<void> ensure_root_user(const ds::Datastore& ds, const EndpointConfig& c) {
  if (const auto& step = root_user_step()) return step(ds, c.username, c.password);
  return ds.create_initial_root_user(c.username, c.password);
}

using Requests = base::channel::Receiver<Route>;
using StartSender = base::channel::Sender<Result<void>>;

// The datastore ready to serve, or the error the start replies.
engine::Result<std::unique_ptr<ds::Datastore>> open_datastore(const Endpoint& ep) {
  const std::string& path = ep.kind().tag == EndpointKind::TiKv ? ep.url : ep.path;
  std::string dir = TRY(store_directory(path));
  auto store = TRY(ds::Datastore::open(dir));
  TRY(store->check_storage_version());
  TRY(store->join_cluster());
  // A failure from here on leaves this node's record for a later expiry.
  if (ep.config.auth_level == AuthLevel::Root) TRY(ensure_root_user(*store, ep.config));
  return store;
}

struct Tasks {
  std::shared_ptr<CancelFlag> cancel = std::make_shared<CancelFlag>();
  std::vector<base::thread::Thread> threads;  // in spawn order

  void spawn(std::optional<Duration> configured, Duration fallback, std::function<engine::Result<void>()> op) {
    const Duration interval = configured && !configured->is_zero() ? *configured : fallback;
    // Without a thread the task does not run; the engine still serves.
    if (auto t = spawn_periodic(interval, cancel, std::move(op))) threads.push_back(std::move(*t));
  }
  void stop() {
    cancel->cancel();
    for (auto& t : threads) t.join();
    threads.clear();
  }
};

void forward(RouterState& state, engine::ctx::Notification n) {
  auto it = state.live.find(n.id);
  if (it == state.live.end()) return;
  if (it->second.send(std::move(n))) return;
  // The stream is gone: its live query goes with it.
  const base::uuid::Uuid id = it->first;
  state.live.erase(it);
  (void)LocalEngine::kill_live_query(*state.ds, id, state.session, state.vars);
}

// The detached queries still running, joined before the engine ends.
struct Detached {
  struct One {
    base::thread::Thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::vector<One> running;

  void join_finished() {
    std::erase_if(running, [](One& o) {
      if (!o.finished->load(std::memory_order_acquire)) return false;
      o.thread.join();
      return true;
    });
  }
  void join_all() {
    for (One& o : running) o.thread.join();
    running.clear();
  }
};

// A detached query runs on a thread of its own over copies of the session
// and variables; its reply goes straight back.
bool run_detached(RouterState& state, Detached& detached, Route& route) {
  auto* q = std::get_if<request::Query>(&route.command.v);
  if (!q || !q->detached) return false;
  detached.join_finished();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto copy = std::make_shared<RouterState>();
  copy->ds = state.ds;
  copy->session = state.session;
  copy->vars = state.vars;
  auto job = [copy, finished, query = std::move(*q), until = route.command.until, reply = std::move(route.reply),
              account = std::move(route.account)]() mutable {
    const base::memory::Charging charging(account);
    Reply r = run_statements(query, *copy, until);
    (void)reply.send(std::move(r));
    copy.reset();
    finished->store(true, std::memory_order_release);
  };
  auto t = base::thread::Thread::spawn(base::thread::kQueryCallerStack, std::move(job));
  if (!t) {
    // The job went with the failed start, and its reply slot with it: the
    // client sees the closed channel's error.
    return true;
  }
  detached.running.push_back({std::move(*t), std::move(finished)});
  return true;
}

void serve(RouterState& state, Detached& detached, Route route) {
  // The request was made, and its answer is freed, by the sender's thread.
  const base::memory::Charging charging(route.account);
  if (run_detached(state, detached, route)) return;
  Reply reply = LocalEngine::router(std::move(route.command), state);
  // A client that stopped waiting gets nothing.
  (void)route.reply.send(std::move(reply));
}

enum class Took : std::uint8_t { Nothing, Something, Closed };

// One look at both sources, the first one chosen at random.
Took take_one(RouterState& state, Detached& detached, const Requests& requests,
              const engine::ctx::NotificationReceiver& notifications, bool notification_first) {
  for (int i = 0; i < 2; ++i) {
    if ((i == 0) == notification_first) {
      if (auto n = notifications.try_recv()) {
        forward(state, std::move(*n));
        return Took::Something;
      }
    } else if (auto r = requests.try_recv(); r || r.error() == base::channel::Fault::Closed) {
      if (!r) return Took::Closed;
      serve(state, detached, std::move(*r));
      return Took::Something;
    }
  }
  return Took::Nothing;
}

void router_loop(RouterState& state, Detached& detached, const Requests& requests,
                 std::optional<engine::ctx::NotificationReceiver> notifications) {
  std::minstd_rand coin{std::random_device{}()};
  for (;;) {
    if (!notifications) {
      auto r = recv_soon(requests);
      if (!r) return;
      serve(state, detached, std::move(*r));
      continue;
    }
    // A client that sends its next request right after a reply finds the
    // loop still awake.
    Took took = Took::Nothing;
    const auto until = std::chrono::steady_clock::now() + kHandOffSpin;
    do {
      took = take_one(state, detached, requests, *notifications, coin() & 1);
      if (took == Took::Nothing) pause_briefly();
    } while (took == Took::Nothing && std::chrono::steady_clock::now() < until);
    if (took == Took::Closed) return;
    if (took == Took::Something) continue;
    auto got = base::channel::select(requests, *notifications);
    if (got.index() == 0) {
      auto& r = std::get<0>(got);
      if (!r) return;
      serve(state, detached, std::move(*r));
    } else {
      auto& n = std::get<1>(got);
      if (!n) notifications.reset();
      else forward(state, std::move(*n));
    }
  }
}

void start(Endpoint ep, StartSender started, Requests requests, EngineLife* life) {
  life->engine_thread.store(std::this_thread::get_id());
  auto opened = open_datastore(ep);
  if (!opened) {
    // Closed before the reply: a request sent after it fails at once, and
    // the store is closed by the time connect returns.
    { Requests gone = std::move(requests); }
    (void)started.send(fail(Error(std::move(opened.error()))));
    return;
  }
  (void)started.send(Result<void>{});
  std::unique_ptr<ds::Datastore> store = std::move(*opened);

  const EndpointConfig& c = ep.config;
  store->set_query_timeout(c.query_timeout);
  store->set_strict(c.strict);
  store->set_auth_enabled(c.auth_level == AuthLevel::Root);
  store->set_capabilities(c.capabilities);
  std::optional<engine::ctx::NotificationReceiver> notifications;
  if (c.capabilities.live_query_notifications) {
    auto [tx, rx] = engine::ctx::bounded_notifications(100);
    store->set_notifications(std::move(tx));
    notifications = std::move(rx);
  }
  if (c.temporary_directory)
    store->set_temporary_directory(std::make_shared<const std::filesystem::path>(*c.temporary_directory));
  if (c.mapper_directory) store->set_mapper_directory(c.mapper_directory->string());
  store->set_retry_observer(c.retry_observer);
  store->set_fast_paths(engine::ctx::FastPaths{c.fast_paths_off});
  if (c.worker_threads != 0) store->set_workers(c.worker_threads);
  life->opened(store->running_queries());

  RouterState state;
  state.ds = std::shared_ptr<ds::Datastore>(std::move(store));
  state.session.realtime = true;
  if (c.opened) c.opened(state.ds);

  Tasks tasks;
  const std::shared_ptr<const ds::Datastore> shared = state.ds;
  tasks.spawn(c.heartbeat_interval, Duration::from_secs(3), [shared] { return shared->refresh_node_heartbeat(); });
  tasks.spawn(c.node_expiry_interval, Duration::from_secs(15), [shared] { return shared->expire_stale_nodes(); });
  tasks.spawn(c.node_cleanup_interval, Duration::from_secs(300),
              [shared] { return shared->purge_archived_nodes(); });
  tasks.spawn(c.changefeed_gc_interval, Duration::from_secs(10),
              [shared] { return shared->process_changefeed_gc(); });

  Detached detached;
  router_loop(state, detached, requests, std::move(notifications));
  // No client is left to wait for a detached query's answer.
  state.ds->running_queries()->stop_all();
  detached.join_all();

  tasks.stop();
  (void)state.ds->stop();
  // Every stream still open sees its end; the store closes with the last
  // reference to the datastore.
  state.live.clear();
}

}  // namespace

void LocalEngine::set_root_user_step(RootUserStep step) { root_user_step() = std::move(step); }

Result<LocalEngine::Spawned> LocalEngine::spawn(Endpoint endpoint, std::size_t capacity) {
  auto [tx, rx] = capacity == 0 ? base::channel::unbounded<Route>() : base::channel::bounded<Route>(capacity);
  auto [started_tx, started_rx] = base::channel::bounded<Result<void>>(1);
  auto life = std::make_shared<EngineLife>();
  auto thread = base::thread::Thread::spawn(
      base::thread::kQueryCallerStack,
      [ep = std::move(endpoint), s = std::move(started_tx), r = std::move(rx), me = life.get()]() mutable {
        start(std::move(ep), std::move(s), std::move(r), me);
      });
  if (!thread) return fail(api::InternalError("no thread for the engine: " + thread.error()));
  life->thread = std::move(*thread);
  auto router = std::make_unique<Router>(std::move(tx), std::vector{RouterFeature::Backup, RouterFeature::LiveQueries},
                                         std::move(life));
  return Spawned{std::move(router), std::move(started_rx)};
}

Result<Marquee> LocalEngine::connect(Endpoint endpoint, std::size_t capacity) {
  Spawned s = TRY(spawn(std::move(endpoint), capacity));
  auto reply = s.started.recv();
  if (!reply) return fail(api::InternalError("receiving from an empty and closed channel"));
  // On failure the router goes here, which waits for the start to end.
  TRY(std::move(*reply));
  Marquee handle;
  handle.set_router(std::move(s.router));
  return handle;
}

Result<sql::Value> LocalEngine::kill_live_query(const ds::Datastore& ds, const base::uuid::Uuid& id,
                                                const engine::ctx::Session& session,
                                                const engine::ctx::Variables& vars) {
  sql::Statement kill;
  kill.v = sql::Statement::Kill(sql::KillStatement{sql::Value(id)});
  auto responses = ds.process(single_statement_query(std::move(kill)), session, &vars);
  if (!responses) return fail(std::move(responses.error()));
  return take_single(true, std::move(*responses));
}

namespace {

RouterReply other(sql::Value v) { return RouterReply{std::move(v)}; }

Result<RouterReply> set_variable(request::Set& r, RouterState& st) {
  engine::ctx::Variables vars = st.vars;
  vars.insert_or_assign(r.key, r.value);
  auto v = st.ds->compute(std::move(r.value), st.session, &vars);
  if (!v) return fail(std::move(v.error()));
  if (v->is_none()) st.vars.erase(r.key);
  else st.vars.insert_or_assign(std::move(r.key), std::move(*v));
  return other(sql::Value());
}

}  // namespace

Result<RouterReply> LocalEngine::router(Request request, RouterState& st) {
  return std::visit(
      [&](auto& r) -> Result<RouterReply> {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, request::Model>) {
          return fail(api::BackupsNotSupported());
        } else if constexpr (std::is_same_v<R, request::Use>) {
          if (r.ns) st.session.ns = std::move(r.ns);
          if (r.db) st.session.db = std::move(r.db);
          return other(sql::Value());
        } else if constexpr (std::is_same_v<R, request::Health>) {
          return other(sql::Value());
        } else if constexpr (std::is_same_v<R, request::Version>) {
          return other(sql::Value("2.1.4"));
        } else if constexpr (std::is_same_v<R, request::Set>) {
          return set_variable(r, st);
        } else if constexpr (std::is_same_v<R, request::Unset>) {
          st.vars.erase(r.key);
          return other(sql::Value());
        } else if constexpr (std::is_same_v<R, request::SubscribeLive>) {
          st.live.insert_or_assign(r.id, std::move(r.sender));
          return other(sql::Value());
        } else if constexpr (std::is_same_v<R, request::Credentials> || std::is_same_v<R, request::Authenticate> ||
                             std::is_same_v<R, request::Invalidate>) {
          return run_auth(r, st);
        } else if constexpr (std::is_same_v<R, request::File> || std::is_same_v<R, request::ExportBytes>) {
          return run_transfer(r, st);
        } else if constexpr (std::is_same_v<R, request::Kill>) {
          st.live.erase(r.id);
          return other(TRY(kill_live_query(*st.ds, r.id, st.session, st.vars)));
        } else {
          return run_statements(r, st, request.until);
        }
      },
      request.v);
}

}  // namespace sdk
