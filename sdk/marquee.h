#pragma once
// The client handle. Copies are cheap and share one set-once router cell
// and one readiness state, so a connection made through one copy is seen
// by all. The engine ends when the last copy of a connected handle goes:
// that copy's drop waits until the queued requests are answered and the
// store is closed.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fnc/string/semver.h"
#include "sdk/endpoint.h"
#include "sdk/error.h"

namespace engine::sql {
struct Thing;
}

namespace sdk {

class Router;
class QueryRequest;

enum class WaitFor : std::uint8_t { Connection, Database };

// What a handle sends the engine (Router::writes_of): every request; only
// those whose writes commit at once, in one statement or one transaction;
// only those that cannot write.
enum class Sends : std::uint8_t { Anything, OneCommit, ReadsOnly };

// The client's supported engine versions and oldest supported build.
inline constexpr std::string_view kSupportedVersions = ">=1.2.0, <3.0.0";
inline constexpr std::string_view kMinimumBuild = "20230701.55918b7c";

// A remote engine's version against the client's range (its pre-release
// cleared first), then its build metadata, when it has any, against the
// minimum: VersionMismatch or BuildMetadataMismatch.
Result<void> check_server_version(engine::fnc::string::Semver version);

class Marquee {
 public:
  // An unconnected handle: every operation fails with ConnectionUninitialised.
  Marquee();

  // Starts the engine behind the endpoint (or returns the failure of making
  // it) with a request channel of `capacity` (0: unbounded). A remote kind's
  // version is checked against kSupportedVersions; a local one asks none.
  static Result<Marquee> connect(Result<Endpoint> endpoint, std::size_t capacity = 0);

  // Selects both for the connection's session, in one request.
  Result<void> use_ns_db(std::string ns, std::string db) const;
  // The engine's version, with every leading "zodadazor-" removed;
  // InvalidSemanticVersion (the whole text quoted) when it is none.
  Result<engine::fnc::string::Semver> version() const;

  // A query of the text's statements, parsed now; a syntax error is kept
  // and returned when the request is awaited. sdk/client.h has the rest.
  QueryRequest query(std::string_view text) const;

  // Record operations, typed through the conversion seam (sdk/client.h):
  // a table gives a list, a record id an optional record.
  template <class T>
  Result<std::vector<T>> select(std::string table) const;
  template <class T>
  Result<std::optional<T>> select(const engine::sql::Thing& id) const;
  // CREATE with the content; a table gets one record with a new id.
  template <class T, class C>
  Result<std::optional<T>> create_content(std::string table, const C& content) const;
  template <class T, class C>
  Result<std::optional<T>> create_content(const engine::sql::Thing& id, const C& content) const;
  // UPDATE of the record with the data merged in; creates nothing.
  template <class T, class D>
  Result<std::optional<T>> merge(const engine::sql::Thing& id, const D& data) const;
  // DELETE, answered with the records as they were.
  template <class T>
  Result<std::vector<T>> delete_(std::string table) const;
  template <class T>
  Result<std::optional<T>> delete_(const engine::sql::Thing& id) const;

  // A handle to the same connection that refuses each request `s` does not
  // let through with InternalError, before it reaches the engine; copies
  // and the queries made from it keep the limit.
  Marquee sending(Sends s) const;
  // A handle to the same connection whose every request ends at `at` (none:
  // at the engine's own timeout only), as Request::until says; copies and
  // the queries made from it keep it.
  Marquee until(std::optional<std::chrono::steady_clock::time_point> at) const;
  const std::optional<std::chrono::steady_clock::time_point>& deadline() const { return until_; }
  Sends sends() const { return sends_; }
  // A handle that sends OneCommit lets through one commit a turn, however
  // many requests carry the writes: a turn begins here (the holder of a
  // command's lock takes one), and copies of the handle share it.
  void begin_turn() const;
  // Whether a request whose writes commit `commits` times may go in this
  // turn, and, once the engine answered one that wrote, its count.
  bool may_commit(std::size_t commits) const;
  void committed(std::size_t commits) const;

  // Cancels every statement running on the engine and each one sent later
  // (Router::interrupt): what a shutdown does before it lets the handle go.
  void interrupt() const;

  // The latest readiness: none, then Connection, then Database.
  std::optional<WaitFor> readiness() const;
  std::uint64_t readiness_version() const;

  // The router, or null on an unconnected handle.
  const Router* router() const;
  bool connected() const { return router() != nullptr; }

  // Puts a router into the cell; false when it already holds one.
  bool set_router(std::unique_ptr<Router> r) const;

  // The router slot and the engine marker; an empty slot is Once(<uninit>).
  void debug(base::DebugOut& o) const;

 private:
  struct Cell;
  struct Watch;
  void signal(WaitFor w) const;
  std::shared_ptr<Cell> cell_;
  std::shared_ptr<Watch> watch_;
  Sends sends_ = Sends::Anything;
  // The commits of the turn, under OneCommit.
  std::shared_ptr<std::atomic<std::size_t>> commits_;
  std::optional<std::chrono::steady_clock::time_point> until_;
};

}  // namespace sdk
