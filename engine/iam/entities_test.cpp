/*
 * Pins the message texts of the identity types, the form of their errors and the reading of roles.
 * Text cases are plain pairs of actual and expected strings, with actor() building the values. The
 * error test takes a real refusal from is_allowed, wraps it with into_error and gets it back with
 * iam_error_of. The role tests cover parse_role alone and then within auth_from_user.
 */
#include "engine/iam/entities.h"

#include <gtest/gtest.h>

#include "base/describe_debug.h"
#include "engine/iam/policies.h"
#include "engine/sql/statement/define.h"

namespace engine::iam {
namespace {

using sql::Level;
using sql::Role;
using K = sql::ResourceKind;

sql::Actor actor(std::string id, Level level, std::vector<Role> roles) {
  return sql::Actor{sql::Resource{std::move(id), K{K::Actor{}}, std::move(level)}, std::move(roles)};
}

TEST(IamText, LevelsKindsResourcesActors) {
  const Level rec{Level::Record{"a", "b", "c"}};
  // Names that contain the separators themselves show that nothing is escaped: the text is
  // /ns:x/y/db:p:q/.
  const Level odd{Level::Database{"x/y", "p:q"}};
  const std::pair<std::string, std::string> cases[] = {
      {display(Level{}), "No"},
      {display(Level{Level::Root{}}), "/"},
      {display(rec), "/ns:a/db:b/id:c/"},
      {display(odd), "/ns:x/y/db:p:q/"},
      {display(K{K::Config{}}), "Config::GraphQL"},
      {display(K{K::Parameter{}}), "Parameter"},
      {display(sql::Resource{"", K{K::Table{}}, Level{Level::Database{"test", "main"}}}), "/ns:test/db:main/Table:\"\""},
      {display(actor("root", Level{Level::Root{}}, {Role::Owner})), "/Actor::root(Owner)"},
      {display(actor("bob", Level{Level::Namespace{"test"}}, {Role::Editor, Role::Viewer})),
       "/ns:test/Actor::bob(Editor, Viewer)"},
      {display(actor("quiet", Level{Level::Root{}}, {})), "/Actor::quiet()"},
      {display(actor("root", Level{}, {Role::Owner})), "Actor::Anonymous"},
      {display(sql::Action::Edit), "Edit"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(IamError, TextsAndDiagnosticForm) {
  EXPECT_EQ(into_error(Error{Error::InvalidRole{"admin"}}).message(), "IAM error: Invalid role 'admin'");
  EXPECT_EQ(into_error(Error{Error::InvalidRole{"it's"}}).message(), "IAM error: Invalid role 'it's'");

  const sql::Resource table{"", K{K::Table{}}, Level{Level::Database{"test", "main"}}};
  // A Viewer may not Edit, so this gives a NotAllowed with all three texts filled in.
  auto refused = is_allowed(actor("v", Level{Level::Root{}}, {Role::Viewer}), sql::Action::Edit, table);
  ASSERT_FALSE(refused);
  const err::Error e = into_error(refused.error());
  // The message keeps the actor and resource to itself; the debug form below shows them, with the
  // quotes of the resource text escaped once more.
  EXPECT_EQ(e.message(), "IAM error: Not enough permissions to perform this action");
  EXPECT_EQ(e.debug(), "IamError(NotAllowed { actor: \"/Actor::v(Viewer)\", action: \"Edit\", "
                       "resource: \"/ns:test/db:main/Table:\\\"\\\"\" })");
  ASSERT_NE(iam_error_of(e), nullptr);
  EXPECT_TRUE(std::holds_alternative<Error::NotAllowed>(iam_error_of(e)->v));
  // An error of another kind must give a null pointer, not a failed cast.
  EXPECT_EQ(iam_error_of(err::InvalidAuth()), nullptr);
}

// The second string is the role's display text on success and the unchanged name on failure. A
// valid name must therefore be spelled differently from its display text, as "owner" is from
// "Owner", because want != name also states whether parsing should succeed.
TEST(IamRoles, ParseFoldsAsciiOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"vIeWeR", "Viewer"}, {"EDITOR", "Editor"}, {"owner", "Owner"},
      {"admin", "admin"},   {"editor ", "editor "}, {"\xc3\x96wner", "\xc3\x96wner"},
  };
  for (const auto& [name, want] : cases) {
    auto r = parse_role(name);
    // The bytes c3 96 are an upper-case O with umlaut in UTF-8; they come back untouched in the
    // error.
    EXPECT_EQ(r ? display(*r) : std::get<Error::InvalidRole>(r.error().v).name, want) << name;
    EXPECT_EQ(r.has_value(), want != name) << name;
  }
}

TEST(IamRoles, AuthFromUser) {
  sql::DefineUserStatement u;
  u.name = "bob";
  u.roles = {"EDITOR", "viewer"};
  auto a = auth_from_user(u, Level{Level::Database{"test", "main"}});
  ASSERT_TRUE(a);
  EXPECT_EQ(display(a->actor), "/ns:test/db:main/Actor::bob(Editor, Viewer)");

  // The bad name stands between two good ones, so the message shows that reading stopped at the
  // name that failed.
  u.roles = {"owner", "boss", "viewer"};
  auto bad = auth_from_user(u, Level{Level::Root{}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(into_error(bad.error()).message(), "IAM error: Invalid role 'boss'");

  // A hyphen forces backticks, an underscore and digit don't, and an empty name stays empty.
  const std::pair<std::string, std::string> ids[] = {{"my-user", "`my-user`"}, {"user_1", "user_1"}, {"", ""}};
  for (const auto& [name, id] : ids) {
    u.name = name;
    // No roles is a valid list, so the result below can be dereferenced.
    u.roles = {};
    EXPECT_EQ(auth_from_user(u, Level{Level::Root{}})->actor.res.id, id);
  }
}

}  // namespace
}  // namespace engine::iam
