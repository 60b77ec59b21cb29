/*
 * Builds definitions in memory, without parsing them, and compares the printed structure objects
 * with exact strings. Keys print in alphabetical order, not in the order in which the code inserts
 * them. The access cases go through redacted first, so they check the redaction and the layout
 * together.
 */
#include "engine/dbs/stmt/structure.h"

#include <gtest/gtest.h>

#include "engine/sql/statement/access.h"
#include "engine/sql/statement/define.h"

namespace engine::dbs::stmt {
namespace {

// Parts the parser cannot write, or writes only with defaults.
TEST(StructureObjects, PartsBuiltDirectly) {
  sql::DefineConfigStatement config;
  config.inner.v = sql::ConfigInner::GraphQL{
      sql::GraphQLConfig{sql::TablesConfig{sql::TablesConfig::None{}},
                         sql::FunctionsConfig{sql::FunctionsConfig::Include{{"f"}}}}};
  // The unset table setting must still appear as NONE, beside the include form for functions.
  EXPECT_EQ(to_structure_object(config).to_string(), "{ graphql: { functions: { include: ['f'] }, tables: NONE } }");

  sql::DefineUserStatement user;
  user.name = "u";
  user.base = sql::Base{sql::Base::Root{}};
  user.hash = "$argon2id$secret";
  // Set so that the expected text proves the code is left out; the hash shows only its
  // placeholder.
  user.code = "code";
  EXPECT_EQ(to_structure_object(user).to_string(),
            "{ base: 'ROOT', duration: { session: NONE, token: NONE }, hash: '[REDACTED]', name: 'u', roles: [] }");

  sql::DefineAccessStatement bearer;
  bearer.name = "b";
  bearer.base = sql::Base{sql::Base::Db{}};
  // The default JwtAccess verifies with an HS512 key, so the key must come out redacted even
  // though none was set here.
  bearer.kind.v = sql::AccessType::Bearer{sql::BearerAccess{sql::BearerAccessSubject::Record, {}}};
  // 60 seconds print as 1m; session and token stay unset and show as NONE.
  bearer.duration.grant = sql::Duration::from_secs(60);
  EXPECT_EQ(to_structure_object(redacted(bearer)).to_string(),
            "{ base: 'DATABASE', duration: { grant: 1m, session: NONE, token: NONE }, kind: { jwt: { verify: { alg: "
            "'HS512', key: '[REDACTED]' } }, kind: 'BEARER', subject: 'RECORD' }, name: 'b' }");

  sql::DefineAccessStatement jwt;
  jwt.name = "j";
  jwt.base = sql::Base{sql::Base::Ns{}};
  jwt.kind.v = sql::AccessType::Jwt{sql::JwtAccess{
      sql::JwtAccessVerify{sql::JwtAccessVerify::Key{sql::JwtAccessVerifyKey{sql::Algorithm::Hs256, "k"}}},
      sql::JwtAccessIssue{sql::Algorithm::Hs256, "k"}}};
  const std::string issued = to_structure_object(redacted(jwt)).to_string();
  EXPECT_EQ(issued, "{ base: 'NAMESPACE', duration: { session: NONE, token: NONE }, kind: { jwt: { issuer: { alg: "
                    "'HS256', key: '[REDACTED]' }, verify: { alg: 'HS256', key: '[REDACTED]' } }, kind: 'JWT' }, "
                    "name: 'j' }");
  // Without the issuer, both the "issuer" object and the token duration must disappear from the
  // output.
  std::get<sql::AccessType::Jwt>(jwt.kind.v).v.issue.reset();
  EXPECT_EQ(to_structure_object(redacted(jwt)).to_string(),
            "{ base: 'NAMESPACE', duration: { session: NONE }, kind: { jwt: { verify: { alg: 'HS256', key: "
            "'[REDACTED]' } }, kind: 'JWT' }, name: 'j' }");
  // The stored definition keeps its key.
  EXPECT_EQ(std::get<sql::JwtAccessVerify::Key>(std::get<sql::AccessType::Jwt>(jwt.kind.v).v.verify.v).v.key, "k");
}

}  // namespace
}  // namespace engine::dbs::stmt
