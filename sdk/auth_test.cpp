// Sign-up, sign-in, authenticate and invalidate sent through the router, on
// a store whose access methods a query defines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "engine/ds/iam/issue.h"
#include "sdk/sdk_test_env.h"

namespace sdk {
namespace {

using test::Client;
using test::reply_text;

// Each access method sets up one outcome the tests expect, and acc is the one that works
// throughout. Its key must match the one in the Python script below. Which rows of table secret
// can be selected depends on $auth, so a plain SELECT shows whom the session acts for. person:1 is
// the record the sign-in test finds by name.
const char* const kMethods =
    "DEFINE ACCESS acc ON DATABASE TYPE RECORD SIGNUP (CREATE person CONTENT { name: $name })"
    "  SIGNIN (SELECT * FROM person WHERE name = $name) WITH JWT ALGORITHM HS512 KEY 'sk' DURATION FOR SESSION 2h;"
    "DEFINE ACCESS nosu ON DATABASE TYPE RECORD SIGNIN (SELECT * FROM person);"
    "DEFINE ACCESS jw ON DATABASE TYPE JWT ALGORITHM HS512 KEY 'k';"
    "DEFINE ACCESS pub ON DATABASE TYPE RECORD SIGNUP (CREATE person) WITH JWT ALGORITHM RS256 KEY 'pub';"
    "DEFINE ACCESS su_throw ON DATABASE TYPE RECORD SIGNUP { THROW 'x' };"
    "DEFINE ACCESS su_fail ON DATABASE TYPE RECORD SIGNUP fn::missing();"
    "DEFINE ACCESS su_noid ON DATABASE TYPE RECORD SIGNUP { x: 1 };"
    "DEFINE ACCESS su_none ON DATABASE TYPE RECORD SIGNUP NONE;"
    "DEFINE ACCESS su_auth ON DATABASE TYPE RECORD SIGNUP person:10 WITH JWT ALGORITHM HS512 KEY 'ak' AUTHENTICATE person:11;"
    "DEFINE TABLE secret PERMISSIONS FOR select WHERE owner = $auth;"
    "CREATE secret:1 SET owner = person:1; CREATE secret:2 SET owner = person:2;"
    "CREATE person:1 SET name = 'one';";

// A client whose store already holds kMethods. The constructor checks with EXPECT because gtest's
// ASSERT macros return from the function, which a constructor does not allow.
struct AuthClient : Client {
  AuthClient() {
    for (const auto& line : run(kMethods)) EXPECT_FALSE(line.starts_with("error")) << line;
  }
  Result<engine::sql::Value> send(Request r) { return router().execute_value(std::move(r)); }
  // The text must read as an object, since as_object is taken without a check. The tag travels
  // inside the request and is what run_auth branches on.
  std::string credentials(RequestTag tag, const std::string& text) {
    auto v = test::value(text);
    return reply_text(send(Request{request::Credentials{tag, std::move(v.as_object())}}));
  }
  // The session as queries see it.
  std::string who() {
    // A session with no identity gives ['test', 'test', NONE, NONE], so one string comparison
    // covers all four parts.
    return run("RETURN [session::ns(), session::db(), session::ac(), $auth]").at(0);
  }
};

// The text of a reply that is a token, or the reply as it stands.
std::string token_of(const std::string& reply) {
  // Strips the quotes of a string reply: 'abc' has five characters, and substr(1, 3) leaves abc.
  // An error reply has no leading quote and passes through whole, so a later check prints it.
  return reply.size() > 2 && reply.front() == '\'' ? reply.substr(1, reply.size() - 2) : reply;
}

TEST(RouterSignup, Table) {
  AuthClient c;
  const std::string before = c.who();
  // The last row holds both NS and ns: the sign-up fails although ns names the right namespace, so
  // the upper-case key wins. su_throw and su_fail differ in that a thrown error reaches the caller
  // with its own text, while another query failure is replaced by a general message.
  const std::pair<std::string, std::string> cases[] = {
      {"{ ns: 'test', db: 'test', name: 'x' }", "error: There was a problem with signing up"},
      {"{ ns: 'test', db: 'test', ac: 'nope' }", "error: The access method does not exist"},
      {"{ ns: 'test', db: 'test', ac: 'acc', name: $name }", "error: Found a non-computed value where they are not allowed"},
      {"{ ns: 'test', db: 'test', ac: 'jw' }", "error: The access method cannot be used in the requested operation"},
      {"{ ns: 'test', db: 'test', ac: 'pub' }", "error: The access method cannot be used in the requested operation"},
      {"{ ns: 'test', db: 'test', ac: 'nosu' }", "error: This record access method does not allow signup"},
      {"{ ns: 'test', db: 'test', ac: 'su_throw' }", "error: An error occurred: x"},
      {"{ ns: 'test', db: 'test', ac: 'su_fail' }", "error: The record access signup query failed"},
      {"{ ns: 'test', db: 'test', ac: 'su_noid' }", "error: No record was returned"},
      {"{ ns: 'test', db: 'test', ac: 'su_none' }", "error: No record was returned"},
      {"{ NS: 'nowhere', ns: 'test', db: 'test', ac: 'acc' }", "error: The access method does not exist"},
  };
  for (const auto& [creds, want] : cases) {
    EXPECT_EQ(c.credentials(RequestTag::Signup, creds), want) << creds;
    // Checked after each row, as all rows share one client: a refused sign-up must leave no trace
    // that the next row would start from.
    EXPECT_EQ(c.who(), before) << creds;
  }
}

// A token PyJWT takes with the method's key, and the session it leaves.
TEST(RouterSignup, TokenAndSession) {
  AuthClient c;
  // Moves the session elsewhere first, so that finding test and test afterwards proves the sign-up
  // selected them from the credentials.
  ASSERT_EQ(reply_text(c.send(Request{request::Use{"other", "other"}})), "NONE");
  const std::string token = token_of(c.credentials(RequestTag::Signup, "{ NS: 'test', ns: 'x', db: 'test', ac: 'acc', name: 'new' }"));
  ASSERT_EQ(std::count(token.begin(), token.end(), '.'), 2) << token;
  const std::string who = c.who();
  EXPECT_TRUE(who.starts_with("['test', 'test', 'acc', person:")) << who;
  // Cuts the record id out of the array text, dropping the closing bracket: from "person:abc]" it
  // keeps "person:abc". The id is generated by CREATE, so it can't be written into the test.
  const std::string me = who.substr(who.find("person:"), who.size() - who.find("person:") - 1);
  EXPECT_EQ(c.run("RETURN $auth").at(0), me);

  test::TempDir tmp;
  const std::string script = tmp / "check.py";
  // The stream is a temporary, so the script is flushed and closed at the end of this statement,
  // before Python opens it. A failed assert in the script stops it before it prints, and the
  // comparison below then fails.
  std::ofstream(script) << R"(import jwt, sys, uuid
c = jwt.decode(sys.argv[1], "sk", algorithms=["HS512"])
assert c["iss"] == "ZodadazOR" and c["iat"] == c["nbf"], c
assert str(uuid.UUID(c["jti"])) == c["jti"], c
print(c["NS"], c["DB"], c["AC"], c["ID"], "exp" in c)
)";
  EXPECT_EQ(test::run_tool("/usr/bin/python3 " + script + " " + token), "test test acc " + me + " True\n");

  // The record AUTHENTICATE gives is the session's; the token keeps the first.
  const std::string other = token_of(c.credentials(RequestTag::Signup, "{ ns: 'test', db: 'test', ac: 'su_auth' }"));
  EXPECT_EQ(c.who(), "['test', 'test', 'su_auth', person:11]");
  // The claim is a string, hence the quotes, and it still names the record from SIGNUP, person:10,
  // although $auth is already person:11.
  EXPECT_EQ(c.run("RETURN $token.ID").at(0), "'person:10'");
  // Authenticating starts from person:10 in the token, so the session has to come out as person:11
  // again.
  EXPECT_EQ(reply_text(c.send(Request{request::Authenticate{other}})), "NONE");
  EXPECT_EQ(c.who(), "['test', 'test', 'su_auth', person:11]");
}

TEST(RouterSignup, FailedSigningLeavesTheSessionAlone) {
  AuthClient c;
  const std::string before = c.who();
  // The hook stays on until it is switched off, so the check that follows is an EXPECT: an ASSERT
  // would return early and leave signing broken for later tests.
  engine::ds::iam::test_hooks::set_signing_fails(true);
  EXPECT_EQ(c.credentials(RequestTag::Signup, "{ ns: 'test', db: 'test', ac: 'acc', name: 'n' }"),
            "error: There was an error creating the token");
  engine::ds::iam::test_hooks::set_signing_fails(false);
  EXPECT_EQ(c.who(), before);
  EXPECT_EQ(c.run("SELECT * FROM $auth").at(0), c.run("SELECT * FROM NONE").at(0));
}

TEST(RouterSignin, TokenAuthenticateAndInvalidate) {
  AuthClient c;
  // Without an identity the session sees both rows, so the single row after signing in comes from
  // the table's permission clause, which matches owner person:1.
  EXPECT_EQ(c.run("SELECT VALUE id FROM secret").at(0), "[secret:1, secret:2]");
  const std::string token = token_of(c.credentials(RequestTag::Signin, "{ ns: 'test', db: 'test', ac: 'acc', name: 'one' }"));
  EXPECT_EQ(c.who(), "['test', 'test', 'acc', person:1]");
  EXPECT_EQ(c.run("SELECT VALUE id FROM secret").at(0), "[secret:1]");

  EXPECT_EQ(reply_text(c.send(Request{request::Invalidate{}})), "NONE");
  EXPECT_EQ(c.who(), "['test', 'test', NONE, NONE]");
  EXPECT_EQ(c.run("RETURN $token").at(0), "NONE");
  EXPECT_EQ(c.run("SELECT VALUE id FROM secret").at(0), "[secret:1, secret:2]");

  // Invalidate cleared the session, not the token, so the same token restores person:1.
  EXPECT_EQ(reply_text(c.send(Request{request::Authenticate{token}})), "NONE");
  EXPECT_EQ(c.who(), "['test', 'test', 'acc', person:1]");
  std::string tampered = token;
  // Changes the second character of the signature, and the choice between A and B guarantees a
  // different one. The last character would be a poor pick: 64 signature bytes are 512 bits in 86
  // base64url characters of 6 bits, so its lowest 4 bits carry nothing and a change there could go
  // unnoticed.
  tampered[tampered.rfind('.') + 2] = tampered[tampered.rfind('.') + 2] == 'A' ? 'B' : 'A';
  // Clears the session first; otherwise person:1 would still be there after the refused token and
  // the last check could not tell what the refusal did.
  EXPECT_EQ(reply_text(c.send(Request{request::Invalidate{}})), "NONE");
  EXPECT_EQ(reply_text(c.send(Request{request::Authenticate{tampered}})), "error: There was a problem with authentication");
  EXPECT_EQ(c.who(), "['test', 'test', NONE, NONE]");
}

// The forward setting is read once per process: with it on, in a fresh copy
// of this binary, a failing SIGNUP shows its own error.
TEST(RouterSignupDeathTest, ForwardedErrors) {
  // The threadsafe style starts the binary again for the child, where the setting has not been
  // read yet. A plain fork would inherit the value if an earlier test had caused it to be read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("MARQUEE_INSECURE_FORWARD_ACCESS_ERRORS", "true", 1);
  // The parent sees only the exit code, so the child does the comparing and exits with 0 when
  // su_fail's error names the missing function and su_throw's text is the same as without the
  // setting. Both replies go to stderr to explain a failure.
  EXPECT_EXIT(
      {
        AuthClient c;
        const std::string got = c.credentials(RequestTag::Signup, "{ ns: 'test', db: 'test', ac: 'su_fail' }");
        const std::string thrown = c.credentials(RequestTag::Signup, "{ ns: 'test', db: 'test', ac: 'su_throw' }");
        std::fprintf(stderr, "[%s] [%s]", got.c_str(), thrown.c_str());
        std::exit(got.find("missing") != std::string::npos && thrown == "error: An error occurred: x" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  unsetenv("MARQUEE_INSECURE_FORWARD_ACCESS_ERRORS");
}

}  // namespace
}  // namespace sdk
