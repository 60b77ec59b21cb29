// The requests that change who the connection is: sign-up, sign-in,
// authenticate with a token, and invalidate.
#include <memory>
#include <utility>

#include "engine/ds/iam/signin.h"
#include "engine/ds/iam/verify.h"
#include "sdk/local_engine.h"

namespace sdk {

namespace {

namespace sql = engine::sql;
namespace iam = engine::ds::iam;

RouterReply value_reply(sql::Value v) { return RouterReply{std::move(v)}; }

}  // namespace

// The namespace and database stay selected; only the identity goes. auth gets a fresh default
// Auth, not a null pointer, while the access method, token and record become unset.
void clear_session_auth(engine::ctx::Session& s) {
  s.auth = std::make_shared<const sql::Auth>();
  s.ac.reset();
  s.tk.reset();
  s.rd.reset();
}

// The tag alone picks the path: Signup signs up, any other tag signs in. The credentials are moved
// out, so a request can be run only once.
Result<RouterReply> run_auth(request::Credentials& r, RouterState& st) {
  auto token = r.tag == RequestTag::Signup ? iam::signup(*st.ds, st.session, std::move(r.credentials))
                                           : iam::signin(*st.ds, st.session, std::move(r.credentials));
  if (!token) return engine::fail(std::move(token.error()));
  return value_reply(sql::Value(std::string_view(*token)));
}

// The token's effect is on st.session; the reply itself is NONE.
Result<RouterReply> run_auth(request::Authenticate& r, RouterState& st) {
  TRY(iam::verify_token(*st.ds, st.session, r.token));
  return value_reply(sql::Value());
}

Result<RouterReply> run_auth(request::Invalidate&, RouterState& st) {
  clear_session_auth(st.session);
  return value_reply(sql::Value());
}

}  // namespace sdk
