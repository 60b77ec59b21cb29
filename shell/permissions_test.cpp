/*
 * Tests the tables, the resolved authority, the call decisions, the glob matcher and the opener.
 * The fixture runs build_manifests and resolve_authority afresh for each test that uses it, so
 * those cases work on the real data rather than on a hand-made sample. No application is started,
 * because open_url receives a recording or a failing launcher.
 */
#include <gtest/gtest.h>

#include "shell/permissions.h"

namespace shell {
namespace {

// Members are initialised in declaration order, so manifests must stay above authority, which is
// computed from it.
struct PermissionData : ::testing::Test {
  ManifestTable manifests = build_manifests();
  CommandAuthority authority = resolve_authority(manifests);
};

TEST_F(PermissionData, ManifestsAndPermissions) {
  std::vector<std::string> keys;
  std::size_t core = 0, all = 0;
  for (const auto& [key, m] : manifests) {
    keys.push_back(key);
    ASSERT_TRUE(m.default_set) << key;
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_TRUE(m.permission_sets.empty());
    EXPECT_EQ(m.scope_schema.has_value(), key == "opener") << key;
    all += m.permissions.size();
    if (key != "opener") core += m.permissions.size();
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(id, p.identifier);
      EXPECT_TRUE(p.description);
    }
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                             "core:resources", "core:tray", "core:webview", "core:window", "opener"}));
  // Two permissions for each of the 148 core commands; the opener adds three pairs and the
  // scope-only allow-default-urls, 7 in all, which makes 303. A command added to a core catalogue
  // raises both totals by two.
  EXPECT_EQ(core, 296u);
  EXPECT_EQ(all, 303u);
  EXPECT_FALSE(manifests.contains("__app-acl__"));
  const ShellPermission& menu = manifests.at("core:menu").permissions.at("deny-set-as-app-menu");
  EXPECT_TRUE(menu.commands_allowed.empty());
  EXPECT_EQ(menu.commands_denied, std::vector<std::string>{"set_as_app_menu"});
  // These nine are references to other sets, not permissions; the core manifest adds nothing to
  // the totals above.
  EXPECT_EQ(manifests.at("core").default_set->members.size(), 9u);
  EXPECT_EQ(manifests.at("core:window").default_set->members.size(), 25u);
  EXPECT_EQ(manifests.at("opener").default_set->members,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
}

TEST_F(PermissionData, Authority) {
  // The default sets of the core plugins contribute 83 calls and the opener 2; its third member
  // brings a scope and no call.
  ASSERT_EQ(authority.allowed.size(), 85u);
  EXPECT_EQ(authority.allowed.begin()->first, "plugin:app|name");
  EXPECT_EQ(authority.allowed.rbegin()->first, "plugin:window|title");
  for (const auto& [key, grants] : authority.allowed) {
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_EQ(grants[0].context, CommandGrant::Context::Local);
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(grants[0].webviews.empty());
    EXPECT_FALSE(grants[0].scope);
  }
  std::map<std::string, int> per_plugin;
  // Cuts out the name between the 7 characters of the prefix and the bar: in plugin:window|title
  // the bar is at 13, which leaves 6 characters, window.
  for (const auto& [key, _] : authority.allowed) ++per_plugin[key.substr(7, key.find('|') - 7)];
  EXPECT_EQ(per_plugin, (std::map<std::string, int>{{"app", 3}, {"event", 4}, {"image", 5}, {"menu", 22}, {"opener", 2},
                                                     {"path", 8}, {"resources", 1}, {"tray", 11}, {"webview", 4},
                                                     {"window", 25}}));
  EXPECT_TRUE(authority.denied.empty());
  EXPECT_TRUE(authority.command_scopes.empty());
  ASSERT_EQ(authority.global_scopes.size(), 1u);
  const Scope& opener = authority.global_scopes.at("opener");
  EXPECT_EQ(opener.allow, (std::vector<ScopeValue>{{"url", "mailto:*"}, {"url", "tel:*"}, {"url", "http://*"},
                                                   {"url", "https://*"}}));
  EXPECT_TRUE(opener.deny.empty());
}

TEST_F(PermissionData, Decisions) {
  struct Case {
    const char* call;
    const char* window;
    bool local;
    bool allowed;
  };
  // The refusals differ in cause: window's set_title and open_path have permissions but no grant,
  // a remote caller fails the local check, main2 and Main fail the window pattern, and Window and
  // search miss the lookup key.
  const Case cases[] = {
      {"plugin:window|title", "main", true, true},
      {"plugin:window|set_title", "main", true, false},
      {"plugin:opener|open_path", "main", true, false},
      {"plugin:opener|reveal_item_in_dir", "main", true, true},
      {"plugin:opener|open_url", "main", true, true},
      {"plugin:app|name", "main", true, true},
      {"plugin:app|version", "main", true, true},
      {"plugin:app|shell_version", "main", true, true},
      {"plugin:app|app_hide", "main", true, false},
      {"plugin:window|title", "main", false, false},
      {"plugin:opener|open_url", "main", false, false},
      {"plugin:window|title", "other", true, false},
      {"plugin:window|title", "Main", true, false},
      {"plugin:window|title", "main2", true, false},
      {"plugin:window|title", "", true, false},
      {"plugin:Window|title", "main", true, false},
      {"search", "main", true, false},
  };
  for (const Case& k : cases) {
    auto d = decide(authority, k.call, Caller{k.window, "main", k.local});
    EXPECT_EQ(d.has_value(), k.allowed) << k.call << " from " << k.window << (k.local ? " local" : " remote");
    if (d) {
      EXPECT_EQ(d->size(), 1u);
    }
  }
}

TEST(Glob, WholeTextCaseSensitive) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // In aXbYbZc the second star of a*b*c absorbs YbZ, the later b included; without the final c
  // that star runs to the end of the text and the match fails.
  const Case cases[] = {
      {"main", "main", true},      {"main", "mai", false},       {"main", "mainx", false},
      {"main", "MAIN", false},     {"*", "", true},              {"*", "a/b", true},
      {"m*n", "main", true},       {"m*n", "mainx", false},      {"https://*", "https://a.b/c?d", true},
      {"https://*", "http://a", false}, {"a*b*c", "aXbYbZc", true}, {"a*b*c", "aXbYbZ", false},
      {"**", "x", true},           {"", "", true},               {"", "x", false},
  };
  for (const Case& k : cases) EXPECT_EQ(glob_match(k.pattern, k.text), k.match) << k.pattern << " ~ " << k.text;
}

TEST_F(PermissionData, OpenUrl) {
  struct Case {
    const char* url;
    std::optional<std::string> app;
    bool opens;
  };
  // HTTPS in capitals fails because the patterns compare case. The last two rows fail on the
  // presence of an application, even an empty one; their addresses alone would pass.
  const Case cases[] = {
      {"https://example.com/a/b?c=d&e=f#g", std::nullopt, true},
      {"http://example.com", std::nullopt, true},
      {"mailto:someone@example.com", std::nullopt, true},
      {"tel:+123", std::nullopt, true},
      {"ftp://example.com/file", std::nullopt, false},
      {"file:///etc/passwd", std::nullopt, false},
      {"javascript:alert(1)", std::nullopt, false},
      {"HTTPS://example.com", std::nullopt, false},
      {"https://example.com", std::string("firefox"), false},
      {"mailto:a@b", std::string(""), false},
  };
  for (const Case& k : cases) {
    std::vector<std::string> launched;
    // Records the address instead of launching it, so a refusal is also checked to have launched
    // nothing.
    auto r = open_url(authority, k.url, k.app, [&](const std::string& u) -> base::Result<void> {
      launched.push_back(u);
      return {};
    });
    EXPECT_EQ(r.has_value(), k.opens) << k.url;
    EXPECT_EQ(launched, k.opens ? std::vector<std::string>{k.url} : std::vector<std::string>{}) << k.url;
  }
  auto failing = open_url(authority, "https://x", std::nullopt,
                          [](const std::string&) -> base::Result<void> { return base::fail("no handler"); });
  ASSERT_FALSE(failing);
  // The launcher's error comes back without the refusal text open_url puts on its own errors.
  EXPECT_EQ(failing.error(), "no handler");
}

}  // namespace
}  // namespace shell
