#include "app/schema.h"

#include "app/command_util.h"
#include "app/texts.h"
#include "sdk/client.h"

namespace app {

namespace {

bool already_defined(const sdk::Error& e) {
  using engine::err::Kind;
  return e.is(Kind::TbAlreadyExists) || e.is(Kind::FdAlreadyExists) || e.is(Kind::AzAlreadyExists) ||
         e.is(Kind::IxAlreadyExists);
}

// The first statement error that is not an expected "already exists".
std::optional<sdk::Error> refusal(const sdk::Response& resp) {
  for (const auto& [index, r] : resp.results)
    if (!r.result && !already_defined(r.result.error())) return r.result.error();
  return std::nullopt;
}

}  // namespace

sdk::Result<void> init_db_with(SharedClient& c, std::string_view schema, std::span<const std::string_view> more) {
  auto held = TRY(c.lock());
  const sdk::Marquee& db = held.client();
  auto first = db.query(schema).await();
  // A request that fails is noted without its text; a refused statement
  // with it.
  if (!first) print_line(std::cerr, "Failed to init db");
  if (auto e = refusal(TRY(std::move(first)))) return fail_noted("Failed to init db: ", std::move(*e));
  auto request = db.query(more.empty() ? std::string_view() : more.front());
  for (std::size_t i = 1; i < more.size(); ++i) request.query(more[i]);
  if (auto e = refusal(TRY(noted("Failed to define index: ", request.await()))))
    return fail_noted("Failed to define index: ", std::move(*e));
  note_success("Database setup complete");
  return {};
}

sdk::Result<void> init_db(SharedClient& c) {
  const auto& more = texts::analyzer_and_indexes();
  return init_db_with(c, texts::schema(), more);
}

}  // namespace app
