#include "app/queries.h"

#include "base/describe_debug.h"
#include "base/memory_account.h"
#include "base/memory_hand_over.h"
#include "engine/sql/memory.h"
#include "sdk/client.h"
#include "sdk/response.h"

namespace app {

namespace {

// The answer's text and its JSON string are written as a query of their
// own, within the ceilings of one query and of all running queries: the
// text of a value can be several times its size (a control character is
// written "\u{1}", then escaped again in JSON), and the reply holds both.
// By then the statements have run and what they wrote is kept: a refused
// answer says so rather than passing for a query that failed.
std::expected<std::string, sdk::Error> render_response(sdk::Result<sdk::Response> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  const base::memory::AccountRef account = engine::sql::memory::query_account();
  std::string json;
  engine::Result<void> written;
  {
    const base::memory::Charging charging(account);
    written = engine::sql::memory::refusing_step([&]() -> engine::Result<void> {
      json = string_json(base::debug_text(*r));
      return {};
    });
  }
  // The text is the reply's, held under the command's account until sent.
  base::memory::hand_over(*account.get());
  if (!written)
    return std::unexpected(sdk::api::Query("The query ran, but its answer was not written: " + written.error().message()));
  return json;
}

}  // namespace

// Outside the client's lock and turn: a page's text may run for as long as
// it likes without holding up the other commands.
std::expected<std::string, sdk::Error> run_raw_query(SharedClient& shared, std::string_view text) {
  return render_response(shared.detached_handle().query(text).detach().await());
}

std::expected<std::string, sdk::Error> run_raw_query(SharedClient& shared, std::string_view text,
                                                     std::pair<std::string, engine::sql::Value> binding) {
  auto client = shared.lock();
  if (!client) return std::unexpected(client.error());
  return render_response(client->client().query(text).bind(binding).await());
}

BodyReply bodies::run_query(SharedClient& shared, Args& args) { return run_raw_query(shared, args.text); }

}  // namespace app
