/*
 * Tests token checking and expiry times from the outside, through error messages. Tokens are
 * signed on the spot by hs512() and compared with a key from verification_key, so each case varies
 * one thing: the payload, the secret, the algorithm or the token text. Expiry limits are tested
 * from a fixed moment, and only the last check uses the real clock.
 */
#include "engine/iam/token.h"

#include <gtest/gtest.h>

#include "engine/iam/iam_test_env.h"

#include <ctime>

#include "engine/sql/statement/access.h"

namespace engine::iam {
namespace {

using test::outcome;

namespace jwt = base::jwt;
using base::time::DateTime;
using base::time::Duration;

// The default secret matches the key of the first test; passing another gives a well-formed token
// with a wrong signature.
std::string hs512(const std::string& payload, std::string_view secret = "secret") {
  auto key = jwt::EncodingKey::from_secret(jwt::Algorithm::HS512, secret);
  return *jwt::encode(jwt::Header{.alg = jwt::Algorithm::HS512}, payload, *key);
}

TEST(TokenCheck, ExpiryLeewayAndUncheckedClaims) {
  auto key = verification_key(sql::Algorithm::Hs512, "secret");
  ASSERT_TRUE(key);
  // Read once, so all offsets share one base. Time that passes during the test only ages the
  // tokens: -61 stays expired, and -30 has about 30 s to spare.
  const std::int64_t now = std::time(nullptr);
  auto at = [&](std::int64_t offset) { return std::to_string(now + offset); };
  // A not-before an hour ahead and a foreign audience pass, since neither is checked. A negative
  // or null "exp" counts as a bad token, not as an expired one.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"exp":)" + at(-30) + "}", "ok"},
      {R"({"exp":)" + at(-61) + "}", "The token has expired"},
      {"{}", "There was a problem with authentication"},
      {R"({"exp":-1})", "There was a problem with authentication"},
      {R"({"exp":null})", "There was a problem with authentication"},
      {R"({"exp":)" + at(600) + R"(,"nbf":)" + at(3600) + R"(,"aud":"anyone","iss":"x","sub":"y"})", "ok"},
      {R"({"exp":)" + at(600) + R"(,"ns":"a","NS":"b"})", "There was a problem with authentication"},
  };
  for (const auto& [payload, want] : cases) EXPECT_EQ(outcome(check_token(hs512(payload), *key)), want) << payload;

  const std::string good = hs512(R"({"exp":)" + at(600) + "}");
  EXPECT_EQ(outcome(check_token(hs512(R"({"exp":)" + at(600) + "}", "other"), *key)),
            "There was a problem with authentication");
  // Losing its last two characters leaves the signature too short.
  EXPECT_EQ(outcome(check_token(good.substr(0, good.size() - 2), *key)), "There was a problem with authentication");
  EXPECT_EQ(outcome(check_token("not a token", *key)), "There was a problem with authentication");
}

TEST(TokenCheck, HmacKeysAreTheTextsBytes) {
  // base64 or hex readings of "abc" would give other secrets.
  auto key = verification_key(sql::Algorithm::Hs512, "abc");
  ASSERT_TRUE(key);
  const std::string payload = R"({"exp":)" + std::to_string(std::time(nullptr) + 600) + "}";
  EXPECT_EQ(outcome(check_token(hs512(payload, "abc"), *key)), "ok");
  // The secret is the same but the algorithm differs, and the key accepts HS512 alone.
  auto hs256 = jwt::EncodingKey::from_secret(jwt::Algorithm::HS256, "abc");
  EXPECT_EQ(outcome(check_token(*jwt::encode(jwt::Header{.alg = jwt::Algorithm::HS256}, payload, *hs256), *key)),
            "There was a problem with authentication");
  EXPECT_EQ(signing_key(sql::Algorithm::Hs256, "abc")->algorithm(), jwt::Algorithm::HS256);
  // Any text serves as an HMAC secret, but the other algorithms need PEM, which "abc" is not.
  EXPECT_EQ(signing_key(sql::Algorithm::Rs256, "abc").error().message(), "There was a problem with authentication");
  EXPECT_EQ(verification_key(sql::Algorithm::EdDSA, "abc").error().message(),
            "There was a problem with authentication");
}

TEST(TokenExpiry, DurationsAndRange) {
  // The 900 ms show that the expiry is cut to whole seconds, not rounded up to 13:00:01.
  const DateTime noon = *DateTime::from_ymd_hms(2024, 5, 6, 12, 0, 0, 900'000'000);
  EXPECT_EQ(*token_expiry(Duration::from_secs(3600), noon), DateTime::from_ymd_hms(2024, 5, 6, 13, 0, 0)->unix_secs());
  EXPECT_EQ(*token_expiry(std::nullopt, noon), std::nullopt);
  // Exactly the longest duration allowed: it passes the duration check and fails on the date
  // range. One nanosecond more, in the next check, gives the other error.
  const Duration max_ms = Duration::from_millis(9'223'372'036'854'775'807ull);
  EXPECT_EQ(token_expiry(max_ms, noon).error().message(), "This access method results in an invalid expiration");
  EXPECT_EQ(token_expiry(*Duration::from_parts(max_ms.secs(), max_ms.subsec_nanos() + 1), noon).error().message(),
            "This access method has an invalid duration");
  EXPECT_EQ(token_expiry(Duration::from_secs(UINT64_MAX), noon).error().message(),
            "This access method has an invalid duration");
  // The first star opens the Result, the second the optional. The 5 s margin tolerates a slow run
  // between the two clock readings.
  EXPECT_GT(**token_expiry(Duration::from_secs(1)), std::time(nullptr) - 5);
}

}  // namespace
}  // namespace engine::iam
