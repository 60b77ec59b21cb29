/*
 * Seeds, lists and clears the `languages` table through the client behind the shared lock. Seeding
 * and clearing each run as a Transaction: add() ties a key to a statement, and take() with that
 * key fetches its answer after the commit. Listing is a plain select.
 */
#include "app/languages.h"

#include "app/command_util.h"
#include "app/records_io.h"
#include "app/texts.h"
#include "app/transaction.h"
#include "sdk/client.h"

namespace app {

namespace {

// Takes the bare client, so the caller must keep the lock held. The rows are wrapped because
// read_language_list takes the whole list as one value.
sdk::Result<std::vector<Language>> languages_held(const sdk::Marquee& db) {
  auto rows = TRY(db.select<engine::sql::Value>("languages"));
  return read_language_list(engine::sql::Value(engine::sql::Array(std::move(rows))));
}

}  // namespace

// The languages held and the seed's insert when there are none, in one
// transaction: nothing can come between the look and the write.
sdk::Result<void> initialize_languages(SharedClient& c) {
  constexpr std::string_view kHeld = "held", kMade = "made";
  engine::sql::Array rows;
  for (const Language& l : texts::seed_languages()) {
    engine::sql::Object content;
    content.emplace("name", engine::sql::Value(std::string_view(l.name)));
    content.emplace("lang_id", engine::sql::Value(std::string_view(l.lang_id)));
    rows.emplace_back(std::move(content));
  }
  // Declared outside the block so that they outlive the lock, which is let go before the rows are
  // checked.
  std::vector<engine::sql::Value> held_rows, made;
  {
    auto held = TRY(c.lock());
    const Binding languages{"languages", engine::sql::Value(std::move(rows))};
    Transaction tx(held.client());
    // $held keeps the rows from before the insert: an empty table gives held [] and the created
    // rows, a table with one language gives that row and made [].
    tx.add("LET $held = (SELECT * FROM languages);\n$held;", kHeld)
        .add("IF $held = [] { (INSERT INTO languages $languages) } ELSE { [] };", kMade)
        .bind(languages);
    auto answers = TRY(std::move(tx).commit());
    held_rows = TRY(answers.take<std::vector<engine::sql::Value>>(kHeld));
    made = TRY(answers.take<std::vector<engine::sql::Value>>(kMade));
  }
  // One held language is enough to skip; missing seeds are not added.
  if (!TRY(read_language_list(engine::sql::Value(engine::sql::Array(std::move(held_rows))))).empty()) {
    note_success("Languages already exist in the database. Skipping initialization.");
    return {};
  }
  if (made.size() != texts::seed_languages().size()) return sdk::fail(sdk::api::Query("Language creation failed"));
  TRY(read_language_list(engine::sql::Value(engine::sql::Array(std::move(made)))));
  return {};
}

sdk::Result<std::vector<Language>> get_all_languages(SharedClient& c) {
  auto held = TRY(c.lock());
  return languages_held(held.client());
}

// Deleting a language a snippet names would leave that snippet unreadable:
// the look for a snippet and the delete are one statement.
sdk::Result<void> delete_all_languages(SharedClient& c) {
  constexpr std::string_view kDeleted = "deleted";
  std::optional<engine::sql::Value> deleted;
  {
    auto held = TRY(c.lock());
    Transaction tx(held.client());
    tx.add("IF (SELECT VALUE id FROM snippets LIMIT 1) = [] { DELETE languages; true } ELSE { false };", kDeleted);
    auto answers = TRY(std::move(tx).commit());
    deleted = TRY(answers.take<std::optional<engine::sql::Value>>(kDeleted));
  }
  // Only the branch that deleted answers true. No answer, or one that is not a bool, is refused
  // like false.
  if (!deleted || !deleted->is_bool() || !deleted->as_bool())
    return sdk::fail(engine::err::InvalidStatementTarget("Languages are in use by snippets"));
  return {};
}

}  // namespace app
