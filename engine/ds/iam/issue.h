#pragma once
// What sign-in, sign-up and verification share: the signing of a token, the
// session fields an authentication writes in one step, and the test hooks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/jwt/jwt.h"
#include "engine/ctx/options.h"
#include "engine/err/error.h"
#include "engine/iam/claims.h"
#include "engine/sql/statement/auth.h"
#include "engine/sql/value.h"

namespace engine::ds::iam {

// The current time in whole seconds since the Unix epoch.
std::int64_t now_secs();

// The compact token, or TokenMakingFailed; the signer's own text is not
// shown.
Result<std::string> sign_token(const base::jwt::Header& header, const engine::iam::Claims& claims,
                               const base::jwt::EncodingKey& key);
// "typ" "JWT" and the algorithm the key signs with.
base::jwt::Header access_token_header(const base::jwt::EncodingKey& key);

// Claims every issued token starts with: "iat" and "nbf" now, "iss", a new
// "jti".
engine::iam::Claims issued_claims();

// The session fields of one authentication, computed before any is written.
// Fields left empty here keep their values in the session.
struct SessionAuth {
  std::shared_ptr<const sql::Value> tk;
  std::optional<std::string> ns;
  std::optional<std::string> db;
  std::optional<std::string> ac;
  std::optional<sql::Thing> rd;
  std::optional<std::int64_t> exp;  // always written
  sql::Auth auth;

  void apply(ctx::Session& s) &&;
};

// The client's address and origin, copied into a session the engine runs a
// clause in.
ctx::Session clause_session(const ctx::Session& client);

namespace test_hooks {
// The hash a user who is not there is checked against (of the empty
// password, the default parameters), so that the answer takes as long as a
// wrong password's.
std::string_view absent_user_hash();
// Password checks sign-in has run in this process.
std::uint64_t password_checks();
void count_password_check();
// While on, every token signing fails.
void set_signing_fails(bool on);
bool signing_fails();
}  // namespace test_hooks

}  // namespace engine::ds::iam
