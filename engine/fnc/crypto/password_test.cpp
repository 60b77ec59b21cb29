// What Python cannot make: stored strings that are broken, foreign or
// beyond the limits. Every one must answer false, never an error.
#include <gtest/gtest.h>

#include "engine/fnc/crypto/password.h"
#include "engine/fnc/dispatch.h"

namespace engine::fnc::crypto {
namespace {

// Valid hashes of "pw" (made by the generators' own code paths below) are
// edited into each broken form.
struct Bad {
  // Picks the function under test: bcrypt runs crypto::bcrypt::compare.
  const char* family;
  std::string hash;
};

TEST(PasswordCompare, MalformedForeignAndOverLimitStringsAreFalse) {
  const std::string argon = *argon2_generate("pw");
  // The head $argon2id$v=19$m=19456,t=2,p=1 is 30 characters long, so the search from 30 meets the
  // $ before the salt. If the generator's parameters change in length, this offset must follow.
  const std::string a_tail = argon.substr(argon.find("$", 30));  // "$salt$hash"
  // Well formed at the lowest cost: 7 characters of head and 53 of body make 60, so cutting to 59
  // or adding one breaks just the length.
  const std::string bcrypt = "$2b$04$" + std::string(53, 'a');
  // Many entries differ from an acceptable form in one point only, so that the check meant is the
  // one that answers. Several sit one step past a limit: bcrypt costs 3 and 17 around the range 4
  // to 16, scrypt ln 20 above 19, l=31 for a hash of 32 bytes. 43 A's decode to 32 zero bytes and
  // 86 to 64. m=16 with p=3 falls short of the 8 blocks per lane that Argon2 requires.
  const std::vector<Bad> cases = {
      {"argon2", ""}, {"argon2", "password"}, {"argon2", "$"}, {"argon2", "$argon2id"},
      {"argon2", argon.substr(0, argon.size() - 1)},  // output one character short
      {"argon2", argon + "$"}, {"argon2", argon + "A"},
      {"argon2", "$argon2x$v=19$m=19456,t=2,p=1" + a_tail},
      {"argon2", "$argon2id$v=18$m=19456,t=2,p=1" + a_tail},
      {"argon2", "$argon2id$v=$m=19456,t=2,p=1" + a_tail},
      {"argon2", "$argon2id$v=19$m=19456,t=2,p=1,x=1" + a_tail},
      {"argon2", "$argon2id$v=19$m=19456,t=2,m=1" + a_tail},
      {"argon2", "$argon2id$v=19$m=-1,t=2,p=1" + a_tail},
      {"argon2", "$argon2id$v=19$m=7,t=2,p=1" + a_tail},
      {"argon2", "$argon2id$v=19$m=16,t=2,p=3" + a_tail},
      {"argon2", "$argon2id$v=19$m=19456,t=0,p=1" + a_tail},
      {"argon2", "$argon2id$v=19$m=77825,t=2,p=1" + a_tail},
      {"argon2", "$argon2id$v=19$m=19456,t=9,p=1" + a_tail},
      {"argon2", "$argon2id$v=19$m=19456,t=2,p=5" + a_tail},
      {"argon2", "$argon2id$v=19$m=19456,t=2,p=1,keyid=AAAAAAAAAAAA" + a_tail},
      {"argon2", "$argon2id$v=19$m=99999999999999999999,t=2,p=1" + a_tail},
      {"argon2", "$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHQ$AAAA"},  // output under 10 bytes
      {"argon2", "$pbkdf2-sha256$i=1000,l=32$c2FsdHNhbHQ$" + std::string(43, 'A')},
      {"argon2", bcrypt},
      {"bcrypt", ""}, {"bcrypt", "hello"}, {"bcrypt", bcrypt.substr(0, 59)}, {"bcrypt", bcrypt + "a"},
      {"bcrypt", "$2c$04$" + std::string(53, 'a')}, {"bcrypt", "$2b$03$" + std::string(53, 'a')},
      {"bcrypt", "$2b$17$" + std::string(53, 'a')}, {"bcrypt", "$2b$4x$" + std::string(53, 'a')},
      {"bcrypt", "$2b$04$" + std::string(52, 'a') + "!"}, {"bcrypt", "$2b$04$$" + std::string(53, 'a') + "$x"},
      {"bcrypt", argon},
      {"pbkdf2", ""}, {"pbkdf2", "$pbkdf2-sha256"},
      {"pbkdf2", "$pbkdf2-sha256$v=1$i=1000,l=32$c2FsdHNhbHQ$" + std::string(43, 'A')},
      {"pbkdf2", "$pbkdf2-sha256$i=1000,l=32,x=2$c2FsdHNhbHQ$" + std::string(43, 'A')},
      {"pbkdf2", "$pbkdf2-sha256$i=1000,l=31$c2FsdHNhbHQ$" + std::string(43, 'A')},
      {"pbkdf2", "$pbkdf2-sha1$i=1000,l=32$c2FsdHNhbHQ$" + std::string(43, 'A')},
      {"pbkdf2", "$pbkdf2-sha256$i=0,l=32$c2FsdHNhbHQ$" + std::string(43, 'A')},
      {"pbkdf2", "$pbkdf2-sha256$i=1000$c2FsdHNhbHQ$" + std::string(86, 'A')},  // 64 bytes, no l: not 32
      {"pbkdf2", "$pbkdf2-sha256$i=1000,l=32$c2FsdHNhbHQ=$" + std::string(43, 'A')},
      {"pbkdf2", argon},
      {"scrypt", ""}, {"scrypt", "$scrypt$ln=4,r=8,p=1$c2FsdHNhbHQ"},
      {"scrypt", "$scrypt$v=1$ln=4,r=8,p=1$c2FsdHNhbHQ$" + std::string(43, 'A')},
      {"scrypt", "$scrypt$ln=4,r=8,p=1,q=1$c2FsdHNhbHQ$" + std::string(43, 'A')},
      {"scrypt", "$scrypt$ln=256,r=8,p=1$c2FsdHNhbHQ$" + std::string(43, 'A')},
      {"scrypt", "$scrypt$ln=20,r=8,p=1$c2FsdHNhbHQ$" + std::string(43, 'A')},
      {"scrypt", "$scrypt$ln=4,r=0,p=1$c2FsdHNhbHQ$" + std::string(43, 'A')},
      {"scrypt", "$scrypt$ln=4,r=8,p=0$c2FsdHNhbHQ$" + std::string(43, 'A')},
      {"scrypt", "$scrypt$ln=0,r=8,p=1$c2FsdHNhbHQ$" + std::string(43, 'A')},
      {"scrypt", "$scrypt$ln=17,r=1,p=1$c2FsdHNhbHQ$" + std::string(43, 'A')},  // ln < 16 r broken
      {"scrypt", "$scrypt2$ln=4,r=8,p=1$c2FsdHNhbHQ$" + std::string(43, 'A')},
      {"scrypt", argon},
  };
  for (const Bad& b : cases) {
    const std::string name = std::string("crypto::") + b.family + "::compare";
    Call c{.name = name};
    // Goes through the dispatcher rather than calling the comparer, since a fault turned into an
    // error would show up only there.
    auto r = dispatch_builtin_async(c, {sql::Value(b.hash), sql::Value("pw")});
    ASSERT_TRUE(r) << name << " " << b.hash << ": " << r.error().message();
    EXPECT_EQ(r->to_string(), "false") << name << " " << b.hash;
  }
  // The counterpart: the unedited string matches, so the false answers for its edited forms do not
  // come from a bad base.
  EXPECT_TRUE(argon2_compare(argon, "pw"));
}

// The ruling on bcrypt's 72-byte key: never a match on a prefix, and a zero
// byte inside the password cannot cut it short either.
TEST(PasswordCompare, BcryptRefusesWhatItWouldTruncate) {
  // 72 bytes is the longest password accepted, so this one must still work in both directions.
  const std::string p72(72, 'k');
  auto h = bcrypt_generate(p72);
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_TRUE(bcrypt_compare(*h, p72));
  // bcrypt itself ignores the 73rd byte, so without the refusal this would match.
  EXPECT_FALSE(bcrypt_compare(*h, p72 + "k"));
  EXPECT_FALSE(bcrypt_generate(p72 + "k"));
  auto z = bcrypt_generate("ab");
  ASSERT_TRUE(z);
  // The explicit length 5 keeps the bytes after the zero, which the literal alone would lose. Cut
  // at the zero, the password would be ab, the very one that was hashed.
  EXPECT_FALSE(bcrypt_compare(*z, std::string("ab\0cd", 5)));
  EXPECT_FALSE(bcrypt_generate(std::string("ab\0cd", 5)));
}

// The same password goes in twice, so only the salt can make the two results differ.
TEST(PasswordGenerate, FreshSaltEachCall) {
  for (const char* family : {"argon2", "pbkdf2"}) {
    const std::string gen = std::string("crypto::") + family + "::generate";
    Call c{.name = gen};
    auto a = dispatch_builtin_async(c, {sql::Value("same")});
    auto b = dispatch_builtin_async(c, {sql::Value("same")});
    // Both results are checked before as_strand reads them.
    ASSERT_TRUE(a && b) << gen;
    EXPECT_NE(a->as_strand(), b->as_strand()) << gen;
  }
}

}  // namespace
}  // namespace engine::fnc::crypto
