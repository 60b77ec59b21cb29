// Sign-in through a real store: the choice of flow from the credentials,
// system users, record access, bearer access, the claims of the tokens it
// issues, and a session written only when everything succeeded.
#include "engine/ds/iam/signin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "base/jwt/base64url.h"
#include "engine/ds/iam/iam_test_env.h"
#include "engine/ds/iam/verify.h"
#include "engine/iam/password.h"
#include "engine/key/catalogue.h"
#include "engine/syn/expr.h"

namespace engine::ds::iam {
namespace {

using namespace test;
using fixture::Engine;

// The statements run in order, and the USE lines decide where each definition lands: nu exists in
// namespaces a and 5 but not in test, and everything after the last USE belongs to test. The pairs
// tl/sl and r_tl/r_sl carry the same oversized duration, once for the token and once for the
// session, so both expiry computations are reached. r_two, r_empty, r_obj and r_one vary what
// SIGNIN yields: two rows, no row, an object without an id, and a single row with one.
const char* const kSetup =
    "DEFINE USER rt ON ROOT PASSWORD 'p' ROLES EDITOR;"
    "USE NS a; DEFINE USER nu ON NAMESPACE PASSWORD 'p';"
    "USE NS `5`; DEFINE USER nu ON NAMESPACE PASSWORD 'p';"
    "USE NS test DB test;"
    "DEFINE USER du ON DATABASE PASSWORD 'p' ROLES EDITOR DURATION FOR TOKEN 1h, FOR SESSION 2h;"
    "DEFINE USER tl ON DATABASE PASSWORD 'p' DURATION FOR TOKEN 9223372036854776s;"
    "DEFINE USER sl ON DATABASE PASSWORD 'p' DURATION FOR SESSION 9223372036854776s;"
    "DEFINE ACCESS j ON DATABASE TYPE JWT ALGORITHM HS512 KEY 'k';"
    "DEFINE ACCESS jn ON NAMESPACE TYPE JWT ALGORITHM HS512 KEY 'k';"
    "CREATE person:1 SET name = 'a'; CREATE person:2 SET name = 'b';"
    "DEFINE ACCESS r ON DATABASE TYPE RECORD SIGNIN (SELECT * FROM person WHERE name = $name)"
    "  WITH JWT ALGORITHM HS512 KEY 'ck' DURATION FOR SESSION 2h;"
    "DEFINE ACCESS r_two ON DATABASE TYPE RECORD SIGNIN (SELECT * FROM person);"
    "DEFINE ACCESS r_empty ON DATABASE TYPE RECORD SIGNIN [];"
    "DEFINE ACCESS r_obj ON DATABASE TYPE RECORD SIGNIN { x: 1 };"
    "DEFINE ACCESS r_one ON DATABASE TYPE RECORD SIGNIN [{ id: person:1 }];"
    "DEFINE ACCESS r_throw ON DATABASE TYPE RECORD SIGNIN { THROW 'x' };"
    "DEFINE ACCESS r_fail ON DATABASE TYPE RECORD SIGNIN fn::missing();"
    "DEFINE ACCESS r_auth ON DATABASE TYPE RECORD SIGNIN person:1 AUTHENTICATE person:2;"
    "DEFINE ACCESS r_none ON DATABASE TYPE RECORD;"
    "DEFINE ACCESS r_tl ON DATABASE TYPE RECORD SIGNIN person:1 DURATION FOR TOKEN 9223372036854776s;"
    "DEFINE ACCESS r_sl ON DATABASE TYPE RECORD SIGNIN person:1 DURATION FOR SESSION 9223372036854776s;"
    "DEFINE ACCESS r_pub ON DATABASE TYPE RECORD SIGNIN person:1 WITH JWT ALGORITHM RS256 KEY 'pub';";

// A store with every definition of kSetup in place before the test body starts. A statement that
// fails shows up here with its own text, rather than later as a puzzling sign-in error. The
// session inherited from the engine serves the definitions; sign-ins get a session of their own.
struct SigninStore : Engine {
  SigninStore() {
    for (const auto& line : run(kSetup)) EXPECT_FALSE(line.starts_with("error")) << line;
    // ru goes through a helper instead of kSetup because DatabaseUserToken needs a user whose
    // token carries no "exp" claim.
    auto ru = define_user_without_token_expiry("DEFINE USER ru ON ROOT PASSWORD 'p' ROLES OWNER");
    for (const auto& line : fixture::lines(ds->process(std::move(ru), session, nullptr))) EXPECT_EQ(line, "NONE");
  }
  // "ok: " and the session, or the error's text.
  std::string signin_as(const std::string& credentials, ctx::Session& s) {
    // Credentials are written as query-language text and parsed here. The early return keeps a
    // typo in a test from dereferencing a failed parse or a value that is no object; the
    // expectation above it has already reported the text.
    auto c = syn::value(credentials);
    EXPECT_TRUE(c && c->is_object()) << credentials;
    if (!c || !c->is_object()) return "unreadable";
    auto token = signin(*ds, s, std::move(c->as_object()));
    if (!token) return token.error().message();
    // Two dots mean three segments: header, payload and signature.
    EXPECT_EQ(std::count(token->begin(), token->end(), '.'), 2) << *token;
    return "ok: " + describe(s);
  }
  // A fresh session per call, so the description shows just what this sign-in wrote, with nothing
  // left over from an earlier one.
  std::string signin_text(const std::string& credentials) {
    ctx::Session s;
    return signin_as(credentials, s);
  }
};

// The payload of a token as JSON text.
std::string payload_of(const std::string& token) {
  // The payload lies between the first and the last dot: for "h.p.s", a is 1 and b is 3, so the
  // slice starts at 2 and is 1 long. A segment that does not decode gives an empty string.
  auto a = token.find('.'), b = token.rfind('.');
  auto p = base::jwt::base64url_decode(token.substr(a + 1, b - a - 1));
  return p ? *p : std::string();
}
std::string header_of(const std::string& token) {
  auto h = base::jwt::base64url_decode(token.substr(0, token.find('.')));
  return h ? *h : std::string();
}

// One table for both the choice of flow and the outcome. An expected "ok: " string lists the
// session's namespace, database, access method and record, with "-" for an unset one, then whether
// it expires, then the actor's path with its roles in brackets.
TEST(Signin, TargetsUsersAndRecords) {
  SigninStore e;
  const std::string kInvalid = "There was a problem with authentication";
  const std::string kMismatch = "The access method cannot be used in the requested operation";
  const std::string kNoTarget = "No signin target to either SC or DB or NS or KV";
  const std::string kMissing = "Username or Password was not provided";
  const std::string kNoRecord = "No record was returned";
  // "exp" appears because method r sets a session duration of 2h; r_one sets none, so its
  // otherwise similar line says "noexp". The empty brackets are the roles: a record actor has
  // none.
  const std::string kPerson1 = "ok: ns=test db=test ac=r rd=person:1 exp /ns:test/db:test/id:person:1/Actor::person:1()";
  // Several rows differ in one detail on purpose. NS 'a' with ns 'b' succeeds and the reverse
  // fails, which shows that the upper-case key wins, as nu exists in a and not in b. The number 5
  // must reach the namespace whose name is the text 5. The non-computed rows would otherwise be
  // valid or fail differently, so their error shows that the check on values comes first.
  const std::pair<std::string, std::string> cases[] = {
      // Which flow.
      {"{ NS: 'a', ns: 'b', user: 'nu', pass: 'p' }", "ok: ns=a db=- ac=- rd=- noexp /ns:a/Actor::nu(Viewer)"},
      {"{ NS: 'b', ns: 'a', user: 'nu', pass: 'p' }", kInvalid},
      {"{ Ns: 'a', user: 'nu', pass: 'p' }", kInvalid},  // no namespace: the root user nu
      {"{ ns: 5, user: 'nu', pass: 'p' }", "ok: ns=5 db=- ac=- rd=- noexp /ns:5/Actor::nu(Viewer)"},
      {"{ ns: 'test', ac: 'jn' }", kMismatch},
      {"{ db: 'test', user: 'du', pass: 'p' }", kNoTarget},
      {"{ ac: 'r' }", kNoTarget},
      {"{}", kMissing},
      {"{ user: 'ru' }", kMissing},
      {"{ ns: 'test', db: 'test', pass: 'p' }", kMissing},
      {"{ user: 'ru', pass: 'p', x: [1, { y: [(SELECT * FROM person)] }] }",
       "Found a non-computed value where they are not allowed"},
      {"{ ns: 'test', db: 'test', ac: 'r', name: $name }", "Found a non-computed value where they are not allowed"},
      // System users.
      {"{ user: 'ru', pass: 'p' }", "ok: ns=- db=- ac=- rd=- noexp /Actor::ru(Owner)"},
      {"{ user: 'ru', pass: 'wrong' }", kInvalid},
      {"{ ns: 'test', db: 'test', user: 'du', pass: 'p' }", "ok: ns=test db=test ac=- rd=- exp /ns:test/db:test/Actor::du(Editor)"},
      {"{ ns: 'test', db: 'test', user: 'tl', pass: 'p' }", "This access method has an invalid duration"},
      {"{ ns: 'test', db: 'test', user: 'sl', pass: 'p' }", "This access method has an invalid duration"},
      // Methods.
      {"{ ns: 'test', db: 'test', ac: 'nope' }", "The access method does not exist"},
      {"{ ns: 'test', db: 'test', ac: 'j' }", kMismatch},
      {"{ ns: 'test', db: 'test', ac: 'r_none' }", "This record access method does not allow signin"},
      {"{ ns: 'test', db: 'test', ac: 'r_pub' }", kMismatch},  // verifies only, issues nothing
      {"{ ns: 'test', db: 'test', ac: 'r', name: 'a' }", kPerson1},
      {"{ ns: 'test', db: 'test', ac: 'r', name: 'nobody' }", kNoRecord},
      {"{ ns: 'test', db: 'test', ac: 'r_two' }", kNoRecord},
      {"{ ns: 'test', db: 'test', ac: 'r_empty' }", kNoRecord},
      {"{ ns: 'test', db: 'test', ac: 'r_obj' }", kNoRecord},
      {"{ ns: 'test', db: 'test', ac: 'r_one' }",
       "ok: ns=test db=test ac=r_one rd=person:1 noexp /ns:test/db:test/id:person:1/Actor::person:1()"},
      {"{ ns: 'test', db: 'test', ac: 'r_throw' }", "An error occurred: x"},
      {"{ ns: 'test', db: 'test', ac: 'r_fail' }", "The record access signin query failed"},
      {"{ ns: 'test', db: 'test', ac: 'r_auth' }",
       "ok: ns=test db=test ac=r_auth rd=person:2 noexp /ns:test/db:test/id:person:2/Actor::person:2()"},
      {"{ ns: 'test', db: 'test', ac: 'r_tl' }", "This access method has an invalid duration"},
      {"{ ns: 'test', db: 'test', ac: 'r_sl' }", "This access method has an invalid duration"},
      // Bearer access is off in this process.
  };
  // The rows share one store but no session, so their order does not matter and a row can be added
  // anywhere.
  for (const auto& [credentials, want] : cases) EXPECT_EQ(e.signin_text(credentials), want) << credentials;
}

TEST(Signin, RecordMethodAtNamespaceIsRefused) {
  SigninStore e;
  // The text says ON DATABASE, but the base passed beside it is the namespace, which puts a record
  // method at a level the flow must refuse.
  auto q = define_access_at("DEFINE ACCESS rn ON DATABASE TYPE RECORD SIGNIN person:1", sql::Base{sql::Base::Ns{}});
  for (const auto& line : fixture::lines(e.ds->process(std::move(q), e.session, nullptr))) EXPECT_EQ(line, "NONE");
  // Credentials without a database take the namespace flow. The expected text is the mismatch and
  // not "does not exist", so the method was found there and then refused for its kind.
  EXPECT_EQ(e.signin_text("{ ns: 'test', ac: 'rn' }"), "The access method cannot be used in the requested operation");
}

// An unknown user costs one Argon2 check, as a wrong password does.
TEST(Signin, UnknownUserTakesOnePasswordCheck) {
  SigninStore e;
  // The first row is a known user with a wrong password, the baseline; the other two are unknown
  // users at root and at database level. All three must give the same text and the same count.
  for (const char* c : {"{ user: 'ru', pass: 'wrong' }", "{ user: 'nobody', pass: 'p' }",
                        "{ ns: 'test', db: 'test', user: 'nobody', pass: 'p' }"}) {
    // The counter is compared with its value just before the call, so checks made by earlier rows
    // or tests do not add to the result.
    const auto before = test_hooks::password_checks();
    EXPECT_EQ(e.signin_text(c), "There was a problem with authentication") << c;
    EXPECT_EQ(test_hooks::password_checks() - before, 1u) << c;
  }
  // A real hash of the default costs, not one refused before hashing.
  EXPECT_TRUE(engine::iam::check_password("", test_hooks::absent_user_hash()));
}

// A database user's claims in the issued order, its header, and the
// session fields a sign-in writes beside those it leaves.
TEST(Signin, DatabaseUserToken) {
  SigninStore e;
  ctx::Session s;
  // A marker: a system user's sign-in has no access method to write, so this value must still be
  // there in the description below.
  s.ac = "earlier";
  auto c = syn::value("{ ns: 'test', db: 'test', user: 'du', pass: 'p' }");
  auto token = signin(*e.ds, s, std::move(c->as_object()));
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_EQ(header_of(*token), R"({"typ":"JWT","alg":"HS512"})");
  const std::string p = payload_of(*token);
  // The position of each claim in the payload. Sorted positions prove the order, and they also
  // prove presence: a missing claim gives npos, the largest size_t, which breaks the sorting
  // unless it comes last, and the check on back() covers that case.
  std::vector<std::size_t> at;
  for (const char* k : {"\"iat\"", "\"nbf\"", "\"exp\"", "\"iss\":\"ZodadazOR\"", "\"jti\"", "\"NS\":\"test\"",
                        "\"DB\":\"test\"", "\"ID\":\"du\""})
    at.push_back(p.find(k));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << p;
  // A system user signs in without an access method, and its roles are read from the stored user
  // when the token is verified, so neither claim belongs in the token.
  EXPECT_EQ(p.find("\"AC\""), std::string::npos) << p;
  EXPECT_EQ(p.find("\"RL\""), std::string::npos) << p;
  EXPECT_EQ(describe(s), "ns=test db=test ac=earlier rd=- exp /ns:test/db:test/Actor::du(Editor)");
  ASSERT_TRUE(s.tk);
  EXPECT_EQ(s.tk->as_object().at("ID").as_raw_string(), "du");

  // Without a token duration there is no "exp".
  auto root = syn::value("{ user: 'ru', pass: 'p' }");
  // The same session is signed in again as root; what matters here is the payload, not the fields
  // that are left from du.
  auto unlimited = signin(*e.ds, s, std::move(root->as_object()));
  ASSERT_TRUE(unlimited);
  EXPECT_EQ(payload_of(*unlimited).find("\"exp\""), std::string::npos) << payload_of(*unlimited);
}

// Every flow's token authenticates a fresh session to the same actor.
TEST(Signin, TokensVerifyBackToTheSameActor) {
  SigninStore e;
  // One row per kind of actor: root, namespace and database user, a record found by SIGNIN, and a
  // record that AUTHENTICATE replaces. For r_auth the clause runs again during verification and
  // must end at person:2 both times.
  for (const char* c : {"{ user: 'rt', pass: 'p' }", "{ ns: 'a', user: 'nu', pass: 'p' }",
                        "{ ns: 'test', db: 'test', user: 'du', pass: 'p' }", "{ ns: 'test', db: 'test', ac: 'r', name: 'b' }",
                        "{ ns: 'test', db: 'test', ac: 'r_auth' }"}) {
    ctx::Session in;
    auto v = syn::value(c);
    auto token = signin(*e.ds, in, std::move(v->as_object()));
    ASSERT_TRUE(token) << c << ": " << token.error().message();
    // Verification starts from an empty session, so a field that matches the signed-in one can
    // have come from the token and its definition alone.
    ctx::Session again;
    auto r = verify_token(*e.ds, again, *token);
    ASSERT_TRUE(r) << c << ": " << r.error().message();
    EXPECT_EQ(describe(again), describe(in)) << c;
  }
}

TEST(Signin, FailedSigningLeavesTheSessionAlone) {
  SigninStore e;
  for (const char* c : {"{ ns: 'test', db: 'test', user: 'du', pass: 'p' }", "{ ns: 'test', db: 'test', ac: 'r', name: 'a' }"}) {
    ctx::Session s;
    // A value that differs from the namespace being signed in to, so even a partial write would be
    // visible.
    s.ns = "before";
    // The hook is switched on around this one call and off again straight after it. It outlives
    // the session, so leaving it on would make later sign-ins in the process fail as well.
    test_hooks::set_signing_fails(true);
    EXPECT_EQ(e.signin_as(c, s), "There was an error creating the token");
    test_hooks::set_signing_fails(false);
    EXPECT_EQ(describe(s), "ns=before db=- ac=- rd=- noexp none") << c;
    EXPECT_FALSE(s.tk);
  }
}

// The two switches are read once per process; each case runs in a fresh
// copy of this binary.
TEST(SigninDeathTest, ForwardedSigninErrors) {
  // In this style the child runs the binary again from the start instead of continuing from a
  // fork, so it reads the switch afresh even if an earlier test has already made this process read
  // it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Set before EXPECT_EXIT because the child inherits the environment as it is when it starts.
  setenv("MARQUEE_INSECURE_FORWARD_ACCESS_ERRORS", "true", 1);
  // With forwarding on, the text of r_fail must name the function that could not be found, while a
  // THROW reads the same as without the switch. Both texts go to stderr so that a failing child
  // shows what it got.
  EXPECT_EXIT(
      {
        SigninStore e;
        const std::string got = e.signin_text("{ ns: 'test', db: 'test', ac: 'r_fail' }");
        const std::string thrown = e.signin_text("{ ns: 'test', db: 'test', ac: 'r_throw' }");
        std::fprintf(stderr, "[%s] [%s]", got.c_str(), thrown.c_str());
        std::exit(got.find("missing") != std::string::npos && thrown == "An error occurred: x" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Cleared so that children started by later tests do not inherit it.
  unsetenv("MARQUEE_INSECURE_FORWARD_ACCESS_ERRORS");
}

TEST(Signin, BearerNeedsItsSwitch) {
  // Defined with the switch off through a built statement: the parser
  // refuses BEARER then.
  SigninStore e;
  // Verification and issue get the same HS512 key, so the method can both sign and verify, and the
  // switch remains as the reason for the refusal.
  sql::DefineAccessStatement b;
  b.name = "b";
  b.base = sql::Base{sql::Base::Db{}};
  sql::BearerAccess ba;
  ba.jwt.verify.v = sql::JwtAccessVerify::Key{sql::JwtAccessVerifyKey{sql::Algorithm::Hs512, "bk"}};
  ba.jwt.issue = sql::JwtAccessIssue{sql::Algorithm::Hs512, "bk"};
  b.kind.v = sql::AccessType::Bearer{std::move(ba)};
  sql::Query q{{sql::Statement{sql::Statement::Define{sql::DefineStatement{sql::DefineStatement::Access{std::move(b)}}}}}};
  for (const auto& line : fixture::lines(e.ds->process(std::move(q), e.session, nullptr))) EXPECT_EQ(line, "NONE");
  // Refused before the key is looked at: this one is malformed.
  EXPECT_EQ(e.signin_text("{ ns: 'test', db: 'test', ac: 'b', key: 'short' }"), "There was a problem with authentication");
}

// Owning strings, since the credentials are joined at run time from keys that the store has just
// generated.
struct BearerCase {
  std::string credentials, want;
};

// With bearer access switched on: grants, their checks, both subjects and
// both levels, and the tokens verified again.
int bearer_cases() {
  SigninStore e;
  int failures = 0;
  // Mismatches are counted and printed instead of raised through the test macros: this runs in a
  // child process, whose verdict reaches the parent as an exit code.
  auto expect = [&](const std::string& got, const std::string& want, const std::string& what) {
    if (got == want) return;
    ++failures;
    std::fprintf(stderr, "%s: got [%s] want [%s]\n", what.c_str(), got.c_str(), want.c_str());
  };
  // Runs a text holding one statement and returns its first response.
  auto one = [&](const std::string& q) { return e.run(q).at(0); };
  expect(one("DEFINE ACCESS bu ON DATABASE TYPE BEARER FOR USER DURATION FOR SESSION 2h"), "NONE", "define");
  expect(one("DEFINE ACCESS br ON DATABASE TYPE BEARER FOR RECORD"), "NONE", "define");
  expect(one("DEFINE ACCESS bn ON NAMESPACE TYPE BEARER FOR USER"), "NONE", "define");
  expect(one("DEFINE ACCESS bs ON DATABASE TYPE BEARER FOR USER DURATION FOR GRANT 1s"), "NONE", "define");
  expect(one("DEFINE USER nsu ON NAMESPACE PASSWORD 'p' ROLES EDITOR"), "NONE", "define");
  const std::string user_key = bearer_key_in(one("ACCESS bu GRANT FOR USER du"));
  const std::string record_key = bearer_key_in(one("ACCESS br GRANT FOR RECORD person:1"));
  const std::string ns_key = bearer_key_in(one("ACCESS bn ON NAMESPACE GRANT FOR USER nsu"));
  const std::string short_key = bearer_key_in(one("ACCESS bs GRANT FOR USER du"));
  // A second grant for the same user, so that revoking it leaves user_key valid for the rows
  // below.
  const std::string revoked_key = bearer_key_in(one("ACCESS bu GRANT FOR USER du"));
  // The grant's id is the 12 characters from position 15 of the key; what follows from position 27
  // on belongs to the secret part.
  one("ACCESS bu REVOKE GRANT " + revoked_key.substr(15, 12));
  // A namespace grant for a record, which ACCESS never writes: a database
  // grant copied under a namespace method of the same name.
  expect(one("DEFINE ACCESS bnr ON DATABASE TYPE BEARER FOR RECORD"), "NONE", "define");
  expect(one("DEFINE ACCESS bnr ON NAMESPACE TYPE BEARER FOR USER"), "NONE", "define");
  const std::string ns_record_key = bearer_key_in(one("ACCESS bnr GRANT FOR RECORD person:1"));
  {
    auto tx = *e.ds->transaction(kvs::TransactionType::Write, kvs::LockType::Optimistic);
    auto g = tx->get_db_access_grant("test", "test", "bnr", ns_record_key.substr(15, 12));
    // The conditions run left to right and stop at the first failure: read the grant, write it
    // under the namespace key, commit. Any failure is counted, because the bnr row below would
    // otherwise be refused for the wrong reason.
    if (!g || !tx->set(key::namespace_::access::gr::encode("test", "bnr", (*g)->id), **g) || !tx->commit())
      expect("not copied", "copied", "namespace grant");
  }
  // Same length and layout as a real key with another id in the middle: 15 characters kept, 12
  // replaced, the rest from 27 on. It passes the format check and fails at the lookup, unlike the
  // row with an extra "x", which fails on format.
  const std::string unknown = user_key.substr(0, 15) + "AAAAAAAAAAAA" + user_key.substr(27);
  const BearerCase cases[] = {
      {"{ ns: 'test', db: 'test', ac: 'bu', key: '" + user_key + "' }",
       "ok: ns=test db=test ac=bu rd=- exp /ns:test/db:test/Actor::du(Editor)"},
      {"{ ns: 'test', db: 'test', ac: 'br', key: '" + record_key + "' }",
       "ok: ns=test db=test ac=br rd=person:1 noexp /ns:test/db:test/id:person:1/Actor::person:1()"},
      {"{ ns: 'test', ac: 'bn', key: '" + ns_key + "' }", "ok: ns=test db=- ac=bn rd=- noexp /ns:test/Actor::nsu(Editor)"},
      {"{ ns: 'test', ac: 'bnr', key: '" + ns_record_key + "' }", "There was a problem with authentication"},
      {"{ ns: 'test', db: 'test', ac: 'bu' }", "This bearer access method requires a key to be provided"},
      {"{ ns: 'test', db: 'test', ac: 'bu', key: '" + user_key + "x' }", "This bearer access grant has an invalid format"},
      {"{ ns: 'test', db: 'test', ac: 'bu', key: '" + unknown + "' }", "There was a problem with authentication"},
      {"{ ns: 'test', db: 'test', ac: 'bu', key: '" + revoked_key + "' }", "There was a problem with authentication"},
      {"{ ns: 'test', db: 'test', ac: 'br', key: '" + user_key + "' }", "There was a problem with authentication"},
  };
  for (const auto& c : cases) expect(e.signin_text(c.credentials), c.want, c.credentials);
  // This key must work once before it is shown to expire; otherwise the refusal after the sleep
  // could have another cause. The grant's one second counts from its GRANT above, so slow steps do
  // not belong between the two.
  const std::string short_creds = "{ ns: 'test', db: 'test', ac: 'bs', key: '" + short_key + "' }";
  expect(e.signin_text(short_creds), "ok: ns=test db=test ac=bs rd=- noexp /ns:test/db:test/Actor::du(Editor)", "fresh");
  // 2.1 seconds outlast the 1 second grant by more than a full second, which leaves room for times
  // kept in whole seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  expect(e.signin_text(short_creds), "There was a problem with authentication", "expired grant");

  // Both subjects' tokens authenticate again, to the same actor.
  for (const auto& key : {std::pair<std::string, std::string>{"bu", user_key}, {"br", record_key}, {"bn", ns_key}}) {
    ctx::Session in;
    // bn is a namespace method, so "db" is left out for it; with a database named, the lookup
    // would go to the database's methods instead.
    auto v = syn::value("{ ns: 'test', " + std::string(key.first == "bn" ? "" : "db: 'test', ") + "ac: '" + key.first +
                        "', key: '" + key.second + "' }");
    auto token = signin(*e.ds, in, std::move(v->as_object()));
    if (!token) {
      // No error text equals "a token", so a failed sign-in is counted here and the loop goes on,
      // as there is nothing to verify.
      expect(token.error().message(), "a token", key.first);
      continue;
    }
    ctx::Session again;
    auto r = verify_token(*e.ds, again, *token);
    expect(r ? describe(again) : r.error().message(), describe(in), "verify " + key.first);
  }
  return failures;
}

TEST(SigninDeathTest, BearerAccess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("MARQUEE_EXPERIMENTAL_BEARER_ACCESS", "true", 1);
  // The count is reduced to 0 or 1 because an exit status keeps just its low 8 bits: 256 failures
  // would look like success.
  EXPECT_EXIT(std::exit(bearer_cases() == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
  unsetenv("MARQUEE_EXPERIMENTAL_BEARER_ACCESS");
}

}  // namespace
}  // namespace engine::ds::iam
