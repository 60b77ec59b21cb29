#include "engine/iam/password.h"

#include <gtest/gtest.h>

#include "engine/iam/iam_test_env.h"

#include <chrono>

namespace engine::iam {
namespace {

using test::outcome;

TEST(Password, HashAndCheck) {
  const std::string empty = *hash_password("");
  const std::string a = *hash_password("pw"), b = *hash_password("pw");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 97u);
  EXPECT_EQ(a.substr(0, 31), "$argon2id$v=19$m=19456,t=2,p=1$");
  EXPECT_EQ(outcome(check_password("", empty)), "ok");
  EXPECT_EQ(outcome(check_password("pw", a)), "ok");
  EXPECT_EQ(outcome(check_password("pw", b)), "ok");
  for (const std::string& stored :
       {a.substr(0, a.size() - 1), std::string("word"), std::string(""),
        std::string("$2b$04$abcdefghijklmnopqrstuuQ5bQEVc7d0qY7zz2ODOAbNXTqYVVEOa"),
        std::string("$scrypt$ln=4,r=8,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA")})
    EXPECT_EQ(outcome(check_password("pw", stored)), "The password did not verify") << stored;
  EXPECT_EQ(outcome(check_password("pW", a)), "The password did not verify");
}

TEST(Password, CostlyHashesRefusedBeforeHashing) {
  const auto start = std::chrono::steady_clock::now();
  for (const char* stored : {"$argon2id$v=19$m=1048576,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA",
                             "$argon2id$v=19$m=19456,t=4000000000,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA",
                             "$argon2id$v=19$m=19456,t=2,p=64$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA"})
    EXPECT_EQ(outcome(check_password("pw", stored)), "The password did not verify") << stored;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace engine::iam
