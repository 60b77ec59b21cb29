#include "app/transaction.h"

namespace app {

std::optional<std::pair<std::size_t, sdk::Error>> failed_statement(const sdk::Response& resp) {
  using engine::err::Kind;
  std::optional<std::pair<std::size_t, sdk::Error>> first;
  for (const auto& [index, r] : resp.results) {
    if (r.result) continue;
    const sdk::Error& e = r.result.error();
    // A failed commit answers every statement with its detail, and a
    // cancelled one with "not executed": then the first error is the cause.
    if (!e.is(Kind::QueryNotExecuted)) return std::pair{index, e};
    if (!first) first.emplace(index, e);
  }
  return first;
}

}  // namespace app
