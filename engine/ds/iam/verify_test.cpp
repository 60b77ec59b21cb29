// Token verification through a real store: the time checks, the claim
// shapes, the kind checks, AUTHENTICATE clauses, roles and the fields a
// verified token writes.
#include "engine/ds/iam/verify.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/ds/iam/clause.h"
#include "engine/ds/iam/iam_test_env.h"

namespace engine::ds::iam {
namespace {

using namespace test;
using fixture::Engine;

// Methods of every kind and level, with the clauses the table tries.
const char* const kMethods =
    "DEFINE ACCESS j ON DATABASE TYPE JWT ALGORITHM HS512 KEY 'jk' DURATION FOR SESSION 2h;"
    "DEFINE ACCESS jn ON NAMESPACE TYPE JWT ALGORITHM HS512 KEY 'nk';"
    "DEFINE ACCESS jr ON ROOT TYPE JWT ALGORITHM HS512 KEY 'rk';"
    "DEFINE ACCESS ks ON DATABASE TYPE JWT URL 'https://example.com/jwks';"
    "DEFINE ACCESS ksn ON NAMESPACE TYPE JWT URL 'https://example.com/jwks';"
    "DEFINE ACCESS rec ON DATABASE TYPE RECORD WITH JWT ALGORITHM HS512 KEY 'ck';"
    "DEFINE ACCESS reca ON DATABASE TYPE RECORD WITH JWT ALGORITHM HS512 KEY 'ck' AUTHENTICATE person:1;"
    "DEFINE ACCESS rc_obj ON DATABASE TYPE RECORD WITH JWT ALGORITHM HS512 KEY 'ck' AUTHENTICATE { id: person:1 };"
    "DEFINE ACCESS rc_arr ON DATABASE TYPE RECORD WITH JWT ALGORITHM HS512 KEY 'ck' AUTHENTICATE [person:1];"
    "DEFINE ACCESS rc_two ON DATABASE TYPE RECORD WITH JWT ALGORITHM HS512 KEY 'ck' AUTHENTICATE [person:1, person:2];"
    "DEFINE ACCESS rc_str ON DATABASE TYPE RECORD WITH JWT ALGORITHM HS512 KEY 'ck' AUTHENTICATE 'person:1';"
    "DEFINE ACCESS rc_tok ON DATABASE TYPE RECORD WITH JWT ALGORITHM HS512 KEY 'ck' AUTHENTICATE $auth;"
    "DEFINE ACCESS g_none ON DATABASE TYPE JWT ALGORITHM HS512 KEY 'gk' AUTHENTICATE NONE;"
    "DEFINE ACCESS g_null ON DATABASE TYPE JWT ALGORITHM HS512 KEY 'gk' AUTHENTICATE NULL;"
    "DEFINE ACCESS g_false ON DATABASE TYPE JWT ALGORITHM HS512 KEY 'gk' AUTHENTICATE false;"
    "DEFINE ACCESS g_obj ON DATABASE TYPE JWT ALGORITHM HS512 KEY 'gk' AUTHENTICATE {};"
    "DEFINE ACCESS g_throw ON DATABASE TYPE JWT ALGORITHM HS512 KEY 'gk' AUTHENTICATE { THROW 'x' };"
    "DEFINE ACCESS g_fail ON DATABASE TYPE JWT ALGORITHM HS512 KEY 'gk' AUTHENTICATE fn::missing();"
    "DEFINE ACCESS g_where ON DATABASE TYPE JWT ALGORITHM HS512 KEY 'gk' AUTHENTICATE"
    "  { THROW <string> [$session.ns, $session.db, $token.AC] };"
    "DEFINE ACCESS g_where ON NAMESPACE TYPE JWT ALGORITHM HS512 KEY 'gk' AUTHENTICATE"
    "  { THROW <string> [$session.ns, $session.db, $token.AC] };"
    "DEFINE ACCESS g_where ON ROOT TYPE JWT ALGORITHM HS512 KEY 'gk' AUTHENTICATE"
    "  { THROW <string> [$session.ns, $session.db, $token.AC] };"
    "DEFINE ACCESS long ON DATABASE TYPE JWT ALGORITHM HS512 KEY 'lk' DURATION FOR SESSION 9223372036854776s;"
    "DEFINE USER du ON DATABASE PASSWORD 'p' ROLES EDITOR, VIEWER DURATION FOR SESSION 2h;"
    "DEFINE USER `my-user` ON NAMESPACE PASSWORD 'p' ROLES OWNER;"
    "DEFINE USER ru ON ROOT PASSWORD 'p';";

// Holds a store in which the methods and users of kMethods are already defined. A token for a
// method is signed with the KEY of its DEFINE line, one for a user with the string code() reads
// back from the store.
struct VerifyStore : Engine {
  VerifyStore() {
    // A definition that fails is reported here with its own line, instead of surfacing later as a
    // puzzling mismatch in a table. It has to be EXPECT: gtest's ASSERT macros return from the
    // function and do not compile in a constructor.
    for (const auto& line : run(kMethods)) EXPECT_FALSE(line.starts_with("error")) << line;
  }
  // The code a user's tokens are signed with.
  std::string code(const std::string& ns, const std::string& db, const std::string& user) {
    auto tx = ds->transaction(kvs::TransactionType::Read, kvs::LockType::Optimistic);
    // The empty names pick the level, db being looked at first: ("test", "test", "du") reads a
    // database user, ("test", "", "my-user") a namespace user and ("", "", "ru") a root user.
    auto u = db.empty() ? (ns.empty() ? (*tx)->get_root_user(user) : (*tx)->get_ns_user(ns, user))
                        : (*tx)->get_db_user(ns, db, user);
    EXPECT_TRUE(u) << user;
    (void)(*tx)->cancel();
    // Tested again because EXPECT_TRUE records a failure and carries on, so a lookup that found
    // nothing still reaches this line and must not be dereferenced.
    return u ? (*u)->code : std::string();
  }
  std::string verify(const std::string& token) {
    // A fresh session for each token, so the line returned shows what this token wrote and nothing
    // left over from an earlier one.
    ctx::Session s;
    return outcome(verify_token(*ds, s, token), s);
  }
};

// Each row is signed, verified against a new session and compared as one line of text. Where a row
// holds several faults, the message it expects tells which check comes first: with "nbf" ahead and
// "exp" past the answer is kInvalid and not kExpired, so "nbf" is judged before "exp".
TEST(VerifyToken, TimesShapesKindsAndClauses) {
  // One store serves the whole table. That works because no AUTHENTICATE clause in kMethods writes
  // anything, so the order of the rows does not matter; a clause that stored something would end
  // that.
  VerifyStore e;
  // The "exp" here comes from the method's DURATION FOR SESSION, not from the token's own claim:
  // the jn token also carries an "exp" claim, yet its session reads "noexp" because jn has no
  // duration. Viewer is the role given when the token has no "RL".
  const std::string kDb = "ok: ns=test db=test ac=j rd=- exp /ns:test/db:test/Actor::j(Viewer)";
  const std::string kExpired = "The token has expired";
  // Shared by many causes, among them a missing "exp", a wrong signature, an unknown user and a
  // clause that yields false. A new row expecting it should therefore differ in one point from a
  // row that passes, or it may succeed for another reason.
  const std::string kInvalid = "There was a problem with authentication";
  const std::string kMismatch = "The access method cannot be used in the requested operation";
  // The claims are not JSON until hmac_token has put times in place of marks such as $later. The
  // wanted text is the full outcome, except for "!parse", which the loop below treats specially.
  struct Case {
    std::string secret, claims, want;
  };
  const Case cases[] = {
      // Times come first: a bad signature and a missing method are never looked at.
      {"wrong", R"({"exp":$past,"NS":"test","DB":"test","AC":"nope"})", kExpired},
      {"jk", R"({"exp":$later,"NS":"test","DB":"test","AC":"j"})", kDb},
      {"jk", R"({"exp":$later,"nbf":$ahead,"NS":"test","DB":"test","AC":"j"})", kInvalid},
      {"jk", R"({"exp":$past,"nbf":$ahead,"NS":"test","DB":"test","AC":"j"})", kInvalid},
      {"jk", R"({"NS":"test","DB":"test","AC":"j"})", kInvalid},  // no exp
      {"jk", R"({"exp":"later","NS":"test","DB":"test","AC":"j"})", kInvalid},
      // Shapes.
      {"jk", R"({"exp":$later,"NS":"test","DB":"test"})", kInvalid},
      {"jk", R"({"exp":$later,"DB":"test"})", kInvalid},
      {"jk", R"({"exp":$later,"NS":"test"})", kInvalid},
      {"jk", R"({"exp":$later})", kInvalid},
      {"nk", R"({"exp":$later,"NS":"test","AC":"jn","ID":"whatever"})",
       "ok: ns=test db=- ac=jn rd=- noexp /ns:test/Actor::jn(Viewer)"},
      {"rk", R"({"exp":$later,"AC":"jr","DB":"x","ID":"y"})", "ok: ns=- db=- ac=jr rd=- noexp /Actor::jr(Viewer)"},
      {"ck", R"({"exp":$later,"NS":"test","DB":"test","AC":"rec","ID":"person:1"})",
       "ok: ns=test db=test ac=rec rd=person:1 noexp /ns:test/db:test/id:person:1/Actor::person:1()"},
      {"ck", R"({"exp":$later,"NS":"test","DB":"test","AC":"rec","ID":"not a record"})", "!parse"},
      {"ck", R"({"exp":$later,"NS":"test","DB":"test","AC":"nope","ID":"not a record"})", "!parse"},
      {"jk", R"({"exp":$later,"NS":"test","DB":"test","AC":"j","ID":"person:1"})", kMismatch},
      {"jk", R"({"exp":$later,"NS":"test","DB":"test","AC":"ks"})", kMismatch},
      {"jk", R"({"exp":$later,"NS":"test","DB":"test","AC":"ks","ID":"person:1"})", kMismatch},
      {"jk", R"({"exp":$later,"NS":"test","AC":"ksn"})", kMismatch},
      // Kinds: a record method answers a database-access token only through AUTHENTICATE.
      {"ck", R"({"exp":$later,"NS":"test","DB":"test","AC":"rec"})", kMismatch},
      {"ck", R"({"exp":$later,"NS":"test","DB":"test","AC":"reca"})",
       "ok: ns=test db=test ac=reca rd=person:1 noexp /ns:test/db:test/id:person:1/Actor::person:1()"},
      {"jk", R"({"exp":$later,"NS":"test","DB":"test","AC":"nope"})",
       "The access method 'nope' does not exist in the database 'test'"},
      {"jk", R"({"exp":$later,"NS":"test","DB":"test","ID":"nobody"})", kInvalid},
      {"jk", R"({"exp":$later,"ID":"nobody"})", kInvalid},
      {"wrong", R"({"exp":$later,"NS":"test","DB":"test","AC":"j"})", kInvalid},
      // Roles of access-method tokens.
      {"jk", R"({"exp":$later,"NS":"test","DB":"test","AC":"j","RL":["EDITOR","owner"]})",
       "ok: ns=test db=test ac=j rd=- exp /ns:test/db:test/Actor::j(Editor, Owner)"},
      {"jk", R"({"exp":$later,"NS":"test","DB":"test","AC":"j","RL":["viewer","boss"]})",
       "IAM error: Invalid role 'boss'"},
      {"ck", R"({"exp":$later,"NS":"test","DB":"test","AC":"rec","ID":"person:1","RL":["boss"]})",
       "ok: ns=test db=test ac=rec rd=person:1 noexp /ns:test/db:test/id:person:1/Actor::person:1()"},
      // Generic clauses.
      {"gk", R"({"exp":$later,"NS":"test","DB":"test","AC":"g_none"})",
       "ok: ns=test db=test ac=g_none rd=- noexp /ns:test/db:test/Actor::g_none(Viewer)"},
      {"gk", R"({"exp":$later,"NS":"test","DB":"test","AC":"g_null"})", kInvalid},
      {"gk", R"({"exp":$later,"NS":"test","DB":"test","AC":"g_false"})", kInvalid},
      {"gk", R"({"exp":$later,"NS":"test","DB":"test","AC":"g_obj"})", kInvalid},
      {"gk", R"({"exp":$later,"NS":"test","DB":"test","AC":"g_throw"})", "An error occurred: x"},
      {"gk", R"({"exp":$later,"NS":"test","DB":"test","AC":"g_fail"})", kInvalid},
      // The clause's session: the token, and only the selection of the method's level.
      {"gk", R"({"exp":$later,"NS":"test","DB":"test","AC":"g_where"})", "An error occurred: ['test', 'test', 'g_where']"},
      {"gk", R"({"exp":$later,"NS":"test","AC":"g_where"})", "An error occurred: ['test', NONE, 'g_where']"},
      {"gk", R"({"exp":$later,"AC":"g_where"})", "An error occurred: [NONE, NONE, 'g_where']"},
      // Record clauses.
      {"ck", R"({"exp":$later,"NS":"test","DB":"test","AC":"rc_obj","ID":"person:7"})",
       "ok: ns=test db=test ac=rc_obj rd=person:1 noexp /ns:test/db:test/id:person:1/Actor::person:1()"},
      {"ck", R"({"exp":$later,"NS":"test","DB":"test","AC":"rc_arr"})",
       "ok: ns=test db=test ac=rc_arr rd=person:1 noexp /ns:test/db:test/id:person:1/Actor::person:1()"},
      {"ck", R"({"exp":$later,"NS":"test","DB":"test","AC":"rc_two"})", kInvalid},
      {"ck", R"({"exp":$later,"NS":"test","DB":"test","AC":"rc_str"})", kInvalid},
      {"ck", R"({"exp":$later,"NS":"test","DB":"test","AC":"rc_tok","ID":"person:5"})",
       "ok: ns=test db=test ac=rc_tok rd=person:5 noexp /ns:test/db:test/id:person:5/Actor::person:5()"},
      // Durations.
      {"lk", R"({"exp":$later,"NS":"test","DB":"test","AC":"long"})", "This access method has an invalid duration"},
  };
  for (const auto& c : cases) {
    std::string got = e.verify(hmac_token(c.secret, c.claims));
    // "!parse" stands for a prefix match, since the rest of the message is the parser's own
    // wording. The unbraced if and else are sound around these macros, as gtest guards them
    // against a dangling else.
    if (c.want == "!parse") EXPECT_TRUE(got.starts_with("Parse error")) << c.claims << ": " << got;
    else EXPECT_EQ(got, c.want) << c.claims;
  }
}

// A token expiring this very second still passes; the clock may tick
// between signing and checking, so a later second is tried again.
TEST(VerifyToken, ExpiryEqualToNowPasses) {
  VerifyStore e;
  std::string got;
  // Suppose signing happens at second 1000, so "exp" is 1000. If the clock still reads 1000 after
  // the check, both saw the same second and the result counts. If it reads 1001, the check may
  // have compared 1000 with 1001, so the attempt is repeated, three times at most.
  for (int i = 0; i < 3; ++i) {
    const std::int64_t before = now_secs();
    got = e.verify(hmac_token("jk", R"({"exp":$now,"NS":"test","DB":"test","AC":"j"})"));
    if (now_secs() == before) break;
  }
  EXPECT_EQ(got, "ok: ns=test db=test ac=j rd=- exp /ns:test/db:test/Actor::j(Viewer)");
}

// User tokens: the user's own code and HS512, the stored roles, the actor
// in identifier form; a failure leaves every field as it was.
TEST(VerifyToken, UsersAndUntouchedSessions) {
  VerifyStore e;
  const std::string du = e.code("test", "test", "du"), mu = e.code("test", "", "my-user"), ru = e.code("", "", "ru");
  struct Case {
    std::string token, want;
  };
  // The rows pair what a user token writes with what it leaves alone. The du token claims "owner"
  // but gets the stored Editor and Viewer; the namespace user sets ns and keeps "prevdb"; the root
  // user keeps both. The HS256 row has the right code and fails on the algorithm alone, and the
  // "long" row has a good signature but fails on its duration.
  const Case cases[] = {
      {hmac_token(du, R"({"exp":$later,"NS":"test","DB":"test","ID":"du","RL":["owner"]})"),
       "ok: ns=test db=test ac=prev rd=prev:1 exp /ns:test/db:test/Actor::du(Editor, Viewer)"},
      {hmac_token(mu, R"({"exp":$later,"NS":"test","ID":"my-user"})"),
       "ok: ns=test db=prevdb ac=prev rd=prev:1 noexp /ns:test/Actor::`my-user`(Owner)"},
      {hmac_token(ru, R"({"exp":$later,"ID":"ru","DB":"ignored"})"),
       "ok: ns=prevns db=prevdb ac=prev rd=prev:1 noexp /Actor::ru(Viewer)"},
      {hmac_token(du, R"({"exp":$later,"NS":"test","DB":"test","ID":"du"})", base::jwt::Algorithm::HS256),
       "There was a problem with authentication"},
      {hmac_token("lk", R"({"exp":$later,"NS":"test","DB":"test","AC":"long"})"),
       "This access method has an invalid duration"},
  };
  for (const auto& c : cases) {
    ctx::Session s;
    s.ns = "prevns";
    s.db = "prevdb";
    s.ac = "prev";
    s.rd = std::make_shared<const sql::Value>(sql::Value(sql::Thing{"prev", sql::Id(std::int64_t{1})}));
    // Neither my-user nor ru has a duration, so "noexp" in their rows shows that this earlier
    // expiry is cleared, while ac and rd keep their old values.
    s.exp = now_secs() + 100;
    const std::string before = describe(s);
    auto r = verify_token(*e.ds, s, c.token);
    // Branching on the result cannot hide a wrong outcome: a row that wants "ok: ..." but fails
    // has its error message compared with that text, and the reverse holds too.
    if (r) {
      EXPECT_EQ(outcome(r, s), c.want);
      // ASSERT, because the next line dereferences the token.
      ASSERT_TRUE(s.tk);
      EXPECT_TRUE(s.tk->is_object());
    } else {
      EXPECT_EQ(r.error().message(), c.want);
      EXPECT_EQ(describe(s), before) << "changed by a failure";
    }
  }
}

// The insecure-forward setting is read once per process: with it on, in a
// fresh copy of this binary, a failing clause shows its own error.
TEST(VerifyTokenDeathTest, ForwardedClauseErrors) {
  // This style runs the binary anew for the child, where the setting has not been read yet. A
  // plain fork would inherit whatever earlier tests had already made the process read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("MARQUEE_INSECURE_FORWARD_ACCESS_ERRORS", "true", 1);
  // The child reports through its exit code: 0 when g_fail's text names the missing function,
  // which the table above sees only as kInvalid, and g_throw's message is the same as without the
  // setting. Both texts go to stderr for diagnosis; the empty pattern accepts any output.
  EXPECT_EXIT(
      {
        VerifyStore e;
        std::string got = e.verify(hmac_token("gk", R"({"exp":$later,"NS":"test","DB":"test","AC":"g_fail"})"));
        std::string thrown = e.verify(hmac_token("gk", R"({"exp":$later,"NS":"test","DB":"test","AC":"g_throw"})"));
        std::fprintf(stderr, "[%s] [%s]", got.c_str(), thrown.c_str());
        std::exit(got.find("missing") != std::string::npos && thrown == "An error occurred: x" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Reached in the parent only, since the child has exited, and keeps the variable from processes
  // started later.
  unsetenv("MARQUEE_INSECURE_FORWARD_ACCESS_ERRORS");
}

}  // namespace
}  // namespace engine::ds::iam
