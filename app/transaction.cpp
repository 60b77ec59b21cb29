/*
 * Builds one request from BEGIN, the added statements and COMMIT, and turns its response into
 * answers looked up by name. The constructor records how many statements precede the first added
 * one, add notes where a named text ends, and commit reports a failure or hands out Answers in
 * that same numbering. Committing moves the names out, so adding and binding come first.
 */
#include "app/transaction.h"

#include <string>

namespace app {

sdk::Result<std::size_t> Answers::at(std::string_view name) const {
  for (const auto& [n, index] : names_)
    if (n == name) return index;
  return sdk::fail(sdk::api::InternalError("no statement answers as " + std::string(name)));
}

Transaction::Transaction(const sdk::Marquee& db) : request_(db.query("BEGIN")), opening_(request_.statement_count()) {}

Transaction& Transaction::add(std::string_view text, std::string_view name) {
  const std::size_t before = request_.statement_count();
  request_.query(text);
  const std::size_t after = request_.statement_count();
  // The name stands for the text's last statement: with opening_ at 1, a text of three statements
  // takes the count from 1 to 4 and gives index 2. A text that adds no statement records no name,
  // so reading it later is an error.
  if (!name.empty() && after > before) names_.emplace_back(name, after - 1 - opening_);
  return *this;
}

Transaction& Transaction::add(engine::sql::Statement s) {
  request_.statement(std::move(s));
  return *this;
}

Transaction& Transaction::bind(const Binding& b) {
  request_.bind(b);
  return *this;
}

sdk::Result<Answers> Transaction::commit(RequestNote note) && {
  std::optional<std::size_t> failed_at;
  return std::move(*this).commit(note, failed_at);
}

sdk::Result<Answers> Transaction::commit(RequestNote note, std::optional<std::size_t>& failed_at) && {
  // Cleared first, so it stays empty when the request fails as a whole.
  failed_at.reset();
  auto sent = request_.query("COMMIT").run_blocks_again().await();
  if (!sent && !note.prefix.empty()) {
    if (note.bare) print_line(std::cerr, std::string(note.prefix));
    else note_failure(note.prefix, sent.error());
  }
  auto resp = TRY(std::move(sent));
  // BEGIN and COMMIT answer nothing: the answers count the added
  // statements from 0.
  if (auto failed = failed_statement(resp)) {
    failed_at = failed->first;
    return sdk::fail(std::move(failed->second));
  }
  return Answers(std::move(resp), std::move(names_));
}

std::optional<std::pair<std::size_t, sdk::Error>> failed_statement(const sdk::Response& resp) {
  using engine::err::Kind;
  std::optional<std::pair<std::size_t, sdk::Error>> first;
  for (const auto& [index, r] : resp.results) {
    if (r.result) continue;
    const sdk::Error& e = r.result.error();
    // A failed commit answers every statement with its detail, and a
    // cancelled one with "not executed": then the first error is the cause.
    if (!e.is(Kind::QueryNotExecuted)) return std::pair{index, e};
    // Only remembered, so that a real error further on still wins.
    if (!first) first.emplace(index, e);
  }
  return first;
}

}  // namespace app
