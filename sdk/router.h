#pragma once
// The connected state of a client handle: the request channel to the
// engine's router, the request-id counter and what the engine offers; the
// send and receive of one request and the five shapes of its reply.
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sdk/convert.h"
#include "sdk/request.h"

namespace sdk {

enum class RouterFeature : std::uint8_t { Backup, LiveQueries };

// How long a request's two ends look for the other's hand-off before they
// sleep: a select of one record takes about this long, and a sleeping
// thread's wake-up costs more than the record.
inline constexpr auto kHandOffSpin = std::chrono::microseconds(60);

// Between two looks at a channel the processor is handed to whoever else
// is ready: on a busy machine the other end may be waiting for it.
inline void pause_briefly() { std::this_thread::yield(); }

// A value of the channel, looked for during `spin` before a blocking wait.
template <class T>
std::expected<T, base::channel::Fault> recv_soon(const base::channel::Receiver<T>& rx,
                                                 std::chrono::steady_clock::duration spin = kHandOffSpin) {
  const auto until = std::chrono::steady_clock::now() + spin;
  do {
    auto r = rx.try_recv();
    if (r || r.error() != base::channel::Fault::Empty) return r;
    pause_briefly();
  } while (std::chrono::steady_clock::now() < until);
  return rx.recv();
}

// Keeps the engine's thread until the router is gone; see Marquee.
class EngineLife;

class Router {
 public:
  Router(base::channel::Sender<Route> sender, std::vector<RouterFeature> features,
         std::shared_ptr<EngineLife> engine = nullptr);
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // The counter's value before it is raised by one.
  std::int64_t next_id() const { return last_id_.fetch_add(1, std::memory_order_relaxed); }
  bool has(RouterFeature f) const;
  // The commits a request may make: none for one that cannot write; one
  // for a record write or delete, an import, a sign-up or a function run;
  // for a query, one per statement that may write outside BEGIN ... COMMIT
  // and one per such block that holds any (a cancelled block makes none).
  // A request of more than one writes in parts that commit apart.
  static std::size_t writes_of(const Request& r);
  // The commits the requests so far may have made: writes_of each one that
  // was answered (a query, with a statement that succeeded: a transaction
  // refused whole wrote nothing).
  std::int64_t writes() const { return writes_.load(std::memory_order_relaxed); }

  // Cancels the statements running on the engine in process, and every
  // later one, from any thread and whatever the engine is busy with: for a
  // shutdown. Nothing for an engine elsewhere.
  void interrupt() const;

  // Queues the request; InternalError "sending into a closed channel" once
  // the engine is gone.
  Result<ReplyReceiver> send(Request command) const;
  // The value of a reply; InternalError "receiving from an empty and
  // closed channel" when the engine dropped the request unanswered.
  static Result<engine::sql::Value> recv(const ReplyReceiver& rx);
  static Result<Response> recv_query(const ReplyReceiver& rx);

  // NONE, NULL or an empty array, else FromValue.
  Result<void> execute_unit(Request command) const;
  // NONE and NULL are absent and not converted.
  template <class T>
  Result<std::optional<T>> execute_opt(Request command) const {
    auto v = TRY(execute_value(std::move(command)));
    if (v.is_nullish()) return std::optional<T>();
    return std::optional<T>(TRY(from_value<T>(std::move(v))));
  }
  // NONE and NULL are empty; a value other than an array is a list of one.
  template <class T>
  Result<std::vector<T>> execute_vec(Request command) const {
    auto v = TRY(execute_value(std::move(command)));
    std::vector<T> out;
    if (v.is_nullish()) return out;
    if (!v.is_array()) return list_of<T>(engine::sql::Array{std::move(v)});
    return list_of<T>(std::move(v.as_array()));
  }
  Result<engine::sql::Value> execute_value(Request command) const;
  Result<Response> execute_query(Request command) const;

  // The channel is written as a fixed text; nothing of the queued requests.
  void debug(base::DebugOut& o) const;

  template <class T>
  static Result<std::vector<T>> list_of(engine::sql::Array a) {
    std::vector<T> out;
    out.reserve(a.size());
    for (auto& e : a) out.push_back(TRY(from_value<T>(std::move(e))));
    return out;
  }

 private:
  std::shared_ptr<EngineLife> engine_;  // declared first: the sender goes before it waits
  base::channel::Sender<Route> sender_;
  mutable std::atomic<std::int64_t> last_id_{0};
  mutable std::atomic<std::int64_t> writes_{0};
  std::vector<RouterFeature> features_;
};

}  // namespace sdk
