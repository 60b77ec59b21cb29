/*
 * Compares canonical text to pin how token claims are read and written. Reader cases go through
 * read(), which parses a payload and writes it out again, so one expected string covers both
 * acceptance and the normal form. Writer cases look at the JSON and at the SQL object that text()
 * prints. The last two tests sign tokens with an HS512 key: one reads claims back without handing
 * over a key, the other fixes the exact text of the header part.
 */
#include "engine/iam/claims.h"

#include <gtest/gtest.h>

#include <ctime>

#include "base/jwt/jwt.h"
#include "engine/sql/fmt.h"
#include "engine/sql/value.h"

namespace engine::iam {
namespace {

namespace jwt = base::jwt;

// The canonical payload of what was read, or "refused".
std::string read(const std::string& payload) {
  // An accepted payload comes back as a JSON object, so it starts with a brace and can't be
  // confused with the word "refused".
  auto c = Claims::deserialize(payload);
  return c ? c->serialize() : "refused";
}

std::string text(const sql::Value& v) {
  std::string s;
  // o writes into s, so s holds the text only once fmt has run.
  sql::Out o(s);
  sql::fmt(o, v);
  return s;
}

// Both quotes are included, so a caller adds just the colon and the value.
std::string longer(std::string_view tail) { return "\"" + std::string(kClaimPrefix) + std::string(tail) + "\""; }

// A claim's short name in lower or upper case and its prefixed long name are one claim, and two
// spellings together are refused even if one is null. Mixed case such as "Ns" is an ordinary
// custom claim, and a repeated custom claim keeps its last value. A known claim that is null reads
// as absent.
TEST(ClaimsReader, NamesTypesAndShape) {
  // Times must be integers that fit in 64 signed bits, so 9223372036854775807 passes and one more
  // is refused; 1e3 is refused although its value is whole. Numbers in custom claims keep their
  // spelling, as 1.50 does. In the last case the raw string holds a backslash and the letters xff,
  // which is no JSON escape; the case before it has the real bytes of a byte order mark.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"ns":"a"})", R"({"NS":"a"})"},
      {R"({"ns":"a","NS":"b"})", "refused"},
      {R"({"db":"a",)" + longer("database") + R"(:"b"})", "refused"},
      {R"({"NS":null,"ns":"a"})", "refused"},
      {R"({"NS":null})", "{}"},
      {R"({"Ns":"a"})", R"({"Ns":"a"})"},
      {"{" + longer("record") + R"(:"person:1",)" + longer("ac") + R"(:"x",)" + longer("roles") + R"(:["editor","Owner"]})",
       R"({"AC":"x","ID":"person:1","RL":["editor","Owner"]})"},
      {R"({"https://elsewhere.com/ns":"a"})", R"({"https://elsewhere.com/ns":"a"})"},
      {R"({"aud":"one"})", R"({"aud":"one"})"},
      {R"({"aud":["a","b"]})", R"({"aud":["a","b"]})"},
      {R"({"aud":[]})", R"({"aud":[]})"},
      {R"({"aud":null})", "{}"},
      {R"({"aud":5})", "refused"},
      {R"({"aud":["a",1]})", "refused"},
      {R"({"RL":"x"})", "refused"},
      {R"({"RL":["x",null]})", "refused"},
      {R"({"iat":1.5})", "refused"},
      {R"({"exp":"123"})", "refused"},
      {R"({"iat":18446744073709551615})", "refused"},
      {R"({"iat":9223372036854775808})", "refused"},
      {R"({"iat":1e3})", "refused"},
      {R"({"iat":-5,"nbf":9223372036854775807,"exp":-9223372036854775808})",
       R"({"iat":-5,"nbf":9223372036854775807,"exp":-9223372036854775808})"},
      {R"({"iss":5})", "refused"},
      {R"({"sub":true})", "refused"},
      {R"({"x":1,"x":2})", R"({"x":2})"},
      {R"({"x":{"a":[1,{"b":null}],"c":1.50,"d":123456789012345678901234567890}})",
       R"({"x":{"a":[1,{"b":null}],"c":1.50,"d":123456789012345678901234567890}})"},
      {R"({"x":"t\"ab\u0001"})", R"({"x":"t\"ab\u0001"})"},
      {" \t\r\n{} \n", "{}"},
      {"[]", "refused"},
      {"{} x", "refused"},
      {"{}{}", "refused"},
      {"", "refused"},
      {"null", "refused"},
      {"\xEF\xBB\xBF{}", "refused"},
      {R"({"x":"\xff"})", "refused"},
  };
  for (const auto& [payload, want] : cases) EXPECT_EQ(read(payload), want) << payload;
}

TEST(ClaimsReader, NestingIsBounded) {
  // The outer object counts as one level, hence depth - 1 arrays: nested(3) is {"x":[[]]}. The
  // depth must be at least 1.
  auto nested = [](int depth) {
    return std::string("{\"x\":") + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  EXPECT_NE(read(nested(128)), "refused");
  EXPECT_EQ(read(nested(129)), "refused");
  // Far past the bound, the reader still has to answer with a refusal and not run out of stack.
  EXPECT_EQ(read(nested(100000)), "refused");
}

TEST(ClaimsWriter, DatabaseUserPayloadAndTokenObject) {
  Claims c;
  c.iat = 10;
  c.nbf = 10;
  c.exp = 3610;
  c.iss = "ZodadazOR";
  c.jti = "j";
  c.ns = "test";
  c.db = "main";
  c.id = "bob";
  EXPECT_EQ(c.serialize(),
            R"({"iat":10,"nbf":10,"exp":3610,"iss":"ZodadazOR","jti":"j","NS":"test","DB":"main","ID":"bob"})");
  // Equality holds only if the parse succeeded and the claims left unset came back unset.
  EXPECT_EQ(Claims::deserialize(c.serialize()), c);

  // A list that is set but empty is still shown, unlike a list that was never set.
  Claims roles;
  roles.rl = std::vector<std::string>{};
  EXPECT_EQ(text(roles.to_value()), "{ RL: [] }");

  // The 30-digit "big" claim is accepted by the reader but left out of both SQL objects below,
  // while its neighbours stay.
  auto read = Claims::deserialize(R"({"aud":["a"],"exp":5,"x":{"y":[1,"z"]},"big":123456789012345678901234567890})");
  ASSERT_TRUE(read);
  EXPECT_EQ(text(read->to_value()), "{ aud: ['a'], exp: 5, x: { y: [1, 'z'] } }");
  // Hands the claims over as an rvalue, so this has to be the last use of them.
  EXPECT_EQ(text(std::move(*read).into_value()), "{ aud: ['a'], exp: 5, x: { y: [1, 'z'] } }");
}

TEST(ClaimsUnverified, ExpRequiredNoTimeCompared) {
  auto key = jwt::EncodingKey::from_secret(jwt::Algorithm::HS512, "someone's secret");
  auto token = [&](const std::string& payload) { return *jwt::encode(SYSTEM_TOKEN_HEADER, payload, *key); };
  // Nearly three hours ago, far outside any usual leeway, and yet the read below succeeds: no
  // clock is consulted. A missing, null or negative "exp" still fails.
  const std::string past = std::to_string(std::time(nullptr) - 9999);
  auto r = read_unverified(token(R"({"exp":)" + past + R"(,"ns":"a"})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->claims.ns, "a");
  EXPECT_EQ(r->header.alg, jwt::Algorithm::HS512);
  for (const char* payload : {"{}", R"({"exp":null})", R"({"exp":-1})", R"({"exp":1,"ns":"a","NS":"b"})"})
    EXPECT_FALSE(read_unverified(token(payload))) << payload;
  // It has the three parts of a token, but a single base64url character can't make up a whole
  // byte.
  EXPECT_FALSE(read_unverified("a.b.c"));
}

TEST(ClaimsHeader, SystemTokenHeaderTypBeforeAlg) {
  const jwt::Header& h = SYSTEM_TOKEN_HEADER;
  // The conversion has to yield the one shared object; a copy would have a different address.
  EXPECT_EQ(&h, &SYSTEM_TOKEN_HEADER.get());
  auto key = jwt::EncodingKey::from_secret(jwt::Algorithm::HS512, "k");
  std::string t = *jwt::encode(h, "{}", *key);
  // The encoded text depends on member order, so "alg" before "typ" would fail here even though
  // the JSON means the same.
  EXPECT_EQ(t.substr(0, t.find('.')), "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzUxMiJ9");  // {"typ":"JWT","alg":"HS512"}
}

}  // namespace
}  // namespace engine::iam
