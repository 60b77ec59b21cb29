#pragma once
// Shared by the sign-in and verification tests: a store with a session on
// test/test, tokens made by hand, and sessions described as one line.
#include <gtest/gtest.h>

#include <string>

#include "base/jwt/jwt.h"
#include "engine/ds/ds_test_env.h"
#include "engine/ds/iam/issue.h"
#include "engine/iam/entities.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/auth.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/statement.h"

namespace engine::ds::iam::test {

// `text` with "$now", "$past" (1 s ago), "$ahead" (1 s on) and "$later" (an
// hour on) replaced by those times in seconds.
inline std::string at_times(std::string text) {
  const std::int64_t now = now_secs();
  const std::pair<std::string, std::int64_t> marks[] = {
      {"$now", now}, {"$past", now - 1}, {"$ahead", now + 1}, {"$later", now + 3600}};
  for (const auto& [mark, t] : marks)
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), std::to_string(t));
  return text;
}

inline std::string hmac_token(std::string_view secret, const std::string& claims,
                              base::jwt::Algorithm alg = base::jwt::Algorithm::HS512) {
  auto key = base::jwt::EncodingKey::from_secret(alg, secret);
  EXPECT_TRUE(key);
  auto t = base::jwt::encode(base::jwt::Header{.alg = alg}, at_times(claims), *key);
  EXPECT_TRUE(t);
  return t ? *t : std::string();
}

// Namespace, database, access, record, whether an expiry is set, the actor.
inline std::string describe(const ctx::Session& s) {
  auto opt = [](const std::optional<std::string>& v) { return v ? *v : std::string("-"); };
  std::string out = "ns=" + opt(s.ns) + " db=" + opt(s.db) + " ac=" + opt(s.ac);
  out += " rd=" + (s.rd ? s.rd->to_string() : std::string("-"));
  out += s.exp ? " exp" : " noexp";
  out += " " + (s.auth ? engine::iam::display(s.auth->actor) : std::string("none"));
  return out;
}

// "ok: " and the session, or the error's text.
inline std::string outcome(const Result<void>& r, const ctx::Session& s) {
  return r ? "ok: " + describe(s) : r.error().message();
}

// A query whose first DEFINE ACCESS is moved to `base`, where the parser
// would not put it.
inline sql::Query define_access_at(const std::string& text, sql::Base base) {
  auto q = syn::parse(text);
  EXPECT_TRUE(q) << text;
  auto& d = std::get<sql::Statement::Define>(q->statements.at(0).v);
  std::get<sql::DefineStatement::Access>(d.v->v).v.base = std::move(base);
  return std::move(*q);
}

// A query whose first DEFINE USER issues tokens without an expiry, which
// the parser never writes.
inline sql::Query define_user_without_token_expiry(const std::string& text) {
  auto q = syn::parse(text);
  EXPECT_TRUE(q) << text;
  auto& d = std::get<sql::Statement::Define>(q->statements.at(0).v);
  std::get<sql::DefineStatement::User>(d.v->v).v.duration.token.reset();
  return std::move(*q);
}

// The bearer key a GRANT statement's result shows.
inline std::string bearer_key_in(const std::string& text) {
  auto at = text.find("zodadaz-bearer-");
  return at == std::string::npos ? std::string() : text.substr(at, 52);
}

}  // namespace engine::ds::iam::test
