/*
 * Carries a query from its text to an answered Response. Texts are parsed as they are appended,
 * bindings gather in one variable map, and the first error is held until await() returns it.
 * await() moves the gathered statements and variables into a single request, so a QueryRequest is
 * spent by it. That request and the header's typed record operations both pass through
 * detail::route(), which sets the deadline and applies the handle's limit on writes.
 */
#include "sdk/client.h"

#include <algorithm>

#include "engine/syn/query.h"
#include "sdk/content/value.h"

namespace sdk {

namespace sql = engine::sql;

QueryRequest Marquee::query(std::string_view text) const { return QueryRequest(*this, engine::syn::parse(text)); }

QueryRequest::QueryRequest(Marquee client, engine::Result<sql::Query> parsed) : client_(std::move(client)) {
  if (!parsed) error_ = Error(std::move(parsed.error()));
  else query_ = std::move(*parsed);
}

QueryRequest& QueryRequest::query(std::string_view text) & {
  // The first error wins: after it, further texts are not even parsed.
  if (error_) return *this;
  auto parsed = engine::syn::parse(text);
  if (!parsed) {
    error_ = Error(std::move(parsed.error()));
    return *this;
  }
  // Statements are appended only once the whole text has parsed, so a text with an error adds
  // none.
  for (auto& s : parsed->statements) query_.statements.push_back(std::move(s));
  return *this;
}

QueryRequest& QueryRequest::statement(sql::Statement s) & {
  if (!error_) query_.statements.push_back(std::move(s));
  return *this;
}

void QueryRequest::add_bindings(Result<sql::Value> converted) {
  if (!converted) {
    error_ = std::move(converted.error());
    return;
  }
  sql::Value& v = *converted;
  // The pair test comes first and looks only at shape: ['list', [1, 2]] sets `list` to [1, 2]. The
  // size is checked before element 0 is read.
  if (v.is_array() && v.as_array().size() == 2 && v.as_array()[0].is_strand()) {
    auto& a = v.as_array();
    vars_.insert_or_assign(std::string(a[0].as_strand()), std::move(a[1]));
    return;
  }
  if (v.is_object()) {
    for (auto& [name, value] : v.as_object()) vars_.insert_or_assign(name, std::move(value));
    return;
  }
  error_ = Error(api::InvalidBindings(api::value_field(v)));
}

namespace {

// The statement indexes of the LIVE statements; BEGIN, CANCEL and COMMIT
// answer nothing and are not counted.
std::vector<std::size_t> live_indexes(const sql::Query& q) {
  std::vector<std::size_t> out;
  std::size_t index = 0;
  for (const auto& s : q.statements) {
    // For BEGIN; LIVE SELECT * FROM t; COMMIT; RETURN 1 the LIVE has index 0 and the RETURN index
    // 1, matching the keys of the response's results.
    if (std::holds_alternative<sql::Statement::Begin>(s.v) || std::holds_alternative<sql::Statement::Cancel>(s.v) ||
        std::holds_alternative<sql::Statement::Commit>(s.v))
      continue;
    if (std::holds_alternative<sql::Statement::Live>(s.v)) out.push_back(index);
    ++index;
  }
  return out;
}

}  // namespace

Result<Response> QueryRequest::await() {
  // The stored error is reported before the connection is looked at, so a bad text gives its parse
  // error even on an unconnected handle.
  if (error_) return fail(std::move(*error_));
  if (!client_.connected()) return fail(api::ConnectionUninitialised());
  std::vector<std::size_t> lives;
  // Must run before query_ is moved into the request below.
  if (register_live_) lives = live_indexes(query_);
  if (!lives.empty() && !client_.router()->has(RouterFeature::LiveQueries)) return fail(api::LiveQueriesNotSupported());
  Request req{request::Query{std::move(vars_), std::move(query_), detached_, blocks_run_again_, std::move(streamed_)}};
  // Counted now because execute_query takes the request away.
  const std::size_t commits = Router::writes_of(req);
  const Router* r = TRY(detail::route(client_, req));
  Response response = TRY(r->execute_query(std::move(req)));
  // A transaction whose every statement failed committed nothing.
  if (std::ranges::any_of(response.results, [](const auto& e) { return e.second.result.has_value(); }))
    client_.committed(commits);
  for (std::size_t index : lives) {
    const QueryResult* e = response.results.find(index);
    if (!e) continue;
    // The statement's own error stays in results; live_queries gets NotLiveQuery under the same
    // index.
    if (!e->result) {
      response.live_queries.insert(index, fail(api::NotLiveQuery(index)));
      continue;
    }
    if (!e->result->is(sql::ValueKind::Uuid))
      return fail(api::InternalError(std::string(content::live_query_uuid_error_text())));
    const base::uuid::Uuid id = e->result->as_uuid();
    auto [tx, rx] = base::channel::unbounded<engine::ctx::Notification>();
    // The sender goes with the subscription and the receiver to the Stream. A refused subscription
    // fails only its own entry, not the whole response.
    auto subscribed = r->execute_unit(Request{request::SubscribeLive{id, std::move(tx)}});
    if (subscribed) response.live_queries.insert(index, Stream(client_, id, std::move(rx)));
    else response.live_queries.insert(index, fail(std::move(subscribed.error())));
  }
  response.client = client_;
  return response;
}

namespace {

// A LossyTake's response: not in the message, whole in the diagnostic text.
class TakenResponse final : public engine::err::Payload {
 public:
  explicit TakenResponse(Response r) : response(std::move(r)) {}
  void fmt(std::string&) const override {}
  void debug(base::DebugOut& o) const override { response.debug(o); }
  Response response;
};

}  // namespace

Error detail::lossy_take(Response& r) {
  Response taken;
  taken.results = std::move(r.results);
  taken.live_queries = std::move(r.live_queries);
  // A move need not leave its source empty, so both maps are reset; later takes from `r` then find
  // nothing.
  r.results = {};
  r.live_queries = {};
  return api::LossyTake(std::make_shared<TakenResponse>(std::move(taken)));
}

Result<const Router*> detail::route(const Marquee& m, Request& r) {
  r.until = m.deadline();
  const Router* router = m.router();
  if (!router) return fail(api::ConnectionUninitialised());
  switch (m.sends()) {
    case Sends::Anything: break;
    // The write count is judged by may_commit here, whereas ReadsOnly refuses a count above zero.
    case Sends::OneCommit:
      if (!m.may_commit(Router::writes_of(r)))
        return fail(api::InternalError("a request whose writes commit apart, on a handle that writes in one commit"));
      break;
    case Sends::ReadsOnly:
      if (Router::writes_of(r) > 0) return fail(api::InternalError("a request that may write, on a handle that only reads"));
      break;
  }
  return router;
}

RequestResource detail::table_resource(std::string table) {
  return RequestResource{RequestResource::Table{std::move(table)}};
}

RequestResource detail::record_resource(const sql::Thing& id) {
  // An id such as r:1..=5 holds a range and is addressed as one; a:1 becomes a RecordId.
  if (std::holds_alternative<sql::Box<sql::IdRange>>(id.id.v)) return RequestResource{RequestResource::Range{id}};
  return RequestResource{RequestResource::RecordId{id}};
}

std::optional<sql::Value> detail::data_of(sql::Value v) {
  // NONE or NULL as content means the write is sent without data.
  if (v.is_nullish()) return std::nullopt;
  return v;
}

}  // namespace sdk
