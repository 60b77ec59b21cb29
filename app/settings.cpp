/*
 * Reads and writes one settings record and answers with its JSON. Both bodies lock the shared
 * client, address the record by the same fixed id and finish in settings_reply(), so a read and an
 * update give the same form of reply. Errors from each step are returned at once as the body's
 * error.
 */
#include "app/settings.h"

#include "app/transaction.h"
#include "engine/sql/ids.h"
#include "sdk/client.h"
#include "sdk/content/value.h"
#include "sdk/json/read_walk.h"
#include "sdk/json/write.h"

namespace app {

namespace {

using SettingsReply = BodyReply;

engine::sql::Thing settings_id() { return engine::sql::Thing{"settings", engine::sql::Id(std::string("global"))}; }

SettingsReply settings_reply(const Settings& s) {
  std::string out;
  if (auto w = sdk::json::json_write(out, s); !w) return std::unexpected(sdk::Error(std::move(w.error())));
  return out;
}

}  // namespace

SettingsReply bodies::get_settings(SharedClient& shared, Args&) {
  auto client = shared.lock();
  if (!client) return std::unexpected(client.error());
  auto got = client->client().select<Settings>(settings_id());
  if (!got) return std::unexpected(std::move(got.error()));
  // The query worked but found no record, as on a store where no settings were ever saved; that is
  // an error here, not a set of defaults.
  if (!*got) return std::unexpected(sdk::Error(engine::err::InvalidStatementTarget("Failed to get settings")));
  return settings_reply(**got);
}

// Merge replaces `folders` whole; a fresh store has no record to merge into,
// and the same statement creates it, so that nothing comes between the look
// and the write. The reply is what the store holds afterwards.
SettingsReply bodies::update_settings(SharedClient& shared, Args& args) {
  // The label given to the statement, by which its answer is taken from the transaction's results.
  constexpr std::string_view kStored = "stored";
  // Reading and converting the argument comes before the lock, so bad input returns without
  // holding up other commands or reaching the store.
  auto given = read_settings_json(args.settings);
  if (!given) return std::unexpected(sdk::Error(sdk::api::InternalError(given.error().message)));
  auto tree = sdk::json::json_value(*given);
  if (!tree) return std::unexpected(sdk::Error(std::move(tree.error())));
  auto data = sdk::into_value(*tree);
  if (!data) return std::unexpected(std::move(data.error()));
  // Declared outside the locked scope, so that the row outlives it and is decoded and written as
  // JSON with the lock already released.
  std::optional<engine::sql::Value> stored;
  {
    auto client = shared.lock();
    if (!client) return std::unexpected(client.error());
    const Binding settings{"settings", std::move(*data)};
    Transaction tx(client->client());
    tx.add("UPSERT $id MERGE $settings;", kStored).bind({"id", engine::sql::Value(settings_id())}).bind(settings);
    auto answers = std::move(tx).commit();
    if (!answers) return std::unexpected(std::move(answers.error()));
    auto row = answers->take<std::optional<engine::sql::Value>>(kStored);
    if (!row) return std::unexpected(std::move(row.error()));
    stored = std::move(*row);
  }
  if (!stored) return std::unexpected(sdk::Error(engine::err::InsertStatement("Failed to create settings")));
  auto read = sdk::from_value<Settings>(std::move(*stored));
  if (!read) return std::unexpected(std::move(read.error()));
  return settings_reply(*read);
}

sdk::json::Read<Settings> read_settings_json(const sdk::json::Json& j) { return sdk::json::read<Settings>(j); }

}  // namespace app

namespace sdk::json {
// Explicit instantiation: the code is emitted here, so units that see only the template's
// declaration can link to it.
template Read<app::Settings> read<app::Settings>(const Json&);
}  // namespace sdk::json
