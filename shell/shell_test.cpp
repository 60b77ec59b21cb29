/*
 * Checks the stored page assets against the built files on disk, and the shell's context, asset
 * paths and version parser against literal values. The comparison with the build looks under
 * PINEBOX_SOURCE_DIR, or under the working directory when that is unset, so the page must have
 * been built there first. Results are asserted before they are dereferenced, so a failure is
 * reported instead of read through.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "shell/context.h"

namespace shell {
namespace {

std::filesystem::path dist() {
  const char* src = std::getenv("PINEBOX_SOURCE_DIR");
  return std::filesystem::path(src ? src : ".") / "ui" / "dist";
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Both sides are collected as sets of paths with a leading slash, so a file missing from the table
// and a table entry without a file each fail the one comparison.
TEST(Assets, EveryBuiltFileIsStoredUnderItsExactPathAndNothingElse) {
  const AssetSet assets = AssetSet::stored();
  std::set<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dist()))
    if (e.is_regular_file()) files.insert("/" + std::filesystem::relative(e.path(), dist()).generic_string());
  // Fatal, because an empty build and an empty table would otherwise compare equal.
  ASSERT_TRUE(files.contains("/index.html"));
  std::set<std::string> listed;
  for (const AssetEntry& e : assets.list()) listed.insert(std::string(e.path));
  EXPECT_EQ(listed, files);
  EXPECT_EQ(assets.list().front().path, "/index.html");
  for (const std::string& f : files) {
    auto got = assets.get(f);
    ASSERT_TRUE(got) << f;
    // substr(1) drops the leading slash: joining an absolute path would replace dist() instead of
    // extending it.
    EXPECT_EQ(*got, read_file(dist() / f.substr(1))) << f;
  }
  // get matches the exact path. Even "/" misses, because turning it into "/index.html" is the work
  // of asset_path, not of the lookup.
  for (const char* miss : {"/assets/", "/assets", "index.html", "/INDEX.HTML", "/Index.html", "", "/", "/index.html/",
                           "/index.htm", "/.DS_Store"})
    EXPECT_FALSE(assets.get(miss)) << miss;
}

TEST(Assets, PageHashesAreTheOneScriptHash) {
  const auto hashes = AssetSet::stored().page_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_TRUE(hashes[0].starts_with("'sha256-") && hashes[0].ends_with("'"));
  // 8 characters of "'sha256-", 44 of base64 for a 32-byte digest, and the closing quote: 8 + 44 +
  // 1 = 53.
  EXPECT_EQ(hashes[0].size(), 53u);
}

TEST(Assets, AStreamThatDoesNotDecodeGivesNothing) {
  static const unsigned char good_then_cut[] = {0x0b, 0x02, 0x80, 0x68, 0x69};  // "hi" without its end
  static const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  const AssetEntry entries[] = {{"/cut", good_then_cut}, {"/junk", junk}};
  const AssetSet set(entries, {});
  EXPECT_FALSE(set.get("/cut"));
  EXPECT_FALSE(set.get("/junk"));
}

TEST(Assets, RequestPathsAndTypes) {
  EXPECT_EQ(asset_path("index.html"), "/index.html");
  EXPECT_EQ(asset_path("/"), "/index.html");
  EXPECT_EQ(asset_path("/assets/x.js"), "/assets/x.js");
  EXPECT_EQ(content_type("/assets/x.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type("/a.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type("/pinebox.svg"), "image/svg+xml");
  EXPECT_EQ(content_type("/.DS_Store"), "application/octet-stream");
}

TEST(ShellContext, TheOneWindowAndTheProduct) {
  auto built = build_shell_context_on_thread();
  ASSERT_TRUE(built) << built.error();
  const ShellContext& c = *built;
  EXPECT_EQ(c.config.product_name, "Pinebox");
  EXPECT_EQ(c.config.version, "0.4.1");
  EXPECT_EQ(c.config.identifier, "com.pinebox.app");
  ASSERT_EQ(c.config.windows.size(), 1u);
  const WindowSettings& w = c.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Pinebox");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_FALSE(w.center);
  EXPECT_FALSE(w.x || w.y || w.min_width || w.max_width);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_TRUE(w.focus && w.visible && w.decorations);
  EXPECT_FALSE(w.always_on_top || w.fullscreen || w.maximized);
  EXPECT_FALSE(w.zoom_hotkeys_enabled);
  // The window's url has no leading slash, so it must go through asset_path before it can match a
  // stored path.
  EXPECT_TRUE(c.assets.get(asset_path(w.url)));
  EXPECT_EQ(c.package.name, "Pinebox");
  EXPECT_EQ(to_string(c.package.version), "0.4.1");
  // 32 by 32 pixels of four bytes each: 32 * 32 * 4 = 4096.
  EXPECT_EQ(c.icon.size(), 4096u);
  // Corners are clear, the middle of the square is violet and opaque.
  EXPECT_EQ(c.icon[3], 0);
  // The alpha byte of row 16, column 4: (16 * 32 + 4) * 4 + 3 = 2067.
  EXPECT_EQ(c.icon[(16 * 32 + 4) * 4 + 3], 255);
}

TEST(ShellContext, SemanticVersions) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Exactly three numeric parts pass: a leading zero, a letter, a trailing space or another count
  // of parts is rejected.
  for (const Case& k : {Case{"0.4.1", true}, {"10.20.30", true}, {"0.4", false}, {"0.4.1.2", false},
                        {"01.4.1", false}, {"0.4.x", false}, {"", false}, {"0.4.1 ", false}})
    EXPECT_EQ(parse_semver(k.text).has_value(), k.ok) << k.text;
  EXPECT_EQ(parse_semver("10.20.30"), (SemVer{10, 20, 30}));
}

}  // namespace
}  // namespace shell
