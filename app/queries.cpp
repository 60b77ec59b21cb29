#include "app/queries.h"

#include "app/commands.h"
#include "base/describe_debug.h"
#include "sdk/client.h"
#include "sdk/response.h"

namespace app {

namespace {

std::expected<std::string, sdk::Error> render_response(sdk::Result<sdk::Response> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return base::debug_text(*r);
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

void add_query_bodies(Dispatcher& d) {
  d.set_body(Command::run_query, [](SharedClient& shared, Args& args) -> std::expected<std::string, sdk::Error> {
    auto text = run_raw_query(shared, args.text);
    if (!text) return std::unexpected(std::move(text.error()));
    return string_json(*text);
  });
}

}  // namespace app
