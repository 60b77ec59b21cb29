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
    Result<sql::Value> result = r.result ? Result<sql::Value>(std::move(*r.result))
                                         : Result<sql::Value>(std::unexpected(Error(std::move(r.result.error()))));
    out.results.insert(i, QueryResult{Stats{r.time}, std::move(result)});
  }
  return out;
}

Result<sql::Value> take_single(bool single, std::vector<engine::dbs::StatementResponse> responses) {
  Response r = collect_responses(std::move(responses));
  auto first = r.results.remove(0);
  if (!first) return single ? sql::Value() : sql::Value(sql::Array{});
  sql::Value v = TRY(std::move(first->result));
  if (!single) return v;
  if (v.is_nullish()) return sql::Value();
  if (v.is_array()) {
    auto& a = v.as_array();
    if (a.size() == 1) return std::move(a.front());
    return sql::Value();
  }
  return v;
}

}  // namespace sdk
