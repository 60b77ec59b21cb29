#include "engine/iam/bearer.h"

#include <gtest/gtest.h>

#include "engine/iam/iam_test_env.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/value.h"

namespace engine::iam {
namespace {

using base::time::DateTime;
using test::outcome;

const std::string kKey = std::string(kBearerPrefix) + "-a1b2c3d4e5f6-" + std::string(24, 'x');

sql::AccessGrant bearer_grant(std::string stored_key) {
  sql::AccessGrant g;
  g.id = "a1b2c3d4e5f6";
  g.grant = sql::Grant{sql::Grant::Bearer{sql::GrantBearer{g.id, std::move(stored_key)}}};
  return g;
}

TEST(BearerKey, MatchesByDigestOrText) {
  const sql::GrantBearer digest{"a1b2c3d4e5f6", bearer_digest(kKey)};
  const sql::GrantBearer text{"a1b2c3d4e5f6", kKey};
  std::string last = kKey;
  last.back() = 'y';
  EXPECT_TRUE(bearer_matches(digest, kKey));
  EXPECT_TRUE(bearer_matches(text, kKey));
  EXPECT_FALSE(bearer_matches(digest, digest.key));
  EXPECT_FALSE(bearer_matches(digest, last));
  EXPECT_FALSE(bearer_matches(text, last));
  EXPECT_FALSE(bearer_matches(text, kKey.substr(0, 51)));
  // sha256 of "abc"
  EXPECT_EQ(bearer_digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(BearerKey, ParseChecksLengthPrefixAndIdBytes) {
  auto parse = [](sql::Value key) {
    sql::Object o;
    o.insert_or_assign("key", std::move(key));
    auto r = parse_bearer_key(std::move(o));
    return r ? r->id + " " + (r->key == kKey ? "same" : r->key) : r.error().message();
  };
  const std::string invalid = "This bearer access grant has an invalid format";
  std::string upper = kKey;
  upper[0] = 'Z';
  std::string separators = kKey;
  separators[14] = separators[27] = '_';
  std::string wide = kKey.substr(0, 15) + "\xc3\xa9" + kKey.substr(17);
  ASSERT_EQ(wide.size(), 52u);
  const std::pair<std::string, std::string> cases[] = {
      {kKey, "a1b2c3d4e5f6 same"},
      {kKey.substr(0, 51), invalid},
      {kKey + "x", invalid},
      {upper, invalid},
      {wide, invalid},
      {separators, "a1b2c3d4e5f6 " + separators},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(parse(sql::Value(std::string_view(key))), want) << key;
  EXPECT_EQ(parse(sql::Value(std::int64_t{5})), invalid);
  EXPECT_EQ(parse_bearer_key(sql::Object{}).error().message(), "This bearer access method requires a key to be provided");
}

TEST(BearerKey, GrantCheck) {
  const DateTime now = *DateTime::from_ymd_hms(2025, 1, 2, 3, 4, 5, 600);
  const std::string auth = "There was a problem with authentication";
  sql::AccessGrant g = bearer_grant(bearer_digest(kKey));
  EXPECT_EQ(outcome(check_bearer_grant(g, kKey, now)), "ok");
  g.expiration = now;
  EXPECT_EQ(outcome(check_bearer_grant(g, kKey, now)), "ok");
  g.expiration = *now.checked_sub(base::time::Duration::from_nanos(1));
  EXPECT_EQ(outcome(check_bearer_grant(g, kKey, now)), auth);
  g.expiration.reset();
  EXPECT_EQ(outcome(check_bearer_grant(g, kKey.substr(0, 51) + "y", now)), auth);
  g.revocation = now;
  EXPECT_EQ(outcome(check_bearer_grant(g, kKey, now)), auth);
  sql::AccessGrant jwt = g;
  jwt.revocation.reset();
  jwt.grant = sql::Grant{sql::Grant::Jwt{}};
  EXPECT_EQ(outcome(check_bearer_grant(jwt, kKey, now)), auth);
  EXPECT_EQ(outcome(check_bearer_grant(bearer_grant(kKey), kKey)), "ok");
}

}  // namespace
}  // namespace engine::iam
