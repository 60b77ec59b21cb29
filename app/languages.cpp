#include "app/languages.h"

#include "app/command_util.h"
#include "app/records_io.h"
#include "app/texts.h"
#include "sdk/client.h"

namespace app {

namespace {

sdk::Result<std::vector<Language>> languages_held(const sdk::Marquee& db) {
  auto rows = TRY(db.select<engine::sql::Value>("languages"));
  return read_language_list(engine::sql::Value(engine::sql::Array(std::move(rows))));
}

}  // namespace

sdk::Result<void> initialize_languages(SharedClient& c) {
  auto held = TRY(c.lock());
  const sdk::Marquee& db = held.client();
  if (!TRY(languages_held(db)).empty()) {
    note_success("Languages already exist in the database. Skipping initialization.");
    return {};
  }
  // One statement, so that the seed is made whole or not at all.
  engine::sql::Array rows;
  for (const Language& l : texts::seed_languages()) {
    engine::sql::Object content;
    content.emplace("name", engine::sql::Value(std::string_view(l.name)));
    content.emplace("lang_id", engine::sql::Value(std::string_view(l.lang_id)));
    rows.emplace_back(std::move(content));
  }
  auto resp =
      TRY(db.query("INSERT INTO languages $languages").bind(Binding{"languages", engine::sql::Value(std::move(rows))}).await());
  auto made = TRY(resp.take<std::vector<engine::sql::Value>>(0));
  if (made.size() != texts::seed_languages().size()) return sdk::fail(sdk::api::Query("Language creation failed"));
  TRY(read_language_list(engine::sql::Value(engine::sql::Array(std::move(made)))));
  return {};
}

sdk::Result<std::vector<Language>> get_all_languages(SharedClient& c) {
  auto held = TRY(c.lock());
  return languages_held(held.client());
}

sdk::Result<void> delete_all_languages(SharedClient& c) {
  auto held = TRY(c.lock());
  const sdk::Marquee& db = held.client();
  // Deleting a language a snippet names would leave that snippet unreadable.
  auto resp = TRY(db.query("SELECT VALUE id FROM snippets LIMIT 1").await());
  if (!TRY(resp.take<std::vector<engine::sql::Value>>(0)).empty())
    return sdk::fail(engine::err::InvalidStatementTarget("Languages are in use by snippets"));
  TRY(db.delete_<engine::sql::Value>("languages"));
  return {};
}

}  // namespace app
