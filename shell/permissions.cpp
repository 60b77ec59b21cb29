/*
 * Builds permission tables for a set of plugins, resolves their default sets into grants, and
 * judges a page's plugin calls by the result. build_manifests turns the literal tables into
 * manifests, and resolve_authority flattens those into a map of granted calls plus a URL scope. At
 * run time plugin_call asks decide whether the caller may make the call, then passes the address
 * to open_url, which checks the scope before running the launcher. The authority must be resolved
 * first; decisions leave it unchanged.
 */
#include "shell/permissions.h"

#include <gio/gio.h>

#include <array>
#include <set>

#include "sdk/json/parse.h"

namespace shell {

namespace {

// Each plugin: its catalogue of commands, then the commands of its default
// set's allow- members in stored order.
struct PluginTable {
  std::string_view key;
  std::string_view commands;
  // Each name must also stand in commands: resolve_authority skips a member that has no
  // permission, so a misspelt name would grant nothing and report nothing.
  std::string_view defaults;
};

// Adjacent literals join without a separator, so a wrapped line must end in a space or two names
// fuse into one. A row added without raising the array size fails to compile.
constexpr std::array<PluginTable, 9> kCore{{
    {"core:app", "app_hide app_show default_window_icon name set_app_theme version shell_version",
     "version name shell_version"},
    {"core:event", "emit emit_to listen unlisten", "listen unlisten emit emit_to"},
    {"core:image", "from_bytes from_path new rgba size", "new from_bytes from_path rgba size"},
    {"core:menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text",
     "new append prepend insert remove remove_at items get popup create_default set_as_app_menu "
     "set_as_window_menu text set_text is_enabled set_enabled set_accelerator set_as_windows_menu_for_nsapp "
     "set_as_help_menu_for_nsapp is_checked set_checked set_icon"},
    {"core:path", "basename dirname extname is_absolute join normalize resolve resolve_directory",
     "resolve_directory resolve normalize join dirname extname basename is_absolute"},
    {"core:resources", "close", "close"},
    {"core:tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_menu set_show_menu_on_left_click "
     "set_temp_dir_path set_title set_tooltip set_visible",
     "new get_by_id remove_by_id set_icon set_menu set_tooltip set_title set_visible set_temp_dir_path "
     "set_icon_as_template set_show_menu_on_left_click"},
    {"core:webview",
     "clear_all_browsing_data create_webview create_webview_window get_all_webviews internal_toggle_devtools "
     "print reparent set_webview_background_color set_webview_focus set_webview_position set_webview_size "
     "set_webview_zoom webview_close webview_hide webview_position webview_show webview_size",
     "get_all_webviews webview_position webview_size internal_toggle_devtools"},
    {"core:window",
     "available_monitors center close create current_monitor cursor_position destroy get_all_windows hide "
     "inner_position inner_size internal_toggle_maximize is_closable is_decorated is_enabled is_focused "
     "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible maximize "
     "minimize monitor_from_point outer_position outer_size primary_monitor request_user_attention "
     "scale_factor set_always_on_bottom set_always_on_top set_background_color set_badge_count "
     "set_badge_label set_closable set_content_protected set_cursor_grab set_cursor_icon "
     "set_cursor_position set_cursor_visible set_decorations set_effects set_enabled set_focus "
     "set_fullscreen set_icon set_ignore_cursor_events set_max_size set_maximizable set_min_size "
     "set_minimizable set_overlay_icon set_position set_progress_bar set_resizable set_shadow set_size "
     "set_size_constraints set_skip_taskbar set_theme set_title set_title_bar_style "
     "set_visible_on_all_workspaces show start_dragging start_resize_dragging theme title toggle_maximize "
     "unmaximize unminimize",
     "get_all_windows scale_factor inner_position outer_position inner_size outer_size is_fullscreen "
     "is_minimized is_maximized is_focused is_decorated is_resizable is_maximizable is_minimizable "
     "is_closable is_visible is_enabled title current_monitor primary_monitor monitor_from_point "
     "available_monitors cursor_position theme internal_toggle_maximize"},
}};

constexpr std::string_view kCoreDefaults =
    "core:path:default core:event:default core:window:default core:webview:default core:app:default "
    "core:image:default core:resources:default core:menu:default core:tray:default";

// Patterns for glob_match, which compares case, so tel:* admits tel:+123 but TEL:+123 matches none
// of the four.
constexpr std::array<std::string_view, 4> kDefaultUrls{"mailto:*", "tel:*", "http://*", "https://*"};

constexpr std::string_view kOpenerSchema = R"({
  "$schema": "http://json-schema.org/draft-07/schema#",
  "title": "OpenerScopeEntry",
  "description": "An address or a path the opener may open, and with which application.",
  "anyOf": [
    {
      "type": "object",
      "required": ["url"],
      "properties": {
        "url": {"type": "string", "description": "A glob pattern over the whole address; \"*\" spans \"/\"."},
        "app": {"$ref": "#/definitions/Application"}
      }
    },
    {
      "type": "object",
      "required": ["path"],
      "properties": {
        "path": {"type": "string", "description": "A path pattern; it may begin with a base folder variable such as $HOME or $APPDATA."},
        "app": {"$ref": "#/definitions/Application"}
      }
    }
  ],
  "definitions": {
    "Application": {
      "description": "null: the default application; true: any application; a text: that application only.",
      "anyOf": [{"type": "null"}, {"type": "boolean"}, {"type": "string"}]
    }
  }
})";

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    // After the last space find returns npos, which min cuts down to the text's length so that the
    // final word is taken as well. Doubled spaces give an empty piece, which is dropped.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) out.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Commands are spelt with underscores and permission identifiers with dashes: open_url becomes
// open-url. add_command and build_manifests both go through here, which keeps set members and
// permission keys alike.
std::string dashed(std::string_view command) {
  std::string s(command);
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

// The allow- and deny- pair of one command.
void add_command(PluginManifest& m, const std::string& command) {
  const std::string tail = " without any pre-configured scope.";
  ShellPermission allow{"allow-" + dashed(command), "Enables the " + command + " command" + tail, {command}, {}, {}, {}};
  ShellPermission deny{"deny-" + dashed(command), "Denies the " + command + " command" + tail, {}, {command}, {}, {}};
  // The map's pair fills its key before its value, so the identifier is copied before the struct
  // is moved from.
  m.permissions.emplace(allow.identifier, std::move(allow));
  m.permissions.emplace(deny.identifier, std::move(deny));
}

std::string plugin_name(std::string_view key) {
  return std::string(key.starts_with("core:") ? key.substr(5) : key);
}

}  // namespace

ManifestTable build_manifests() {
  ManifestTable table;
  for (const PluginTable& p : kCore) {
    PluginManifest m;
    for (const std::string& c : words(p.commands)) add_command(m, c);
    ShellPermissionSet d{"default", "Default permissions for the " + plugin_name(p.key) + " plugin.", {}};
    for (const std::string& c : words(p.defaults)) d.members.push_back("allow-" + dashed(c));
    m.default_set = std::move(d);
    table.emplace(std::string(p.key), std::move(m));
  }
  PluginManifest core;
  core.default_set = ShellPermissionSet{
      "default",
      "Default core plugins set, which includes: " + std::string(kCoreDefaults) + ".",
      words(kCoreDefaults)};
  table.emplace("core", std::move(core));

  PluginManifest opener;
  for (const char* c : {"open_path", "open_url", "reveal_item_in_dir"}) add_command(opener, c);
  // Names no command and carries a scope instead, which is what makes resolve_authority add the
  // values to the opener's global scope. The allow list starts as an empty vector, not nullopt,
  // because the loop below appends through it.
  ShellPermission urls{"allow-default-urls",
                       "Allows opening mailto:, tel:, https:// and http:// addresses with their default application.",
                       {},
                       {},
                       std::vector<ScopeValue>{},
                       std::nullopt};
  for (std::string_view u : kDefaultUrls) urls.scope_allow->push_back({"url", std::string(u)});
  opener.permissions.emplace(urls.identifier, std::move(urls));
  // Opening an address takes two of these members: allow-open-url grants the call and
  // allow-default-urls supplies the patterns open_url tests. open_path is catalogued but absent
  // here, so decide refuses it.
  opener.default_set = ShellPermissionSet{
      "default",
      "Allows opening mailto:, tel:, https:// and http:// addresses with their default application and "
      "revealing files in their folders with the default file browser.",
      {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}};
  opener.scope_schema = std::string(kOpenerSchema);
  table.emplace("opener", std::move(opener));
  return table;
}

// Walks the sets depth first; core is on top of the stack and is expanded before opener. Unknown
// manifests, sets and permissions are skipped without an error.
CommandAuthority resolve_authority(const ManifestTable& manifests) {
  CommandAuthority authority;
  // Sets still to expand, as (manifest key, set identifier); the walk is a
  // loop so a deep or cyclic set cannot exhaust the stack.
  std::vector<std::pair<std::string, std::string>> todo{{"opener", "default"}, {"core", "default"}};
  // Each pair is expanded once; this ends cycles and keeps scope values from being appended twice
  // when two sets refer to the same one.
  std::set<std::pair<std::string, std::string>> seen;
  while (!todo.empty()) {
    // Copies the pair rather than binding to it, as pop_back destroys the element and the loop
    // below may reallocate the vector.
    auto [key, set_id] = todo.back();
    todo.pop_back();
    if (!seen.insert({key, set_id}).second) continue;
    auto m = manifests.find(key);
    if (m == manifests.end()) continue;
    const ShellPermissionSet* set = nullptr;
    if (m->second.default_set && m->second.default_set->identifier == set_id) set = &*m->second.default_set;
    else if (auto s = m->second.permission_sets.find(set_id); s != m->second.permission_sets.end()) set = &s->second;
    if (!set) continue;
    // Members in reverse, so the stack expands them in stored order.
    for (auto it = set->members.rbegin(); it != set->members.rend(); ++it) {
      const std::string& member = *it;
      // The last colon divides manifest from set: core:window:default becomes core:window and
      // default. A search from the front would look for a set window:default in core.
      const std::size_t colon = member.rfind(':');
      if (colon != std::string::npos) {
        todo.emplace_back(member.substr(0, colon), member.substr(colon + 1));
        continue;
      }
      auto p = m->second.permissions.find(member);
      if (p == m->second.permissions.end()) continue;
      const std::string plugin = plugin_name(key);
      for (const std::string& c : p->second.commands_allowed) {
        // For core:window and title the key is plugin:window|title, the exact text decide looks
        // up. Indexing creates the empty list, and the check below keeps it to one grant when
        // several permissions allow the command.
        auto& grants = authority.allowed["plugin:" + plugin + "|" + c];
        if (grants.empty()) grants.push_back({CommandGrant::Context::Local, {}, {"main"}, {}, std::nullopt});
      }
      // Scopes of permissions that do allow commands are not gathered here; only a scope standing
      // alone applies to the whole plugin.
      if (p->second.commands_allowed.empty() && p->second.scope_allow) {
        Scope& scope = authority.global_scopes[plugin];
        for (const ScopeValue& v : *p->second.scope_allow) scope.allow.push_back(v);
        if (p->second.scope_deny)
          for (const ScopeValue& v : *p->second.scope_deny) scope.deny.push_back(v);
      }
    }
  }
  return authority;
}

// Remembers the latest star only. On a mismatch that star swallows one more character and matching
// restarts behind it: for *ab against aab, the b fails on the second a, the star takes the first
// a, and ab then matches. Earlier stars need no retry, since their shortest match leaves the most
// text.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Needs an exact, case-sensitive hit on the call, then a local caller whose window matches one of
// the grant's patterns. Returns copies of the grants that pass, never an empty list: none left is
// a refusal.
base::Result<std::vector<CommandGrant>> decide(const CommandAuthority& authority, std::string_view call,
                                                const Caller& caller) {
  const std::string refused = std::string(call) + " not allowed";
  auto it = authority.allowed.find(std::string(call));
  if (it == authority.allowed.end()) return base::fail(refused + ": no permission grants it");
  std::vector<CommandGrant> kept;
  for (const CommandGrant& g : it->second) {
    // Every grant here is local; a remote grant would need its URL pattern
    // matched against the caller's address, which no caller supplies.
    if (g.context != CommandGrant::Context::Local || !caller.local) continue;
    bool window = false;
    for (const std::string& w : g.windows) window = window || glob_match(w, caller.window);
    if (window) kept.push_back(g);
  }
  if (kept.empty()) return base::fail(refused + " from this window or page");
  return kept;
}

Launcher default_launcher() {
  return [](const std::string& url) -> base::Result<void> {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return base::fail("Failed to open " + url + ": " + text);
  };
}

// Returns at the first failed check, so the launcher runs last and at most once. Its own result,
// error included, is passed back as it is.
base::Result<void> open_url(const CommandAuthority& authority, std::string_view url,
                            const std::optional<std::string>& app, const Launcher& launch) {
  const std::string refused = "Not allowed to open url " + std::string(url);
  // Tests whether a value is present, not its content, so an empty application name is refused
  // too.
  if (app) return base::fail(refused + " with an application of its own");
  auto scope = authority.global_scopes.find("opener");
  if (scope == authority.global_scopes.end()) return base::fail(refused);
  auto matches = [&](const std::vector<ScopeValue>& list) {
    for (const ScopeValue& v : list)
      if (v.key == "url" && glob_match(v.value, url)) return true;
    return false;
  };
  // An address needs one allow match and no deny match; deny wins when both apply, and an empty
  // allow list admits nothing.
  if (!matches(scope->second.allow) || matches(scope->second.deny)) return base::fail(refused);
  return launch(std::string(url));
}

// The grant is checked before the arguments are parsed, so a refused caller gets the access error
// even when its JSON is malformed. The list of grants from decide is dropped; just its success
// counts.
base::Result<void> plugin_call(const CommandAuthority& authority, std::string_view name, std::string_view args_json,
                               const Caller& caller, const Launcher& launch) {
  if (auto granted = decide(authority, name, caller); !granted) return base::fail(granted.error());
  // The page needs the opener alone; every other plugin command, even one
  // the authority allows, stays out of its reach.
  if (name != "plugin:opener|open_url") return base::fail(std::string(name) + " is not available in this program");
  auto parsed = sdk::json::parse(args_json.empty() ? std::string_view("{}") : args_json);
  if (!parsed || !parsed->is_object()) return base::fail("invalid arguments for " + std::string(name));
  const sdk::json::Json* url = parsed->as_object().find("url");
  if (!url || !url->is_string()) return base::fail("invalid arguments for " + std::string(name) + ": missing url");
  std::optional<std::string> with;
  // Absent or null leaves the application unset. A value of another type, such as true, becomes a
  // placeholder text so that open_url sees an application and refuses, rather than ignoring the
  // field.
  if (const sdk::json::Json* a = parsed->as_object().find("with"); a && !a->is_null())
    with = a->is_string() ? a->as_string() : std::string("?");
  return open_url(authority, url->as_string(), with, launch);
}

}  // namespace shell
