#pragma once
// The record the window is built from: the product's configuration, the
// stored page, the icon, the package details and the permission data. Every
// value is a constant of the program.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/assets.h"
#include "shell/permissions.h"

namespace shell {

struct WindowSettings {
  std::string label;
  bool create = true;
  std::string url;
  std::string title;
  double width = 0, height = 0;
  std::optional<double> x, y;
  bool center = false;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool focus = true, visible = true, decorations = true;
  bool hidden_title = false, transparent = false, shadow = true;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool content_protected = false, skip_taskbar = false, accept_first_mouse = false;
  bool drag_drop_enabled = true, incognito = false;
  bool zoom_hotkeys_enabled = false, browser_extensions_enabled = false, use_https_scheme = false;
};

struct Url {
  std::string scheme, host;
  std::uint16_t port = 0;
  std::string path;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};
// "MAJOR.MINOR.PATCH" with decimal numbers and no leading zeros.
std::optional<SemVer> parse_semver(std::string_view text);
std::string to_string(const SemVer& v);

struct ProductConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  Url dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  std::string macos_minimum_system_version;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct ShellContext {
  ProductConfig config;
  AssetSet assets;
  std::span<const unsigned char, 4096> icon;  // 32 x 32 RGBA, rows top to bottom
  PackageInfo package;
  ManifestTable manifests;
  CommandAuthority authority;
};

ShellContext build_shell_context();

// Builds the context on a thread of its own with an 8 MiB stack, as start-up
// does; the error is "unable to create thread with 8MiB stack: <reason>".
base::Result<ShellContext> build_shell_context_on_thread();

}  // namespace shell
