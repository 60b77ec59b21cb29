// A page's plugin calls: arbitrary command names, callers and JSON
// arguments through the access decision and the opener, with the program's
// own permission data. Beside them, a glob model of the target's own (a
// table over pattern and text, not the matcher's backtracking): an address
// is launched exactly when the call is the opener's open_url from the main
// window of the program's page, names no application, and its address
// matches an allow glob of the opener's scope and no deny glob; and, by a
// list of the target's own, an address is launched exactly when it is a
// mailto:, tel:, http:// or https:// one. Nothing is really launched. The
// matcher itself is held to the model on arbitrary patterns too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/json/json.h"
#include "sdk/json/parse.h"
#include "shell/permissions.h"

namespace {

[[gnu::noinline]] void check(bool holds, std::source_location at = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "%s:%u: a rule of the target does not hold\n", at.file_name(), static_cast<unsigned>(at.line()));
  std::abort();
}

// Whether `pattern` matches all of `text`, "*" standing for any run of
// characters: matched[i][j] says the first i of the pattern match the first
// j of the text.
bool model_glob(std::string_view pattern, std::string_view text) {
  const std::size_t w = text.size() + 1;
  std::vector<char> row(w, 0), next(w, 0);
  row[0] = 1;
  for (char p : pattern) {
    next.assign(w, 0);
    for (std::size_t j = 0; j < w; ++j) {
      if (p == '*') next[j] = row[j] || (j > 0 && next[j - 1]);
      else next[j] = j > 0 && row[j - 1] && text[j - 1] == p;
    }
    row.swap(next);
  }
  return row[text.size()];
}

const shell::CommandAuthority& authority() {
  static const shell::CommandAuthority a = shell::resolve_authority(shell::build_manifests());
  return a;
}

// The opener's scope as the permission data gives it.
bool model_allows(std::string_view url) {
  const auto it = authority().global_scopes.find("opener");
  if (it == authority().global_scopes.end()) return false;
  auto any = [&](const std::vector<shell::ScopeValue>& list) {
    for (const shell::ScopeValue& v : list)
      if (v.key == "url" && model_glob(v.value, url)) return true;
    return false;
  };
  return any(it->second.allow) && !any(it->second.deny);
}

// The addresses the opener may start a program for, fixed here and not
// read from the permission data: every address of these schemes, exactly as
// written (the match is case-sensitive), and nothing else.
constexpr std::string_view kOpenedSchemes[] = {"mailto:", "tel:", "http://", "https://"};
bool opened_scheme(std::string_view url) {
  for (const std::string_view scheme : kOpenedSchemes)
    if (url.starts_with(scheme)) return true;
  return false;
}

// Reads the next piece of the input: up to the next NUL, or the rest.
std::string_view piece(std::string_view& in) {
  const std::size_t nul = in.find('\0');
  const std::string_view p = in.substr(0, nul);
  in = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);
  return p;
}

}  // namespace

// The first byte picks how the rest is read:
// - bit 0: the name is taken from the input, else it is the opener's open_url;
// - bit 1: the arguments are the input's raw text, else {"url": <piece>} is
//   built around a piece of it (so that most inputs reach the scope);
// - bit 2: the caller is not the program's page; bit 3: its window is a
//   piece of the input, else "main";
// - bit 4: a pattern and a text go to the matcher beside the model.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);

  if (mode & 16) {
    const std::string_view pattern = piece(in);
    check(shell::glob_match(pattern, in) == model_glob(pattern, in));
    return 0;
  }

  const std::string name = (mode & 1) ? std::string(piece(in)) : std::string("plugin:opener|open_url");
  const std::string window = (mode & 8) ? std::string(piece(in)) : std::string("main");
  std::string args;
  if (mode & 2) args = std::string(in);
  else {
    args = "{\"url\":";
    sdk::json::append_string(args, in);
    args += "}";
  }
  shell::Caller caller{window, window, (mode & 4) == 0};

  std::vector<std::string> launched;
  const shell::Launcher launch = [&](const std::string& url) -> base::Result<void> {
    launched.push_back(url);
    return {};
  };
  const base::Result<void> done = shell::plugin_call(authority(), name, args, caller, launch);

  // What the model says is opened, from the same arguments read on their own.
  std::optional<std::string> url;
  bool names_app = false;
  if (auto parsed = sdk::json::parse(args.empty() ? std::string_view("{}") : std::string_view(args));
      parsed && parsed->is_object()) {
    if (const sdk::json::Json* u = parsed->as_object().find("url"); u && u->is_string()) url = u->as_string();
    if (const sdk::json::Json* a = parsed->as_object().find("with"); a && !a->is_null()) names_app = true;
  }
  const bool opens = name == "plugin:opener|open_url" && caller.local && window == "main" && url && !names_app &&
                     model_allows(*url);

  check(launched.size() <= 1);
  check(done.has_value() == opens);
  check(launched.size() == (opens ? 1u : 0u));
  if (opens) check(launched[0] == *url);
  // And by the fixed list: every launched address is of one of its schemes,
  // and a call of the opener's shape with one is launched.
  for (const std::string& u : launched) check(opened_scheme(u));
  if (name == "plugin:opener|open_url" && caller.local && window == "main" && url && !names_app)
    check(opens == opened_scheme(*url));

  // The decision alone: a grant only for a name the authority lists, from
  // the program's page, to a window its grant names.
  const auto granted = shell::decide(authority(), name, caller);
  if (granted) {
    check(caller.local && authority().allowed.contains(name));
    for (const shell::CommandGrant& g : *granted) {
      bool names = false;
      for (const std::string& w : g.windows) names = names || model_glob(w, window);
      check(names);
    }
  } else {
    check(!granted.error().empty());
  }
  return 0;
}
