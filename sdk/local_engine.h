#pragma once
// The engine in process: its start on a thread of its own, the router loop
// that serves the request channel one request at a time, and the kinds of
// request it carries out.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "engine/ctx/options.h"
#include "engine/ds/datastore.h"
#include "sdk/endpoint.h"
#include "sdk/marquee.h"
#include "sdk/request.h"

namespace sdk {

// What the router keeps for one connection; only its loop touches it.
struct RouterState {
  std::shared_ptr<engine::ds::Datastore> ds;
  engine::ctx::Session session;
  engine::ctx::Variables vars;
  std::map<base::uuid::Uuid, NotificationSender> live;
};

// The kinds that run statements: a record operation's one statement, the
// client's parsed statements, or one function call.
std::vector<engine::sql::Value> resource_to_values(RequestResource what);
// A record id whose id is not a range.
bool is_single_record(const RequestResource& what);
// Each ends at `until` (Request::until) when it comes before the
// engine's own timeout.
using Until = std::optional<std::chrono::steady_clock::time_point>;
Result<RouterReply> run_statements(request::Write& r, RouterState& st, const Until& until);
Result<RouterReply> run_statements(request::Read& r, RouterState& st, const Until& until);
Result<RouterReply> run_statements(request::Insert& r, RouterState& st, const Until& until);
Result<RouterReply> run_statements(request::Query& r, RouterState& st, const Until& until);
Result<RouterReply> run_statements(request::Run& r, RouterState& st, const Until& until);
// Sign-up, sign-in, authenticate and invalidate.
Result<RouterReply> run_auth(request::Credentials& r, RouterState& st);
Result<RouterReply> run_auth(request::Authenticate& r, RouterState& st);
Result<RouterReply> run_auth(request::Invalidate& r, RouterState& st);
// Anonymous again: a default auth, no access method, token or record; the
// selection, expiry, address and origin stay.
void clear_session_auth(engine::ctx::Session& s);
// ExportFile, ImportFile and ExportBytes.
Result<RouterReply> run_transfer(request::File& r, RouterState& st);
Result<RouterReply> run_transfer(request::ExportBytes& r, RouterState& st);

class LocalEngine {
 public:
  // Starts the engine and waits for its start to answer: a connected
  // handle, or the start's error.
  static Result<Marquee> connect(Endpoint endpoint, std::size_t capacity);

  // The start without the wait: the router over the new request channel,
  // and the receiver of the start's one reply.
  struct Spawned {
    std::unique_ptr<Router> router;
    base::channel::Receiver<Result<void>> started;
  };
  static Result<Spawned> spawn(Endpoint endpoint, std::size_t capacity);

  // Carries out one request on the connection's state.
  static Result<RouterReply> router(Request request, RouterState& state);

  // KILL of the live query under the session and `vars`: its value or error.
  static Result<engine::sql::Value> kill_live_query(const engine::ds::Datastore& ds, const base::uuid::Uuid& id,
                                                    const engine::ctx::Session& session,
                                                    const engine::ctx::Variables& vars);

  // The root-user step of the start, replaceable by tests.
  using RootUserStep = std::function<engine::Result<void>(const engine::ds::Datastore&, std::string_view user,
                                                          std::string_view pass)>;
  static void set_root_user_step(RootUserStep step);

  // For tests: ExportBytes tasks still running, and the import reads made
  // so far with the largest of them in bytes.
  static int running_exports();
  static std::pair<std::uint64_t, std::size_t> import_reads();
};

}  // namespace sdk
