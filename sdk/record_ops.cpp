// Record operations, queries and function calls: each record operation is
// built as one statement value, never as text to parse.
#include "engine/sql/statement/data.h"
#include "engine/sql/statement/statement.h"
#include "sdk/local_engine.h"
#include "sdk/statements.h"

namespace sdk {

namespace sql = engine::sql;

// Takes the resource by value and moves its payload out. An array gives its elements as separate
// targets, and an unspecified resource gives an empty list.
std::vector<sql::Value> resource_to_values(RequestResource what) {
  using R = RequestResource;
  return std::visit(
      [](auto& r) -> std::vector<sql::Value> {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, R::Table>) return {sql::Value(sql::Table{std::move(r.name)})};
        else if constexpr (std::is_same_v<T, R::RecordId> || std::is_same_v<T, R::Range>)
          return {sql::Value(std::move(r.thing))};
        else if constexpr (std::is_same_v<T, R::Object>) return {sql::Value(std::move(r.object))};
        else if constexpr (std::is_same_v<T, R::Array>) return std::move(r.values);
        else if constexpr (std::is_same_v<T, R::Edge>) return {sql::Value(std::move(r.edges))};
        else return {};
      },
      what.v);
}

// True only for a record id whose key is not a range. A range, a table, or an array holding just
// one id counts as many.
bool is_single_record(const RequestResource& what) {
  const auto* rid = std::get_if<RequestResource::RecordId>(&what.v);
  return rid && !std::holds_alternative<sql::Box<sql::IdRange>>(rid->thing.id.v);
}

namespace {

// Shared last step of every request here but Query. The nullptr and false say that no rows are
// streamed and no blocks run again, and `single` tells take_single which shape the answer should
// have.
Result<RouterReply> run_one(sql::Statement s, bool single, RouterState& st, const Until& until) {
  // A copy, so the statement cannot change the session's variables.
  const engine::ctx::Variables vars = st.vars;
  auto responses = st.ds->process(single_statement_query(std::move(s)), st.session, &vars, nullptr, false, until);
  if (!responses) return fail(std::move(responses.error()));
  return RouterReply{TRY(take_single(single, std::move(*responses)))};
}

sql::Output output_after() { return sql::Output{sql::Output::After{}}; }

// Absent data stays absent, so the statement carries no data clause at all. Create, Upsert and
// Update all fall to the default and send the data as content.
std::optional<sql::Data> data_of(RequestTag tag, std::optional<sql::Value> data) {
  if (!data) return std::nullopt;
  switch (tag) {
    case RequestTag::Patch: return sql::Data{sql::Data::PatchExpression{std::move(*data)}};
    case RequestTag::Merge: return sql::Data{sql::Data::MergeExpression{std::move(*data)}};
    default: return sql::Data{sql::Data::ContentExpression{std::move(*data)}};
  }
}

}  // namespace

// Empties the request as it builds the statement, so `r` must not be run a second time.
Result<RouterReply> run_statements(request::Write& r, RouterState& st, const Until& until) {
  // Worked out before `r.what` is moved away below. Create is single even when the target is a
  // table, since that makes one record with a new id.
  const bool single = r.tag == RequestTag::Create || is_single_record(r.what);
  sql::Values what{resource_to_values(std::move(r.what))};
  std::optional<sql::Data> data = data_of(r.tag, std::move(r.data));
  sql::Statement s;
  if (r.tag == RequestTag::Create) {
    sql::CreateStatement c;
    c.what = std::move(what);
    c.data = std::move(data);
    c.output = output_after();
    s.v = sql::Statement::Create(std::move(c));
  } else if (r.tag == RequestTag::Upsert) {
    sql::UpsertStatement u;
    u.what = std::move(what);
    u.data = std::move(data);
    u.output = output_after();
    s.v = sql::Statement::Upsert(std::move(u));
  } else {
    // Update, Patch and Merge all arrive here. They differ only in the data expression data_of
    // chose from the tag.
    sql::UpdateStatement u;
    u.what = std::move(what);
    u.data = std::move(data);
    u.output = output_after();
    s.v = sql::Statement::Update(std::move(u));
  }
  return run_one(std::move(s), single, st, until);
}

Result<RouterReply> run_statements(request::Read& r, RouterState& st, const Until& until) {
  const bool single = is_single_record(r.what);
  sql::Values what{resource_to_values(std::move(r.what))};
  sql::Statement s;
  if (r.tag == RequestTag::Select) {
    sql::SelectStatement sel;
    // The one field is All, so a select answers with whole records.
    sel.expr.fields.push_back(sql::Field{sql::Field::All{}});
    sel.what = std::move(what);
    s.v = sql::Statement::Select(std::move(sel));
  } else {
    sql::DeleteStatement d;
    d.what = std::move(what);
    // Before, where the writes use After: once a record is deleted only its earlier state is left
    // to return.
    d.output = sql::Output{sql::Output::Before{}};
    s.v = sql::Statement::Delete(std::move(d));
  }
  return run_one(std::move(s), single, st, until);
}

Result<RouterReply> run_statements(request::Insert& r, RouterState& st, const Until& until) {
  // The shape of the data decides the shape of the answer: an array gives a list, anything else
  // one record. It has to be asked before `r.data` is moved into the statement.
  const bool single = !r.data.is_array();
  sql::InsertStatement ins;
  // Without a table name `into` stays unset, and the statement goes out with the data alone.
  if (r.into) ins.into = sql::Value(sql::Table{std::move(*r.into)});
  ins.data = sql::Data{sql::Data::SingleExpression{std::move(r.data)}};
  ins.output = output_after();
  ins.relation = r.relation;
  sql::Statement s;
  s.v = sql::Statement::Insert(std::move(ins));
  return run_one(std::move(s), single, st, until);
}

Result<RouterReply> run_statements(request::Query& r, RouterState& st, const Until& until) {
  // Works on a copy of the session's variables, with the request's own laid over it. If the
  // session has x = 1 and the request x = 2, the query sees 2 and the session keeps 1.
  engine::ctx::Variables vars = st.vars;
  for (auto& [name, value] : r.vars) vars.insert_or_assign(name, std::move(value));
  // The sink is passed as a pointer into `r`, so the request must outlive this call.
  auto responses = st.ds->process(std::move(r.query), st.session, &vars, r.streamed ? &*r.streamed : nullptr,
                                  r.blocks_run_again, until);
  if (!responses) return fail(std::move(responses.error()));
  // Keeps the results of all statements as a Response, where the other requests reduce theirs to
  // one value.
  return RouterReply{collect_responses(std::move(*responses))};
}

Result<RouterReply> run_statements(request::Run& r, RouterState& st, const Until& until) {
  // A view into `r.name`, which the last branch moves from, so `name` must not be read after the
  // branches.
  std::string_view name = r.name;
  sql::Function f;
  if (name.starts_with("fn::")) {
    // Drops the four characters of the prefix, so "fn::greet" calls the custom function "greet".
    f = sql::Function{sql::Function::Custom{std::string(name.substr(4)), std::move(r.args)}};
  } else if (name.starts_with("ml::")) {
    // Refused here, before anything reaches the datastore.
    return fail(api::Query("tried to call an ML function `" + r.name + "` but the `ml` feature is not enabled"));
  } else {
    f = sql::Function{sql::Function::Normal{std::move(r.name), std::move(r.args)}};
  }
  sql::Statement s;
  // The call becomes a statement of its own, a bare value, so it takes the same path through
  // run_one as the record operations.
  s.v = sql::Statement::Value(sql::Value(std::move(f)));
  return run_one(std::move(s), true, st, until);
}

}  // namespace sdk
