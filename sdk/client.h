#pragma once
// The client's queries and record operations: QueryRequest and its await,
// the taking of results, and the typed record operations of Marquee.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "sdk/convert.h"
#include "sdk/marquee.h"
#include "sdk/response.h"
#include "sdk/router.h"

namespace sdk {

// A pending query: its parsed statements and bound variables, or the error
// that ended it (kept until the await; later binds are ignored).
class QueryRequest {
 public:
  // Appends the statements of a further text, parsed now.
  QueryRequest& query(std::string_view text) &;
  QueryRequest&& query(std::string_view text) && { return std::move(query(text)); }
  // Appends a statement parsed before (sdk::parse).
  QueryRequest& statement(engine::sql::Statement s) &;
  QueryRequest&& statement(engine::sql::Statement s) && { return std::move(statement(std::move(s))); }
  // The statements appended so far.
  std::size_t statement_count() const { return query_.statements.size(); }

  // A (name, value) pair adds one variable, a record each of its fields;
  // anything else fails the request with InvalidBindings. A later value of a
  // name replaces the earlier one.
  template <class B>
  QueryRequest& bind(const B& bindings) & {
    if (!error_) add_bindings(into_value(bindings));
    return *this;
  }
  template <class B>
  QueryRequest&& bind(const B& bindings) && {
    return std::move(bind(bindings));
  }

  // The query runs beside the connection's other requests instead of in
  // their turn: with the session and variables as they are when it is
  // sent, and holding up no request sent after it, however long it runs.
  QueryRequest& detach() & {
    detached_ = true;
    return *this;
  }
  QueryRequest&& detach() && { return std::move(detach()); }

  // Each BEGIN … COMMIT block of the query whose commit meets another's
  // write is run again from its start, as a statement of its own is, rather
  // than answered with the conflict: for a caller that made the block
  // itself and reads none of its answers before the request has ended.
  QueryRequest& run_blocks_again() & {
    blocks_run_again_ = true;
    return *this;
  }
  QueryRequest&& run_blocks_again() && { return std::move(run_blocks_again()); }

  // The rows of the answer at `index` (0 is the first statement's) go to
  // `sink` as the engine makes them, taken on the query's thread within
  // its memory ceilings, shaped perhaps on the threads that made them
  // (engine/dbs/rows.h); that answer is then NONE, or the
  // statement's error (the sink's own among them).
  QueryRequest& stream(std::size_t index, engine::dbs::RowSink sink) & {
    streamed_ = engine::dbs::StreamedStatement{index, std::move(sink)};
    return *this;
  }
  QueryRequest&& stream(std::size_t index, engine::dbs::RowSink sink) && {
    return std::move(stream(index, std::move(sink)));
  }

  // Sends the query and subscribes to each of its live queries.
  Result<Response> await();

 private:
  friend class Marquee;
  QueryRequest(Marquee client, engine::Result<engine::sql::Query> parsed);
  void add_bindings(Result<engine::sql::Value> converted);

  Marquee client_;
  std::optional<Error> error_;
  engine::sql::Query query_;
  engine::ctx::Variables vars_;
  bool register_live_ = true;
  bool detached_ = false;
  bool blocks_run_again_ = false;
  std::optional<engine::dbs::StreamedStatement> streamed_;
};

namespace detail {
template <class T>
struct TakeAs;
template <class T>
struct TakeAs<std::optional<T>> {
  static Result<std::optional<T>> take(Response& r, std::size_t index);
};
template <class T>
struct TakeAs<std::vector<T>> {
  static Result<std::vector<T>> take(Response& r, std::size_t index);
};
// Moves both maps of `r` into the error.
Error lossy_take(Response& r);
}  // namespace detail

template <class T>
Result<T> Response::take(std::size_t index) {
  return detail::TakeAs<T>::take(*this, index);
}

template <class T>
Result<std::optional<T>> detail::TakeAs<std::optional<T>>::take(Response& r, std::size_t index) {
  QueryResult* e = r.results.find(index);
  if (!e) return std::optional<T>();
  if (!e->result) return fail(std::move(r.results.remove(index)->result.error()));
  engine::sql::Value& v = *e->result;
  if (v.is_array() && v.as_array().size() > 1) return fail(lossy_take(r));
  engine::sql::Value taken = std::move(v);
  r.results.remove(index);
  if (taken.is_array()) {
    if (taken.as_array().empty()) return std::optional<T>();
    taken = std::move(taken.as_array().front());
  }
  if (taken.is_nullish()) return std::optional<T>();
  return std::optional<T>(TRY(from_value<T>(std::move(taken))));
}

template <class T>
Result<std::vector<T>> detail::TakeAs<std::vector<T>>::take(Response& r, std::size_t index) {
  auto e = r.results.remove(index);
  if (!e) return std::vector<T>();
  engine::sql::Value v = TRY(std::move(e->result));
  if (!v.is_array()) return Router::list_of<T>(engine::sql::Array{std::move(v)});
  return Router::list_of<T>(std::move(v.as_array()));
}

namespace detail {
// The router to send `r` by: ConnectionUninitialised without one, and
// InternalError for a request the handle's limit (Marquee::sending) does
// not let through. `r` takes the handle's deadline (Marquee::until).
Result<const Router*> route(const Marquee& m, Request& r);
// `execute` of the router `r` goes by, its writes counted for the handle's
// turn once answered.
template <class Execute>
auto routed(const Marquee& m, Request r, Execute&& execute) -> decltype(execute(std::declval<const Router&>(), std::move(r))) {
  const std::size_t commits = Router::writes_of(r);
  const Router* router = TRY(route(m, r));
  auto out = execute(*router, std::move(r));
  if (out) m.committed(commits);
  return out;
}
RequestResource table_resource(std::string table);
RequestResource record_resource(const engine::sql::Thing& id);
std::optional<engine::sql::Value> data_of(engine::sql::Value v);
}  // namespace detail

template <class T>
Result<std::vector<T>> Marquee::select(std::string table) const {
  Request req{request::Read{RequestTag::Select, detail::table_resource(std::move(table))}};
  return detail::routed(*this, std::move(req), [](const Router& r, Request q) { return r.template execute_vec<T>(std::move(q)); });
}

template <class T>
Result<std::optional<T>> Marquee::select(const engine::sql::Thing& id) const {
  Request req{request::Read{RequestTag::Select, detail::record_resource(id)}};
  return detail::routed(*this, std::move(req), [](const Router& r, Request q) { return r.template execute_opt<T>(std::move(q)); });
}

template <class T, class C>
Result<std::optional<T>> Marquee::create_content(std::string table, const C& content) const {
  auto data = into_value(content);
  if (!connected()) return fail(api::ConnectionUninitialised());
  if (!data) return fail(std::move(data.error()));
  Request req{request::Write{RequestTag::Create, detail::table_resource(std::move(table)),
                             detail::data_of(std::move(*data))}};
  return detail::routed(*this, std::move(req), [](const Router& r, Request q) { return r.template execute_opt<T>(std::move(q)); });
}

template <class T, class C>
Result<std::optional<T>> Marquee::create_content(const engine::sql::Thing& id, const C& content) const {
  auto data = into_value(content);
  if (!connected()) return fail(api::ConnectionUninitialised());
  if (!data) return fail(std::move(data.error()));
  Request req{request::Write{RequestTag::Create, detail::record_resource(id), detail::data_of(std::move(*data))}};
  return detail::routed(*this, std::move(req), [](const Router& r, Request q) { return r.template execute_opt<T>(std::move(q)); });
}

template <class T, class D>
Result<std::optional<T>> Marquee::merge(const engine::sql::Thing& id, const D& data) const {
  engine::sql::Value v = TRY(into_value(data));
  Request req{request::Write{RequestTag::Merge, detail::record_resource(id), detail::data_of(std::move(v))}};
  return detail::routed(*this, std::move(req), [](const Router& r, Request q) { return r.template execute_opt<T>(std::move(q)); });
}

template <class T>
Result<std::vector<T>> Marquee::delete_(std::string table) const {
  Request req{request::Read{RequestTag::Delete, detail::table_resource(std::move(table))}};
  return detail::routed(*this, std::move(req), [](const Router& r, Request q) { return r.template execute_vec<T>(std::move(q)); });
}

template <class T>
Result<std::optional<T>> Marquee::delete_(const engine::sql::Thing& id) const {
  Request req{request::Read{RequestTag::Delete, detail::record_resource(id)}};
  return detail::routed(*this, std::move(req), [](const Router& r, Request q) { return r.template execute_opt<T>(std::move(q)); });
}

}  // namespace sdk
