#include "app/schema.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "app/command_util.h"
#include "app/texts.h"
#include "app/transaction.h"
#include "engine/sql/value.h"
#include "sdk/client.h"

namespace app {

namespace {

// The list in INFO's answer of what a refusal says exists already; empty
// for any other error.
std::string_view list_of_existing(const sdk::Error& e) {
  using engine::err::Kind;
  if (e.is(Kind::TbAlreadyExists)) return "tables";
  if (e.is(Kind::FdAlreadyExists)) return "fields";
  if (e.is(Kind::AzAlreadyExists)) return "analyzers";
  if (e.is(Kind::IxAlreadyExists)) return "indexes";
  return {};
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

// What a definition of the schema defines: its kind's list in the answer
// of INFO (the database's "tables" and "analyzers", a table's "fields" and
// "indexes"), its table for the last two, and its name. Empty for any other
// statement.
struct Defines {
  std::string_view list, table, name;
};

bool plain_name(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

Defines defines(std::string_view statement) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < statement.size() && words.size() < 6;) {
    const std::size_t end = std::min(statement.find_first_of(" \t;", at), statement.size());
    if (end > at) words.push_back(statement.substr(at, end - at));
    at = end + 1;
  }
  if (words.size() < 3 || words[0] != "DEFINE") return {};
  if (words[1] == "TABLE") return {"tables", {}, words[2]};
  if (words[1] == "ANALYZER") return {"analyzers", {}, words[2]};
  if ((words[1] == "FIELD" || words[1] == "INDEX") && words.size() >= 5 && words[3] == "ON") {
    const std::string_view table = words[4] == "TABLE" && words.size() >= 6 ? words[5] : words[4];
    // The table goes into the INFO text: a name that needs quoting is
    // taken as not defined.
    if (plain_name(table)) return {words[1] == "FIELD" ? "fields" : "indexes", table, words[2]};
  }
  return {};
}

// The statements that define what the store does not hold yet, each name
// once: a definition that exists, or that an earlier one of the list makes,
// would be refused and change nothing. A statement that defines nothing
// known is kept.
sdk::Result<std::vector<std::string_view>> missing(const sdk::Marquee& db,
                                                   const std::vector<std::string_view>& statements) {
  std::vector<std::string> tables;
  for (std::string_view s : statements)
    if (const Defines d = defines(s); !d.table.empty() && std::ranges::find(tables, d.table) == tables.end())
      tables.emplace_back(d.table);
  auto request = db.query("INFO FOR DB");
  for (const std::string& t : tables) request.query("INFO FOR TABLE " + t);
  auto resp = request.await();
  // A request that fails as a whole is noted without its text.
  if (!resp) print_line(std::cerr, "Failed to init db");
  auto info = TRY(std::move(resp));
  std::vector<engine::sql::Value> held;
  for (std::size_t i = 0; i <= tables.size(); ++i)
    held.push_back(TRY(info.take<std::optional<engine::sql::Value>>(i)).value_or(engine::sql::Value()));
  auto defined = [&](const Defines& d) {
    const std::size_t at = d.table.empty() ? 0 : 1 + (std::ranges::find(tables, d.table) - tables.begin());
    if (!held[at].is_object()) return false;
    const auto list = held[at].as_object().find(d.list);
    return list != held[at].as_object().end() && list->second.is_object() && list->second.as_object().contains(d.name);
  };
  std::vector<std::string_view> out;
  std::vector<std::tuple<std::string_view, std::string_view, std::string_view>> made;
  for (std::string_view s : statements) {
    const Defines d = defines(s);
    if (!d.list.empty()) {
      if (defined(d) || std::ranges::find(made, std::tuple{d.list, d.table, d.name}) != made.end()) continue;
      made.emplace_back(d.list, d.table, d.name);
    }
    out.push_back(s);
  }
  return out;
}

}  // namespace

// What is missing of the schema, in the order of its texts, in one
// transaction, so that a store is never left with part of it. A fully
// defined store sends no definition.
sdk::Result<void> init_db_with(SharedClient& c, std::string_view schema, std::span<const std::string_view> more) {
  std::vector<std::string_view> statements = statements_of(schema);
  statements.insert(statements.end(), more.begin(), more.end());
  auto held = TRY(c.lock());
  const sdk::Marquee& db = held.client();
  for (;;) {
    const std::vector<std::string_view> defining = TRY(missing(db, statements));
    if (defining.empty()) break;
    Transaction tx(db);
    for (std::string_view s : defining) tx.add(s);
    auto done = std::move(tx).commit(RequestNote{"Failed to init db", true});
    if (done) break;
    // A definition refused because its name exists after all, made by one
    // before it (a field's elements by the field) or by a page's query in
    // between, is left out, and the rest run again.
    const std::string_view list = list_of_existing(done.error());
    const auto refused = std::ranges::find_if(statements, [&](std::string_view s) {
      const Defines d = defines(s);
      return !list.empty() && d.list == list && d.name == done.error().db()->text(0);
    });
    if (refused == statements.end()) return fail_noted("Failed to init db: ", std::move(done.error()));
    statements.erase(refused);
  }
  note_success("Database setup complete");
  return {};
}

sdk::Result<void> init_db(SharedClient& c) {
  const auto& more = texts::analyzer_and_indexes();
  return init_db_with(c, texts::schema(), more);
}

}  // namespace app
