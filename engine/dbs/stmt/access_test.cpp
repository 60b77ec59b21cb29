/*
 * Checks three things: the random shape of bearer grants, the stored form of access grants read
 * back, and the objects shown for redacted grants. grant_of wraps a payload in fixed outer fields,
 * so a test spells out only the fields it varies. Whole grants are compared through to_object,
 * which turns them into values that can be compared and printed.
 */
#include "engine/dbs/stmt/access.h"

#include <gtest/gtest.h>

#include "engine/iam/bearer.h"
#include "engine/rev/stored.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/value.h"

namespace engine::dbs::stmt {
namespace {

bool alphanumeric(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

TEST(BearerGrant, IdsAndKeysHaveTheirShape) {
  // Ids and keys are random, so one draw could hide a rare bad character; 200 draws make a miss
  // unlikely.
  for (int i = 0; i < 200; ++i) {
    const sql::GrantBearer b = *make_bearer_grant();
    // The sizes are asserted, not merely expected, because the indexing and substr calls after
    // them need the full length.
    ASSERT_EQ(b.id.size(), 12u);
    EXPECT_TRUE(alphanumeric(b.id[0]) && !(b.id[0] >= '0' && b.id[0] <= '9')) << b.id;
    for (char c : b.id) EXPECT_TRUE(alphanumeric(c)) << b.id;
    // The prefix with its dash takes 15 characters, the id 12, the second dash 1 and the last part
    // 24, which makes 52. So the id starts at 15, the dash sits at 27 and the last part starts at
    // 28.
    ASSERT_EQ(b.key.size(), 52u);
    EXPECT_EQ(b.key.substr(0, 15), std::string(iam::kBearerPrefix) + "-");
    EXPECT_EQ(b.key.substr(15, 12), b.id);
    EXPECT_EQ(b.key[27], '-');
    for (char c : b.key.substr(28)) EXPECT_TRUE(alphanumeric(c)) << b.key;
  }
}

// The creation time carries nanoseconds, so a stored or printed form that rounded them would fail
// the comparisons.
sql::AccessGrant grant_of(sql::Grant part) {
  sql::AccessGrant g;
  g.id = "a1b2c3d4e5f6";
  g.ac = "api";
  g.creation = *sql::Datetime::from_ymd_hms(2024, 5, 6, 7, 8, 9, 123456789);
  g.subject = sql::Subject{sql::Subject::User{"u"}};
  g.grant = std::move(part);
  return g;
}

TEST(BearerGrant, StoredFormRoundTrip) {
  const auto uuid = *base::uuid::Uuid::parse("0190d2d8-5a3b-7c4e-9f00-112233445566");
  const std::string key = make_bearer_grant()->key;
  // One entry per payload kind, with the JWT both without and with a token. The bearer entry
  // already holds a digest: a text key would come back changed and could not equal its source.
  std::vector<sql::AccessGrant> grants = {
      grant_of(sql::Grant{sql::Grant::Jwt{sql::GrantJwt{uuid, std::nullopt}}}),
      grant_of(sql::Grant{sql::Grant::Jwt{sql::GrantJwt{uuid, "token"}}}),
      grant_of(sql::Grant{sql::Grant::Record{sql::GrantRecord{uuid, uuid, "t"}}}),
      grant_of(sql::Grant{sql::Grant::Bearer{sql::GrantBearer{"a1b2c3d4e5f6", iam::bearer_digest(key)}}}),
  };
  // Expiration, revocation and a record subject are each set on one grant only, so the round trip
  // meets these fields both filled and empty.
  grants[1].expiration = grants[1].creation;
  grants[2].revocation = grants[2].creation;
  grants[3].subject = sql::Subject{sql::Subject::Record{sql::Thing{"person", sql::Id(std::int64_t{1})}}};
  for (const auto& g : grants) {
    auto back = rev::from_stored_value<sql::AccessGrant>(*rev::to_stored_value(g));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(to_object(*back), to_object(g));
  }
  // A key still in text form is stored as its digest, and still matches.
  auto text = grant_of(sql::Grant{sql::Grant::Bearer{sql::GrantBearer{"a1b2c3d4e5f6", key}}});
  auto back = *rev::from_stored_value<sql::AccessGrant>(*rev::to_stored_value(text));
  const auto& stored = std::get<sql::Grant::Bearer>(back.grant.v).v;
  EXPECT_EQ(stored.key, iam::bearer_digest(key));
  EXPECT_TRUE(iam::bearer_matches(stored, key));
}

TEST(BearerGrant, UnreadableStoredForms) {
  // The first input names a revision the reader does not know; the second ends before a revision
  // can be read.
  const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
      {{2}, "Versioned error: A deserialization error occured: Invalid revision `2` for type `AccessGrant`"},
      {{}, "Versioned error: An IO error occured: failed to fill whole buffer"},
  };
  for (const auto& [bytes, want] : cases)
    EXPECT_EQ(rev::from_stored_value<sql::AccessGrant>(bytes).error().message(), want);
}

TEST(BearerGrant, RedactedObjects) {
  auto g = grant_of(sql::Grant{sql::Grant::Bearer{sql::GrantBearer{"a1b2c3d4e5f6", "secret"}}});
  // The key stays in the object with its text replaced, and the unset times print as NONE.
  EXPECT_EQ(to_object(redacted(g)).to_string(),
            "{ ac: 'api', creation: d'2024-05-06T07:08:09.123456789Z', expiration: NONE, grant: { id: 'a1b2c3d4e5f6', "
            "key: '[REDACTED]' }, id: 'a1b2c3d4e5f6', revocation: NONE, subject: { user: 'u' }, type: 'bearer' }");
  const auto uuid = *base::uuid::Uuid::parse("0190d2d8-5a3b-7c4e-9f00-112233445566");
  auto jwt = grant_of(sql::Grant{sql::Grant::Jwt{sql::GrantJwt{uuid, "token"}}});
  // Unlike the bearer key, the token leaves no placeholder: only jti remains in the grant.
  EXPECT_EQ(to_object(redacted(jwt)).to_string(),
            "{ ac: 'api', creation: d'2024-05-06T07:08:09.123456789Z', expiration: NONE, grant: { jti: "
            "u'0190d2d8-5a3b-7c4e-9f00-112233445566' }, id: 'a1b2c3d4e5f6', revocation: NONE, subject: { user: 'u' }, "
            "type: 'jwt' }");
}

}  // namespace
}  // namespace engine::dbs::stmt
