/*
 * Fills the start-up record from constants. The permission manifests are built first, the command
 * authority is resolved from them, and both then move into the result. The threaded variant runs
 * the same build on a larger stack and hands the record back once that thread has ended.
 */
#include "shell/context.h"

#include <charconv>
#include <optional>

#include <pthread.h>

#include "base/thread.h"

namespace shell {

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
    if (at == end || *at < '0' || *at > '9') return std::nullopt;
    // A lone 0 passes, but a 0 with a digit after it does not: "0.4.1" parses, "0.04.1" is
    // refused.
    if (*at == '0' && at + 1 != end && at[1] >= '0' && at[1] <= '9') return std::nullopt;
    auto [next, ec] = std::from_chars(at, end, *parts[i]);
    // A number too large for 64 bits ends here as a refusal, not as a wrapped value.
    if (ec != std::errc()) return std::nullopt;
    at = next;
  }
  if (at != end) return std::nullopt;
  return v;
}

std::string to_string(const SemVer& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

ShellContext build_shell_context() {
  WindowSettings main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Pinebox";
  main.width = 800;
  main.height = 600;

  ProductConfig config;
  config.product_name = "Pinebox";
  config.version = "0.4.1";
  config.identifier = "com.pinebox.app";
  config.windows.push_back(std::move(main));
  config.dev_url = Url{"http", "localhost", 1420, "/"};
  config.frontend_dist = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.macos_minimum_system_version = "10.13";

  // A constant that is valid; a change that broke it stops start-up here.
  const std::optional<SemVer> version = parse_semver("0.4.1");
  if (!version) std::abort();
  PackageInfo package{"Pinebox", *version, "you", "A snippet manager", "Pinebox"};

  ManifestTable manifests = build_manifests();
  // Must come before the return, which moves `manifests` away.
  CommandAuthority authority = resolve_authority(manifests);
  return ShellContext{std::move(config), AssetSet::stored(), data::kIcon, std::move(package),
                      std::move(manifests), std::move(authority)};
}

base::Result<ShellContext> build_shell_context_on_thread() {
  std::optional<ShellContext> built;
  auto thread = base::thread::Thread::spawn(std::size_t(8) << 20, [&] {
    pthread_setname_np(pthread_self(), "make-context");
    built.emplace(build_shell_context());
  });
  if (!thread) return base::fail("unable to create thread with 8MiB stack: " + thread.error());
  // The thread writes `built` through a reference, so the join has to come before the read and
  // before `built` goes out of scope.
  thread->join();
  return std::move(*built);
}

}  // namespace shell
