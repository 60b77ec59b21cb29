/*
 * Wraps one statement as a query and turns the datastore's responses into a reply.
 * collect_responses keeps an entry for each response, while take_single looks only at the first
 * and reduces it to one value.
 */
#include "sdk/statements.h"

namespace sdk {

namespace sql = engine::sql;

sql::Query single_statement_query(sql::Statement s) {
  sql::Query q;
  q.statements.push_back(std::move(s));
  return q;
}

Response collect_responses(std::vector<engine::dbs::StatementResponse> responses) {
  Response out;
  out.results.reserve(responses.size());
  for (std::size_t i = 0; i < responses.size(); ++i) {
    auto& r = responses[i];
    // A failed statement becomes an entry holding its error, so the entries after it keep their
    // positions.
    Result<sql::Value> result = r.result ? Result<sql::Value>(std::move(*r.result))
                                         : Result<sql::Value>(std::unexpected(Error(std::move(r.result.error()))));
    out.results.insert(i, QueryResult{Stats{r.time}, std::move(result)});
  }
  return out;
}

Result<sql::Value> take_single(bool single, std::vector<engine::dbs::StatementResponse> responses) {
  // As collect_responses would give entry 0, without building the response.
  if (responses.empty()) return single ? sql::Value() : sql::Value(sql::Array{});
  auto& first = responses.front().result;
  if (!first) return fail(Error(std::move(first.error())));
  sql::Value v = std::move(*first);
  if (!single) return v;
  if (v.is_nullish()) return sql::Value();
  if (v.is_array()) {
    auto& a = v.as_array();
    // With `single` set, [7] gives 7, while [] and [7, 8] both give NONE.
    if (a.size() == 1) return std::move(a.front());
    return sql::Value();
  }
  return v;
}

}  // namespace sdk
