#include "engine/idx/mapper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace engine::idx {
namespace {

namespace fs = std::filesystem;

class MapperFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("pinebox-mapper-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "dir" / "sub");
    write("dir/ok.txt", "run\trunning\r\nwalk\twalked\n");
    write("dir/sub/ok.txt", "a\tb");
    write("outside.txt", "a\tb\n");
    write("dir/bad_utf8.txt", "a\t\xff\n");
    write("dir/no_tab.txt", "a\tb\nab\n");
    write("dir/two_tabs.txt", "a\tb\tc\n");
    fs::create_symlink(root_ / "outside.txt", root_ / "dir" / "link.txt");
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const std::string& rel, const std::string& text) { std::ofstream(root_ / rel, std::ios::binary) << text; }
  std::string dir() const { return (root_ / "dir").string(); }

  fs::path root_;
};

TEST_F(MapperFiles, OnlyRegularFilesInsideTheDirectoryLoad) {
  struct Case {
    std::string path;
    bool in_dir;     // the directory setting given
    std::string err;  // empty: loads
  };
  const std::string out = (root_ / "outside.txt").string();
  const std::vector<Case> cases = {
      {"ok.txt", true, ""},
      {"sub/ok.txt", true, ""},
      {"sub/../ok.txt", true, "Internal database error: Invalid mapper path: \"sub/../ok.txt\""},
      {"../outside.txt", true, "Internal database error: Invalid mapper path: \"../outside.txt\""},
      {out, true, "Internal database error: Invalid mapper path: \"" + out + "\""},
      {"link.txt", true, "Internal database error: Invalid mapper path: \"link.txt\""},
      {"sub", true, "Internal database error: Invalid mapper path: \"sub\""},
      {"missing.txt", true, "Internal database error: Invalid mapper path: \"missing.txt\""},
      {out, false, ""},
      {"/x", false, "Internal database error: Invalid mapper path: \"/x\""},
      {"bad_utf8.txt", true, "I/O error: stream did not contain valid UTF-8"},
      {"no_tab.txt", true, "A value can't be analyzed: Expected two terms separated by one tab: \"ab\""},
      {"two_tabs.txt", true, "A value can't be analyzed: Expected two terms separated by one tab: \"a\\tb\\tc\""},
  };
  for (const Case& c : cases) {
    ctx::MapperCache cache;
    auto r = load_mapper(cache, c.path, c.in_dir ? dir() : "");
    if (c.err.empty()) {
      EXPECT_TRUE(r) << c.path << ": " << r.error().message();
      EXPECT_NE(cache.get(c.path), nullptr) << c.path;
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().message(), c.err);
      EXPECT_EQ(cache.get(c.path), nullptr) << c.path;
    }
  }
}

TEST_F(MapperFiles, LinesEndInNewlineOrCarriageReturnNewline) {
  ctx::MapperCache cache;
  ASSERT_TRUE(load_mapper(cache, "ok.txt", dir()));
  auto m = cache.get("ok.txt");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->terms, (std::unordered_map<std::string, std::string>{{"run", "running"}, {"walk", "walked"}}));
}

}  // namespace
}  // namespace engine::idx
