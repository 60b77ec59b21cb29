// search::analyze over analyzers whose mapper files live in the mapper
// directory, through a started datastore.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/cnf/settings.h"
#include "engine/ds/ds_test_env.h"

namespace engine::ds {
namespace {

namespace fs = std::filesystem;
using fixture::Engine;
using fixture::Lines;

struct MapperDirectory {
  fs::path root = fs::temp_directory_path() / ("pinebox-analyze-" + std::to_string(::getpid()));
  fs::path words = fixture::mapper_directory();
  MapperDirectory() {
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~MapperDirectory() {
    fs::remove_all(root);
    fs::remove(words / "m.txt");
  }
  void write(const std::string& text) { std::ofstream(words / "m.txt", std::ios::binary) << text; }
};

TEST(SearchAnalyze, MapperFilesLoadWhenTheAnalyzerIsDefined) {
  MapperDirectory dir;
  ASSERT_EQ(cnf::MAPPER_DIRECTORY.get(), dir.words.string());
  const std::string define = "DEFINE ANALYZER OVERWRITE m TOKENIZERS blank FILTERS mapper('m.txt');";
  const std::string analyze = "RETURN search::analyze('m', 'went Went gone');";
  {
    Engine e((dir.root / "db").string());
    dir.write("go\twent\n");
    EXPECT_EQ(e.run(define + analyze), (Lines{"NONE", "['go', 'Went', 'gone']"}));
    // Defining it again reads the file again, which may end its lines in CRLF.
    dir.write("gone\twent\r\nwent\tgone\r\n");
    EXPECT_EQ(e.run(define + analyze), (Lines{"NONE", "['gone', 'Went', 'went']"}));
    // A faulty file fails the definition and leaves the loaded mapper.
    dir.write("a\tb\nc\td\ne\tf\n\ng\th\n");
    EXPECT_EQ(e.run(define + analyze),
              (Lines{"error: A value can't be analyzed: Expected two terms separated by a tab line 3: ",
                     "['gone', 'Went', 'went']"}));
    dir.write("a\tb\nc\td\ne\tf\ng\th\na\tb\tc\n");
    EXPECT_EQ(e.run(define), (Lines{"error: A value can't be analyzed: Expected two terms to not contain more then "
                                    "one tab 4: a\tb\tc"}));
    EXPECT_EQ(e.run("DEFINE ANALYZER x FILTERS mapper('../m.txt')"),
              (Lines{"error: Internal database error: Invalid mapper path: \"../m.txt\""}));
  }
  // A datastore opened afterwards has loaded nothing: analyzing reads no file.
  Engine again((dir.root / "db").string());
  EXPECT_EQ(again.run(analyze), (Lines{"error: Internal database error: Mapper not found for m.txt"}));
}

TEST(SearchAnalyze, NeedsANamespaceAndADatabase) {
  Engine e;
  ctx::Session none;
  ctx::Session ns_only;
  ns_only.ns = "test";
  const std::string q = "RETURN search::analyze('a', 'b'); RETURN search::analyze(1, 'b')";
  EXPECT_EQ(e.run(q, &none), (Lines{"error: Specify a namespace to use", "NONE"}));
  EXPECT_EQ(e.run(q, &ns_only), (Lines{"error: Specify a database to use", "NONE"}));
}

}  // namespace
}  // namespace engine::ds
