#include "app/schema.h"

#include <algorithm>
#include <vector>

#include "app/command_util.h"
#include "app/texts.h"
#include "app/transaction.h"
#include "sdk/client.h"

namespace app {

namespace {

bool already_defined(const sdk::Error& e) {
  using engine::err::Kind;
  return e.is(Kind::TbAlreadyExists) || e.is(Kind::FdAlreadyExists) || e.is(Kind::AzAlreadyExists) ||
         e.is(Kind::IxAlreadyExists);
}

// The schema text holds one statement a line, between blank and comment
// lines.
std::vector<std::string_view> statements_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.find_first_not_of(" \t\r") == std::string_view::npos || line.starts_with("--")) continue;
    out.push_back(line);
  }
  return out;
}

}  // namespace

// Every definition, in order, in one transaction, so that a store is never
// left with part of its schema. A definition refused because it exists
// changes nothing, as if run alone: it is left out and the rest run again,
// until the transaction commits or a definition fails for another reason,
// which leaves the store as it was. A store defined in full takes one round
// per definition, each ending at its first statement.
sdk::Result<void> init_db_with(SharedClient& c, std::string_view schema, std::span<const std::string_view> more) {
  std::vector<std::string_view> statements = statements_of(schema);
  statements.insert(statements.end(), more.begin(), more.end());
  auto held = TRY(c.lock());
  const sdk::Marquee& db = held.client();
  for (;;) {
    auto request = db.query("BEGIN");
    for (std::string_view s : statements) request.query(s);
    auto resp = request.query("COMMIT").await();
    // A request that fails as a whole is noted without its text; a refused
    // statement with it.
    if (!resp) print_line(std::cerr, "Failed to init db");
    auto failed = failed_statement(TRY(std::move(resp)));
    if (!failed) break;
    if (!already_defined(failed->second) || failed->first >= statements.size())
      return fail_noted("Failed to init db: ", std::move(failed->second));
    statements.erase(statements.begin() + static_cast<std::ptrdiff_t>(failed->first));
  }
  note_success("Database setup complete");
  return {};
}

sdk::Result<void> init_db(SharedClient& c) {
  const auto& more = texts::analyzer_and_indexes();
  return init_db_with(c, texts::schema(), more);
}

}  // namespace app
