/*
 * Supplies the steps that authentication flows share: claims are started, completed by the caller
 * and signed, and the session is written from a prepared set of fields. The hook counter and
 * switch are process-wide atomics, so they hold across threads and stay set until changed.
 */
#include "engine/ds/iam/issue.h"

#include <atomic>
#include <ctime>

#include "base/uuid/uuid.h"

namespace engine::ds::iam {

namespace {
std::atomic<std::uint64_t> g_password_checks{0};
std::atomic<bool> g_signing_fails{false};
}  // namespace

std::int64_t now_secs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec);
}

Result<std::string> sign_token(const base::jwt::Header& header, const engine::iam::Claims& claims,
                               const base::jwt::EncodingKey& key) {
  // The hook is tested before encoding, and a real encoding failure returns the same error, so
  // callers cannot tell the two apart.
  if (test_hooks::signing_fails()) return fail(err::TokenMakingFailed());
  auto token = base::jwt::encode(header, claims.serialize(), key);
  if (!token) return fail(err::TokenMakingFailed());
  return std::move(*token);
}

base::jwt::Header access_token_header(const base::jwt::EncodingKey& key) {
  return base::jwt::Header{.alg = key.algorithm(), .typ = "JWT", .kid = std::nullopt};
}

engine::iam::Claims issued_claims() {
  engine::iam::Claims c;
  c.iat = now_secs();
  c.nbf = now_secs();
  c.iss = "ZodadazOR";
  c.jti = base::uuid::Uuid::new_v4().to_string();
  return c;
}

// Callable on an rvalue only, because it moves the fields out. Nothing in it returns an error, so
// callers finish each step that can fail first.
void SessionAuth::apply(ctx::Session& s) && {
  s.tk = std::move(tk);
  if (ns) s.ns = std::move(ns);
  if (db) s.db = std::move(db);
  if (ac) s.ac = std::move(ac);
  if (rd) s.rd = std::make_shared<const sql::Value>(std::move(*rd));
  // Written even when empty, so an expiry left by an earlier authentication does not outlive this
  // one.
  s.exp = exp;
  s.auth = std::make_shared<const sql::Auth>(std::move(auth));
}

ctx::Session clause_session(const ctx::Session& client) {
  ctx::Session s = ctx::Session::system_editor();
  s.ip = client.ip;
  s.origin = client.origin;
  return s;
}

namespace test_hooks {
std::string_view absent_user_hash() {
  return "$argon2id$v=19$m=19456,t=2,p=1$cGluZWJveC1uby11c2VyIQ$wnTh49HnCAqqBCBN1ueWU3Cdqpg/Yusa1lmwHlUVJE8";
}
std::uint64_t password_checks() { return g_password_checks.load(); }
void count_password_check() { g_password_checks.fetch_add(1); }
void set_signing_fails(bool on) { g_signing_fails.store(on); }
bool signing_fails() { return g_signing_fails.load(); }
}  // namespace test_hooks

}  // namespace engine::ds::iam
