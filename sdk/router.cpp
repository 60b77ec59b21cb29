/*
 * Carries requests to the engine and turns the replies back into results. send queues a request
 * with an id and a reply channel of its own as one Route; take_reply waits on that channel, and
 * recv or recv_query checks that the reply is of the expected kind. The execute functions join
 * both halves and add to a shared counter the commits that writes_of found in the request.
 */
#include "sdk/router.h"

#include <algorithm>
#include <optional>
#include <type_traits>

#include "engine/dbs/statement.h"

namespace sdk {

Router::Router(base::channel::Sender<Route> sender, std::vector<RouterFeature> features,
               std::shared_ptr<EngineLife> engine)
    : engine_(std::move(engine)), sender_(std::move(sender)), features_(std::move(features)) {}

Router::~Router() = default;

bool Router::has(RouterFeature f) const { return std::ranges::find(features_, f) != features_.end(); }

namespace {

// `block` is empty outside a transaction, false in one that has not written yet and true once it
// has. BEGIN; CREATE; UPDATE; COMMIT; CREATE counts 1 at the COMMIT and 1 for the last CREATE, so
// 2.
std::size_t query_writes(const engine::sql::Query& q) {
  using engine::sql::Statement;
  std::size_t commits = 0;
  // Inside BEGIN: whether the block has written yet.
  std::optional<bool> block;
  for (const Statement& s : q.statements) {
    if (std::holds_alternative<Statement::Begin>(s.v)) {
      // A BEGIN inside an open block leaves the mark alone, so a write already seen is not
      // forgotten.
      if (!block) block = false;
    } else if (std::holds_alternative<Statement::Commit>(s.v)) {
      if (block && *block) ++commits;
      block.reset();
    } else if (std::holds_alternative<Statement::Cancel>(s.v)) {
      block.reset();
    } else if (engine::dbs::writeable(s)) {
      if (!block) ++commits;
      else block = true;
    }
  }
  // A block the request leaves open commits at its end.
  if (block && *block) ++commits;
  return commits;
}

}  // namespace

std::size_t Router::writes_of(const Request& r) {
  return std::visit(
      [](const auto& q) -> std::size_t {
        using Q = std::remove_cvref_t<decltype(q)>;
        // With `if constexpr` in a generic lambda, `q.tag` and `q.query` are compiled only for the
        // request types that have them; a tag comparison gives 0 or 1.
        if constexpr (std::is_same_v<Q, request::Write> || std::is_same_v<Q, request::Insert> ||
                      std::is_same_v<Q, request::Run>)
          return 1;
        else if constexpr (std::is_same_v<Q, request::File>)
          return q.tag == RequestTag::ImportFile;
        else if constexpr (std::is_same_v<Q, request::Read>)
          return q.tag == RequestTag::Delete;
        else if constexpr (std::is_same_v<Q, request::Credentials>)
          return q.tag == RequestTag::Signup;
        else if constexpr (std::is_same_v<Q, request::Query>)
          return query_writes(q.query);
        else
          return 0;
      },
      r.v);
}

Result<ReplyReceiver> Router::send(Request command) const {
  const std::int64_t id = next_id();
  auto [tx, rx] = base::channel::bounded<Reply>(1);
  // The reply sender moves away with the route, so this side keeps none: a route dropped
  // unanswered closes the channel, and the receiver gets an error instead of waiting forever.
  if (!sender_.send(Route{id, std::move(command), std::move(tx), base::memory::AccountRef(base::memory::current())}))
    return fail(api::InternalError(engine::err::Error::from_closed_channel()));
  return std::move(rx);
}

namespace {

Result<RouterReply> take_reply(const ReplyReceiver& rx) {
  auto r = recv_soon(rx);
  if (!r) return fail(api::InternalError("receiving from an empty and closed channel"));
  if (!*r) return fail(std::move(r->error()));
  return std::move(**r);
}

}  // namespace

Result<engine::sql::Value> Router::recv(const ReplyReceiver& rx) {
  RouterReply reply = TRY(take_reply(rx));
  auto* v = std::get_if<engine::sql::Value>(&reply.v);
  if (!v) return fail(api::InternalError("a query's response answered a request of another kind"));
  return std::move(*v);
}

Result<Response> Router::recv_query(const ReplyReceiver& rx) {
  RouterReply reply = TRY(take_reply(rx));
  auto* r = std::get_if<Response>(&reply.v);
  if (!r) return fail(api::InternalError("a value answered a query"));
  return std::move(*r);
}

Result<engine::sql::Value> Router::execute_value(Request command) const {
  // Counted before the send, which moves the command away.
  const auto writing = static_cast<std::int64_t>(writes_of(command));
  auto rx = TRY(send(std::move(command)));
  auto v = recv(rx);
  if (writing && v) writes_.fetch_add(writing, std::memory_order_relaxed);
  return v;
}

Result<void> Router::execute_unit(Request command) const {
  auto v = TRY(execute_value(std::move(command)));
  // execute_value has already counted the writes, so they stay counted even when the value is
  // refused here.
  if (v.is_nullish() || (v.is_array() && v.as_array().empty())) return {};
  return fail(api::FromValue(api::value_field(v), "expected the database to return nothing"));
}

Result<Response> Router::execute_query(Request command) const {
  const auto writing = static_cast<std::int64_t>(writes_of(command));
  auto rx = TRY(send(std::move(command)));
  auto r = recv_query(rx);
  if (writing && r && std::ranges::any_of(r->results, [](const auto& e) { return e.second.result.has_value(); }))
    writes_.fetch_add(writing, std::memory_order_relaxed);
  return r;
}

}  // namespace sdk
