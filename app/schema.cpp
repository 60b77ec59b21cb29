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
std::optional<sdk::Error> refusal(sdk::Response& resp) {
  for (const auto& [index, r] : resp.results)
    if (!r.result && !already_defined(r.result.error())) return r.result.error();
  return std::nullopt;
}

}  // namespace

sdk::Result<void> init_db_with(SharedClient& c, std::string_view schema, std::span<const std::string_view> more) {
  auto held = c.lock();
  if (!held) return sdk::fail(std::move(held.error()));
  const sdk::Marquee& db = held->client();
  auto first = db.query(schema).await();
  if (!first) {
    print_line(std::cerr, "Failed to init db");
    return sdk::fail(std::move(first.error()));
  }
  if (auto e = refusal(*first)) {
    note_failure("Failed to init db: ", *e);
    return sdk::fail(std::move(*e));
  }
  auto request = db.query(more.empty() ? std::string_view() : more.front());
  for (std::size_t i = 1; i < more.size(); ++i) request.query(more[i]);
  auto second = request.await();
  if (!second) {
    note_failure("Failed to define index: ", second.error());
    return sdk::fail(std::move(second.error()));
  }
  if (auto e = refusal(*second)) {
    note_failure("Failed to define index: ", *e);
    return sdk::fail(std::move(*e));
  }
  note_success("Database setup complete");
  return {};
}

sdk::Result<void> init_db(SharedClient& c) {
  const auto& more = texts::analyzer_and_indexes();
  return init_db_with(c, texts::schema(), more);
}

}  // namespace app
