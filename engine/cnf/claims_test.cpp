/*
 * Checks that claims are read whatever the signature or the times say, that the reading key and
 * settings are refused for verification, and that threads share one settings object.
 */
#include "engine/cnf/claims.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace engine::cnf {
namespace {

namespace jwt = base::jwt;

// Signs with a secret the reading key does not hold, so a successful read shows that the signature
// was not compared.
std::string token(jwt::Algorithm alg, const std::string& claims) {
  auto key = jwt::EncodingKey::from_secret(alg, "someone else's secret");
  return *jwt::encode(jwt::Header{.alg = alg}, claims, *key);
}

TEST(ClaimsRead, ReadsClaimsWithoutCheckingSignatureOrTime) {
  // Expired 9999 seconds ago, far past the 60 s leeway, and below "nbf" lies far ahead: a check of
  // either time would refuse the token.
  std::string past = std::to_string(std::time(nullptr) - 9999);
  auto read = read_unverified_claims(token(jwt::Algorithm::HS512, "{\"exp\":" + past + ",\"nbf\":9e18,\"NS\":\"n\"}"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->header.alg, jwt::Algorithm::HS512);
  EXPECT_EQ(read->claims, "{\"exp\":" + past + ",\"nbf\":9e18,\"NS\":\"n\"}");
  std::string t = token(jwt::Algorithm::HS256, "{\"exp\":1}");
  // The signature part becomes three zero bytes, still well-formed base64url.
  EXPECT_TRUE(read_unverified_claims(t.substr(0, t.rfind('.') + 1) + "AAAA"));

  // In turn: "exp" missing, null, negative, text and fractional.
  for (const char* claims : {"{}", "{\"exp\":null}", "{\"exp\":-1}", "{\"exp\":\"1\"}", "{\"exp\":1.5}"})
    EXPECT_FALSE(read_unverified_claims(token(jwt::Algorithm::HS256, claims))) << claims;
  EXPECT_FALSE(read_unverified_claims("a.b"));
  // The parts of a token are base64url without padding.
  EXPECT_FALSE(read_unverified_claims(t + "="));
}

TEST(ClaimsRead, ThePairCannotVerify) {
  std::string t = token(jwt::Algorithm::HS256, "{\"exp\":99999999999}");
  EXPECT_EQ(jwt::decode(t, CLAIMS_READ_KEY, jwt::Validation{.algorithms = {jwt::Algorithm::HS256}}).error().failure,
            jwt::DecodeFailure::Misuse);
  auto real = jwt::DecodingKey::from_secret(jwt::Algorithm::HS256, "someone else's secret");
  EXPECT_EQ(jwt::decode(t, *real, CLAIMS_READ_VALIDATION).error().failure, jwt::DecodeFailure::Misuse);
  EXPECT_FALSE(jwt::read_unverified(t, *real, CLAIMS_READ_VALIDATION));
}

TEST(ClaimsRead, BuiltOnceAcrossThreads) {
  // Each thread writes its own slot, so no lock is needed; equal addresses show a single object.
  std::vector<const void*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &CLAIMS_READ_VALIDATION.get(); });
  for (auto& t : threads) t.join();
  for (const void* p : seen) EXPECT_EQ(p, seen[0]);
  const jwt::Validation& v = CLAIMS_READ_VALIDATION;
  EXPECT_EQ(v.algorithms, std::vector{jwt::Algorithm::HS256});
  EXPECT_EQ(v.leeway, 60u);
  EXPECT_EQ(v.required_claims, std::vector<std::string>{"exp"});
  EXPECT_FALSE(v.validate_exp || v.validate_nbf || v.validate_aud || v.validate_signature);
}

}  // namespace
}  // namespace engine::cnf
