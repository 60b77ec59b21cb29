// The requests that change who the connection is: sign-up, sign-in,
// authenticate with a token, and invalidate.
#include <memory>
#include <utility>

#include "engine/ds/iam/clause.h"
#include "engine/ds/iam/issue.h"
#include "engine/ds/iam/signin.h"
#include "engine/ds/iam/verify.h"
#include "engine/iam/claims.h"
#include "engine/iam/token.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/value_ops.h"
#include "sdk/local_engine.h"

namespace sdk {

namespace {

namespace sql = engine::sql;
namespace err = engine::err;
namespace iam = engine::ds::iam;

std::optional<std::string> credential(const sql::Object& c, std::string_view upper, std::string_view lower) {
  if (auto it = c.find(upper); it != c.end()) return it->second.as_raw_string();
  if (auto it = c.find(lower); it != c.end()) return it->second.as_raw_string();
  return std::nullopt;
}

// The token of a record that the method's SIGNUP clause makes; the session
// is written only once the token is signed.
engine::Result<std::string> signup(const engine::ds::Datastore& ds, engine::ctx::Session& session, sql::Object credentials) {
  for (const auto& [_, v] : credentials) TRY(sql::value_ops::check_computed(v));
  auto ns = credential(credentials, "NS", "ns");
  auto db = credential(credentials, "DB", "db");
  auto ac = credential(credentials, "AC", "ac");
  if (!ns || !db || !ac) return engine::fail(err::InvalidSignup());

  std::shared_ptr<const sql::DefineAccessStatement> method;
  {
    auto tx = TRY(ds.transaction(engine::kvs::TransactionType::Read, engine::kvs::LockType::Optimistic));
    auto m = tx->get_db_access(*ns, *db, *ac);
    auto cancelled = tx->cancel();
    if (!m) return engine::fail(err::AccessNotFound());
    TRY(std::move(cancelled));
    method = std::move(*m);
  }
  const auto* record = std::get_if<sql::AccessType::Record>(&method->kind.v);
  if (!record || !record->v.jwt.issue) return engine::fail(err::AccessMethodMismatch());
  if (!record->v.signup) return engine::fail(err::AccessRecordNoSignup());

  engine::ctx::Session cs =
      engine::ctx::Session::select_db(engine::ctx::Session::select_ns(iam::clause_session(session), *ns), *db);
  engine::ctx::Variables vars;
  for (auto& [k, v] : credentials) vars.insert_or_assign(k, std::move(v));
  auto made = ds.evaluate(*record->v.signup, cs, &vars);
  if (!made) return engine::fail(iam::clause_error(std::move(made.error()), err::AccessRecordSignupQueryFailed()));
  auto rid = sql::value_ops::rid(std::move(*made));
  if (!rid) return engine::fail(err::NoRecordFound());

  const sql::JwtAccessIssue& issue = *record->v.jwt.issue;
  auto key = TRY(engine::iam::signing_key(issue.alg, issue.key));
  engine::iam::Claims c = iam::issued_claims();
  c.nbf = c.iat;
  c.exp = TRY(engine::iam::token_expiry(method->duration.token));
  c.ns = *ns;
  c.db = *db;
  c.ac = *ac;
  c.id = rid->to_string();
  auto token_value = std::make_shared<const sql::Value>(c.to_value());

  sql::Thing signed_up = std::move(*rid);
  if (method->authenticate) {
    engine::ctx::Session as = cs;
    as.tk = token_value;
    as.rd = std::make_shared<const sql::Value>(sql::Value(signed_up));
    signed_up = TRY(iam::run_record_clause(ds, as, *method->authenticate));
  }

  iam::SessionAuth out;
  out.tk = std::move(token_value);
  out.ns = *ns;
  out.db = *db;
  out.ac = *ac;
  out.exp = TRY(engine::iam::token_expiry(method->duration.session));
  std::string id = signed_up.to_string();
  out.auth = sql::Auth{sql::Actor{sql::Resource{id, sql::ResourceKind{sql::ResourceKind::Actor{}},
                                                sql::Level{sql::Level::Record{*ns, *db, id}}},
                                  {}}};
  out.rd = std::move(signed_up);
  std::string token = TRY(iam::sign_token(iam::access_token_header(key), c, key));
  std::move(out).apply(session);
  return token;
}

RouterReply value_reply(sql::Value v) { return RouterReply{std::move(v)}; }

}  // namespace

void clear_session_auth(engine::ctx::Session& s) {
  s.auth = std::make_shared<const sql::Auth>();
  s.ac.reset();
  s.tk.reset();
  s.rd.reset();
}

Result<RouterReply> run_auth(request::Credentials& r, RouterState& st) {
  auto token = r.tag == RequestTag::Signup ? signup(*st.ds, st.session, std::move(r.credentials))
                                           : iam::signin(*st.ds, st.session, std::move(r.credentials));
  if (!token) return engine::fail(std::move(token.error()));
  return value_reply(sql::Value(std::string_view(*token)));
}

Result<RouterReply> run_auth(request::Authenticate& r, RouterState& st) {
  TRY(iam::verify_token(*st.ds, st.session, r.token));
  return value_reply(sql::Value());
}

Result<RouterReply> run_auth(request::Invalidate&, RouterState& st) {
  clear_session_auth(st.session);
  return value_reply(sql::Value());
}

}  // namespace sdk
