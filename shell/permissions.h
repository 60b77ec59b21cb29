#pragma once
// The plugin permission data the window's page is judged by, the access
// decision over it, and the URL opener that consults its scope.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace shell {

// A scope value: a map with one text entry, such as {"url": "https://*"}.
struct ScopeValue {
  std::string key;
  std::string value;
  friend bool operator==(const ScopeValue&, const ScopeValue&) = default;
};

struct ShellPermission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<ScopeValue>> scope_allow;
  std::optional<std::vector<ScopeValue>> scope_deny;
};

struct ShellPermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;  // "allow-x" or "manifest:set"
};

struct PluginManifest {
  std::optional<ShellPermissionSet> default_set;
  std::map<std::string, ShellPermission> permissions;
  std::map<std::string, ShellPermissionSet> permission_sets;
  std::optional<std::string> scope_schema;  // a JSON Schema document
};

using ManifestTable = std::map<std::string, PluginManifest>;

struct CommandGrant {
  enum class Context : std::uint8_t { Local, Remote };
  Context context = Context::Local;
  std::string remote_url;  // the pattern of a remote grant
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::uint64_t> scope;
};

struct Scope {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

struct CommandAuthority {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;
};

ManifestTable build_manifests();
// What granting `core:default` and `opener:default` to local pages in the
// window "main" resolves to.
CommandAuthority resolve_authority(const ManifestTable& manifests);

// Where a plugin call comes from.
struct Caller {
  std::string_view window;
  std::string_view webview;
  bool local = false;  // the program's own page
};

// The grants under `call` that admit the caller, or the refusal.
base::Result<std::vector<CommandGrant>> decide(const CommandAuthority& authority, std::string_view call,
                                                const Caller& caller);

// A glob over the whole text, case-sensitive; "*" matches any run of
// characters, "/" included.
bool glob_match(std::string_view pattern, std::string_view text);

// Opens an address with the system's default application.
using Launcher = std::function<base::Result<void>(const std::string& url)>;
Launcher default_launcher();

// Opens `url` when the opener's global scope allows it and no application is
// named; otherwise refuses and launches nothing.
base::Result<void> open_url(const CommandAuthority& authority, std::string_view url,
                            const std::optional<std::string>& app, const Launcher& launch);

// A page's plugin call `name` with its JSON arguments (empty: none): the
// access decision, then the one plugin command the program carries out,
// the opener's open_url ({"url": text, "with": text or null}). Every other
// command, even one the authority allows, is refused. The refusal's text
// on failure; `launch` runs only for an address the scope allows.
base::Result<void> plugin_call(const CommandAuthority& authority, std::string_view name, std::string_view args_json,
                               const Caller& caller, const Launcher& launch);

}  // namespace shell
