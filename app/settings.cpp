#include "app/settings.h"

#include "app/commands.h"
#include "engine/sql/ids.h"
#include "sdk/client.h"
#include "sdk/content/value.h"
#include "sdk/json/read_walk.h"
#include "sdk/json/write.h"

namespace app {

namespace {

using SettingsReply = std::expected<std::string, sdk::Error>;

engine::sql::Thing settings_id() { return engine::sql::Thing{"settings", engine::sql::Id(std::string("global"))}; }

SettingsReply settings_reply(const Settings& s) {
  std::string out;
  if (auto w = sdk::json::json_write(out, s); !w) return std::unexpected(sdk::Error(std::move(w.error())));
  return out;
}

SettingsReply get_settings(SharedClient& shared, Args&) {
  auto client = shared.lock();
  if (!client) return std::unexpected(client.error());
  auto got = client->client().select<Settings>(settings_id());
  if (!got) return std::unexpected(std::move(got.error()));
  if (!*got) return std::unexpected(sdk::Error(engine::err::InvalidStatementTarget("Failed to get settings")));
  return settings_reply(**got);
}

// Merge replaces `folders` whole; a fresh store has no record to merge into,
// so the first write creates it. Both under one hold of the lock, so two
// writes never interleave. The reply is what the store holds afterwards.
SettingsReply update_settings(SharedClient& shared, Args& args) {
  auto given = read_settings_json(args.settings);
  if (!given) return std::unexpected(sdk::Error(sdk::api::InternalError(given.error().message)));
  auto tree = sdk::json::json_value(*given);
  if (!tree) return std::unexpected(sdk::Error(std::move(tree.error())));
  auto client = shared.lock();
  if (!client) return std::unexpected(client.error());
  auto merged = client->client().merge<Settings>(settings_id(), *tree);
  if (!merged) return std::unexpected(std::move(merged.error()));
  if (*merged) return settings_reply(**merged);
  auto created = client->client().create_content<Settings>(settings_id(), *tree);
  if (!created) return std::unexpected(std::move(created.error()));
  if (!*created) return std::unexpected(sdk::Error(engine::err::InsertStatement("Failed to create settings")));
  return settings_reply(**created);
}

}  // namespace

sdk::json::Read<Settings> read_settings_json(const sdk::json::Json& j) { return sdk::json::read<Settings>(j); }

void add_settings_bodies(Dispatcher& d) {
  d.set_body(Command::get_settings, get_settings);
  d.set_body(Command::update_settings, update_settings);
}

}  // namespace app

namespace sdk::json {
template Read<app::Settings> read<app::Settings>(const Json&);
}  // namespace sdk::json
