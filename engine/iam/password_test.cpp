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

// Each of these costs at least one check at the default cost were it
// hashed (the first two thousands of times that): together they take less
// than one such check, measured beside them, however loaded the machine.
TEST(Password, CostlyHashesRefusedBeforeHashing) {
  using Clock = std::chrono::steady_clock;
  const std::string usual = *hash_password("pw");
  const auto start = Clock::now();
  for (const char* stored : {"$argon2id$v=19$m=1048576,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA",
                             "$argon2id$v=19$m=19456,t=4000000000,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA",
                             "$argon2id$v=19$m=19456,t=2,p=64$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA"})
    EXPECT_EQ(outcome(check_password("pw", stored)), "The password did not verify") << stored;
  const auto refused = Clock::now() - start;
  const auto one_start = Clock::now();
  EXPECT_EQ(outcome(check_password("pw", usual)), "ok");
  const auto one = Clock::now() - one_start;
  EXPECT_LT(refused, one);
}

}  // namespace
}  // namespace engine::iam
