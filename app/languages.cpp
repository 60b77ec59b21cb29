#include "app/languages.h"

#include "app/command_util.h"
#include "app/records_io.h"
#include "app/texts.h"
#include "sdk/client.h"

namespace app {

namespace {

sdk::Result<std::vector<Language>> languages_held(const sdk::Marquee& db) {
  auto rows = db.select<engine::sql::Value>("languages");
  if (!rows) return sdk::fail(std::move(rows.error()));
  return read_language_list(engine::sql::Value(engine::sql::Array(std::move(*rows))));
}

}  // namespace

sdk::Result<void> initialize_languages(SharedClient& c) {
  auto held = c.lock();
  if (!held) return sdk::fail(std::move(held.error()));
  const sdk::Marquee& db = held->client();
  auto have = languages_held(db);
  if (!have) return sdk::fail(std::move(have.error()));
  if (!have->empty()) {
    note_success("Languages already exist in the database. Skipping initialization.");
    return {};
  }
  for (const Language& l : texts::seed_languages()) {
    engine::sql::Object content;
    content.emplace("name", engine::sql::Value(std::string_view(l.name)));
    content.emplace("lang_id", engine::sql::Value(std::string_view(l.lang_id)));
    auto made = db.create_content<engine::sql::Value>("languages", engine::sql::Value(std::move(content)));
    if (!made) return sdk::fail(std::move(made.error()));
    if (!*made) return sdk::fail(sdk::api::Query("Language creation failed"));
    if (auto back = read_language(std::move(**made)); !back) return sdk::fail(std::move(back.error()));
  }
  return {};
}

sdk::Result<std::vector<Language>> get_all_languages(SharedClient& c) {
  auto held = c.lock();
  if (!held) return sdk::fail(std::move(held.error()));
  return languages_held(held->client());
}

sdk::Result<void> delete_all_languages(SharedClient& c) {
  auto held = c.lock();
  if (!held) return sdk::fail(std::move(held.error()));
  const sdk::Marquee& db = held->client();
  // Deleting a language a snippet names would leave that snippet unreadable.
  auto resp = db.query("SELECT VALUE id FROM snippets LIMIT 1").await();
  if (!resp) return sdk::fail(std::move(resp.error()));
  auto used = resp->take<std::vector<engine::sql::Value>>(0);
  if (!used) return sdk::fail(std::move(used.error()));
  if (!used->empty()) return sdk::fail(engine::err::InvalidStatementTarget("Languages are in use by snippets"));
  auto gone = db.delete_<engine::sql::Value>("languages");
  if (!gone) return sdk::fail(std::move(gone.error()));
  return {};
}

}  // namespace app
