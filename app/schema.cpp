#include "app/schema.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/command_util.h"
#include "app/texts.h"
#include "app/transaction.h"
#include "sdk/client.h"
#include "sdk/definitions.h"

namespace app {

namespace {

// One statement of the schema, read by the engine's parser, and what it
// defines (none for a statement that defines nothing, which is always sent).
struct Part {
  engine::sql::Statement statement;
  std::optional<sdk::Defined> defines;
};

// The statements that define what the store does not hold yet, each
// definition once: one that exists, or that an earlier one of the list
// makes, would be refused and change nothing.
sdk::Result<std::vector<const Part*>> missing(const sdk::Marquee& db, const std::vector<Part>& parts) {
  std::vector<sdk::Defined> wanted;
  for (const Part& p : parts)
    if (p.defines) wanted.push_back(*p.defines);
  auto held = sdk::held(db, wanted);
  // A request that fails as a whole is noted without its text.
  if (!held) print_line(std::cerr, "Failed to init db");
  const std::vector<bool> there = TRY(std::move(held));
  std::vector<const Part*> out;
  std::vector<const sdk::Defined*> made;
  std::size_t at = 0;
  for (const Part& p : parts) {
    if (p.defines) {
      const bool exists = there[at++];
      if (exists || std::ranges::any_of(made, [&](const sdk::Defined* d) { return *d == *p.defines; })) continue;
      made.push_back(&*p.defines);
    }
    out.push_back(&p);
  }
  return out;
}

}  // namespace

// What is missing of the schema, in the order of its texts, in one
// transaction, so that a store is never left with part of it. A fully
// defined store sends no definition.
sdk::Result<void> init_db_with(SharedClient& c, std::string_view schema, std::span<const std::string_view> more) {
  std::vector<Part> parts;
  for (std::size_t i = 0; i <= more.size(); ++i) {
    auto parsed = sdk::parse(i == 0 ? schema : more[i - 1]);
    if (!parsed) {
      print_line(std::cerr, "Failed to init db");
      return sdk::fail(std::move(parsed.error()));
    }
    for (auto& s : *parsed) {
      auto defines = sdk::defined_by(s);
      parts.push_back({std::move(s), std::move(defines)});
    }
  }
  auto held = TRY(c.lock());
  const sdk::Marquee& db = held.client();
  for (;;) {
    const std::vector<const Part*> defining = TRY(missing(db, parts));
    if (defining.empty()) break;
    std::optional<std::size_t> failed_at;
    Transaction tx(db);
    for (const Part* p : defining) tx.add(p->statement);
    auto done = std::move(tx).commit(RequestNote{"Failed to init db", true}, failed_at);
    if (done) break;
    // A definition refused because it exists after all, made by one before
    // it (a field's elements by the field, a table by its field) or by a
    // page's query in between, is left out, and the rest run again. It is
    // the refused statement itself, of its kind, its table and its name.
    const Part* refused = failed_at && *failed_at < defining.size() ? defining[*failed_at] : nullptr;
    if (!refused || !refused->defines || !sdk::refused_as_existing(*refused->defines, done.error()))
      return fail_noted("Failed to init db: ", std::move(done.error()));
    const sdk::Defined gone = *refused->defines;
    std::erase_if(parts, [&](const Part& p) { return p.defines == gone; });
  }
  note_success("Database setup complete");
  return {};
}

sdk::Result<void> init_db(SharedClient& c) {
  const auto& more = texts::analyzer_and_indexes();
  return init_db_with(c, texts::schema(), more);
}

}  // namespace app
