/*
 * Runs load_mapper on real files in a scratch directory tree that is built anew for each test, and
 * checks both the returned result and what the cache holds afterwards. Tables of cases cover which
 * paths are accepted, how lines turn into terms and which line an error names. Error texts are
 * compared whole, so a reworded message or another way of counting lines fails here. The cached
 * terms are keyed by the second column of a line, with the first column as the value.
 */
#include "engine/idx/mapper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace engine::idx {
namespace {

namespace fs = std::filesystem;

class MapperFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    // Tests within one process share the path, so leftovers are removed before the tree is built.
    root_ = fs::temp_directory_path() / ("pinebox-mapper-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "dir" / "sub");
    write("dir/ok.txt", "run\trunning\r\nwalk\twalked\n");
    write("dir/sub/ok.txt", "a\tb");
    // Well-formed text, so a refusal of this file can only come from where it lies.
    write("outside.txt", "a\tb\n");
    write("dir/bad_utf8.txt", "a\t\xff\n");
    write("dir/no_tab.txt", "a\tb\nab\n");
    write("dir/two_tabs.txt", "a\tb\tc\n");
    // The link's own path lies inside dir and only its target is outside, so a check of the path's
    // text alone would let it through.
    fs::create_symlink(root_ / "outside.txt", root_ / "dir" / "link.txt");
  }
  void TearDown() override { fs::remove_all(root_); }
  // Binary mode keeps "\r\n" and the bad byte exactly as given. The temporary stream closes at the
  // end of the statement, so the text is in the file before a load reads it.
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
  // "sub/../ok.txt" leads back to a file that loads under its plain name and is still refused: the
  // `..` itself decides, not the place it ends at.
  const std::vector<Case> cases = {
      {"ok.txt", true, ""},
      {"sub/ok.txt", true, ""},
      {"sub/../ok.txt", true, "Internal database error: Invalid mapper path: \"sub/../ok.txt\""},
      {"../outside.txt", true, "Internal database error: Invalid mapper path: \"../outside.txt\""},
      {out, true, "Internal database error: Invalid mapper path: \"" + out + "\""},
      {"link.txt", true, "Internal database error: Invalid mapper path: \"link.txt\""},
      {"sub", true, "Internal database error: Invalid mapper path: \"sub\""},
      {"missing.txt", true, "Internal database error: Invalid mapper path: \"missing.txt\""},
      {dir() + "/sub/ok.txt", true, ""},
      {root_.string() + "/dir/../outside.txt", true,
       "Internal database error: Invalid mapper path: \"" + root_.string() + "/dir/../outside.txt\""},
      {"/etc/passwd", true, "Internal database error: Invalid mapper path: \"/etc/passwd\""},
      {"/proc/self/environ", true, "Internal database error: Invalid mapper path: \"/proc/self/environ\""},
      // Without a directory no file is read, wherever it is.
      {out, false, "Internal database error: Invalid mapper path: \"" + out + "\""},
      {"ok.txt", false, "Internal database error: Invalid mapper path: \"ok.txt\""},
      {"bad_utf8.txt", true, "I/O error: stream did not contain valid UTF-8"},
      {"no_tab.txt", true, "A value can't be analyzed: Expected two terms separated by a tab line 1: ab"},
      {"two_tabs.txt", true, "A value can't be analyzed: Expected two terms to not contain more then one tab 0: a\tb\tc"},
  };
  for (const Case& c : cases) {
    // A new cache for each case, so an entry found below can only come from this load.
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

using Terms = std::map<std::string, std::string>;

// A missing entry and an entry without terms both give an empty map; the load's result has to be
// checked first to tell them apart.
Terms terms_of(const ctx::MapperCache& cache, const std::string& path) {
  auto m = cache.get(path);
  return m ? Terms(m->terms.begin(), m->terms.end()) : Terms{};
}

TEST_F(MapperFiles, LinesLoadTrimmedWithTheLastReplacementOfATerm) {
  struct Case {
    std::string text;
    Terms terms;
  };
  const std::vector<Case> cases = {
      {"run\trunning\r\nwalk\twalked\n", {{"running", "run"}, {"walked", "walk"}}},
      {"go\twent", {{"went", "go"}}},
      {"", {}},
      // Unicode white space around either side goes; a blank side is empty.
      {" go \t\u3000went\u00a0\n  \tgone\n", {{"went", "go"}, {"gone", ""}}},
      {"x\t\n", {{"", "x"}}},
      // A carriage return without a line feed after it stays (and is blank).
      {"a\tb\r", {{"b", "a"}}},
      {"one\tt\n2\tu\n3\tv\n4\tw\n5\tx\nsix\tt\n", {{"t", "six"}, {"u", "2"}, {"v", "3"}, {"w", "4"}, {"x", "5"}}},
  };
  for (const Case& c : cases) {
    write("dir/m.txt", c.text);
    ctx::MapperCache cache;
    auto r = load_mapper(cache, "m.txt", dir());
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    EXPECT_EQ(terms_of(cache, "m.txt"), c.terms) << c.text;
  }
}

TEST_F(MapperFiles, AFaultyLineNamesItsNumberAndLeavesTheCacheAsItWas) {
  struct Case {
    std::string text;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a\tb\nc\td\ne\tf\n\ng\th\n", "Expected two terms separated by a tab line 3: "},
      {"a\tb\nc\td\r\ne\tf\ng\th\na\tb\tc\n", "Expected two terms to not contain more then one tab 4: a\tb\tc"},
      {"a\tb\n\t\t\n", "Expected two terms to not contain more then one tab 1: \t\t"},
      {"a\tb\n\n", "Expected two terms separated by a tab line 1: "},
  };
  for (const Case& c : cases) {
    // A good load comes first, so that there is an entry to lose. The faulty text then goes under
    // the same name, and the good lines before its fault must not show up in the cache either.
    write("dir/m.txt", "old\tterm\n");
    ctx::MapperCache cache;
    ASSERT_TRUE(load_mapper(cache, "m.txt", dir()));
    write("dir/m.txt", c.text);
    auto r = load_mapper(cache, "m.txt", dir());
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), "A value can't be analyzed: " + c.err);
    EXPECT_EQ(terms_of(cache, "m.txt"), (Terms{{"term", "old"}})) << c.text;
  }
}

}  // namespace
}  // namespace engine::idx
