// The tag and language commands through the dispatcher on a fresh store.
#include <gtest/gtest.h>

#include <set>

#include "app/app_test_env.h"
#include "sdk/json/parse.h"

namespace app {
namespace {

using test::Printed;
using test::Store;

// The (name, lang_id) pairs of a get_all_languages reply.
std::set<std::pair<std::string, std::string>> language_pairs(const std::string& reply) {
  // A set makes the comparison independent of reply order, but it also merges equal pairs, so a
  // language listed twice shows only in the raw reply.
  std::set<std::pair<std::string, std::string>> out;
  auto j = sdk::json::parse(reply);
  EXPECT_TRUE(j && j->is_array()) << reply;
  // EXPECT records the failure and carries on, so this return keeps the loop from reading a reply
  // that is no array.
  if (!j || !j->is_array()) return out;
  for (const auto& l : j->as_array()) {
    // Exactly two fields means that an id, or anything else added to the reply, fails here.
    EXPECT_EQ(l.as_object().size(), 2u) << reply;
    out.emplace(l.as_object().find("name")->as_string(), l.as_object().find("lang_id")->as_string());
  }
  return out;
}

// Nothing makes names unique or non-empty: the second "rust" and the empty name are stored like
// the first. The multiset keeps both "rust" entries, which a set would merge, and leaves the order
// of the list open.
TEST(Tags, EveryCreateStoresATagAndTheListHasOnlyNames) {
  Store s;
  EXPECT_EQ(s.call("get_all_tags"), "[]");
  EXPECT_EQ(s.call("create_tag", R"({"tag":"rust"})"), "null");
  EXPECT_EQ(s.call("create_tag", R"({"tag":"rust"})"), "null");
  EXPECT_EQ(s.call("create_tag", R"({"tag":""})"), "null");
  std::multiset<std::string> names;
  auto j = sdk::json::parse(s.call("get_all_tags"));
  ASSERT_TRUE(j && j->is_array());
  for (const auto& t : j->as_array()) {
    EXPECT_EQ(t.as_object().size(), 1u);
    names.insert(t.as_object().find("name")->as_string());
  }
  EXPECT_EQ(names, (std::multiset<std::string>{"", "rust", "rust"}));
}

TEST(Tags, ATagWithoutNameFailsTheListAndARefusedInsertIsReported) {
  Store s;
  // One record without a name fails the whole list; it is not skipped.
  s.value("CREATE tags SET other = 1");
  EXPECT_EQ(s.call("get_all_tags"), R"(error: {"Db":"Serialization error: missing field `name`"})");
  Store typed;
  // With name typed as int, the text 'x' is refused by the INSERT, and the command has to pass
  // that error on instead of answering null.
  typed.value("DEFINE TABLE tags SCHEMAFULL; DEFINE FIELD name ON tags TYPE int");
  const std::string r = typed.call("create_tag", R"({"tag":"x"})");
  // Only the start of the message is compared, which leaves the rest of its wording free.
  EXPECT_TRUE(r.starts_with(R"(error: {"Db":"Found 'x' for field `name`)")) << r;
  // The refused insert left no record behind.
  EXPECT_EQ(typed.value("SELECT * FROM tags"), "[]");
}

TEST(Languages, SeededOnceClearedAndSeededAgain) {
  Store s;
  {
    Printed p;
    EXPECT_EQ(s.call("initialize_languages"), "null");
    // A seeding that does its work prints nothing; only the skipped one below prints a line.
    EXPECT_EQ(p.out(), "");
  }
  const std::set<std::pair<std::string, std::string>> want = {
      {"JavaScript", "javascript"}, {"TypeScript", "typescript"}, {"Python", "python"}, {"Java", "java"},
      {"C", "c"},                   {"C++", "cpp"},               {"C#", "csharp"},     {"Go", "go"},
      {"Rust", "rust"},             {"Swift", "swift"},           {"Kotlin", "kotlin"}, {"PHP", "php"},
      {"Ruby", "ruby"},             {"HTML", "html"},             {"CSS", "css"},       {"SCSS", "scss"},
      {"JSON", "json"},             {"YAML", "yaml"},             {"XML", "xml"},       {"Markdown", "markdown"},
      {"SQL", "sql"},               {"Shell Script", "shell"},    {"PowerShell", "powershell"},
      {"Dart", "dart"},             {"R", "r"},                   {"Text", "txt"},
  };
  EXPECT_EQ(language_pairs(s.call("get_all_languages")), want);
  // The stored records include their ids, so equal text after the second call shows that nothing
  // was deleted and created again, which the name pairs alone could not show.
  const std::string stored = s.value("SELECT * FROM languages");
  {
    Printed p;
    EXPECT_EQ(s.call("initialize_languages"), "null");
    EXPECT_EQ(p.out(), "Languages already exist in the database. Skipping initialization.\n");
  }
  EXPECT_EQ(s.value("SELECT * FROM languages"), stored);

  EXPECT_EQ(s.call("delete_all_languages"), "null");
  EXPECT_EQ(s.call("get_all_languages"), "[]");
  EXPECT_EQ(s.call("initialize_languages"), "null");
  EXPECT_EQ(language_pairs(s.call("get_all_languages")), want);
  EXPECT_NE(s.value("SELECT * FROM languages"), stored);  // new ids
}

// A single record that is not among the seeds is enough to skip the seeding: the list afterwards
// holds Zig alone.
TEST(Languages, AnyOtherRecordStopsTheSeeding) {
  Store s;
  s.value("CREATE languages SET name = 'Zig', lang_id = 'zig'");
  {
    Printed p;
    EXPECT_EQ(s.call("initialize_languages"), "null");
    EXPECT_EQ(p.out(), "Languages already exist in the database. Skipping initialization.\n");
  }
  EXPECT_EQ(s.call("get_all_languages"), R"([{"name":"Zig","lang_id":"zig"}])");
  // A record without lang_id turns the skip into an error, so the check for existing languages
  // depends on the stored records being readable.
  s.value("CREATE languages SET name = 'Odd'");
  EXPECT_EQ(s.call("initialize_languages"), R"(error: {"Db":"Serialization error: missing field `lang_id`"})");
}

TEST(Languages, NotDeletedWhileASnippetRefersToOne) {
  Store s;
  test::seed(s);
  // The subquery yields an array of ids, and [0] takes the one for rust, so the snippet holds a
  // reference to a language record.
  s.value("CREATE snippets SET title = 't', content = 'c', tags = [], created_at = time::now(), "
          "updated_at = time::now(), language = (SELECT VALUE id FROM languages WHERE lang_id = 'rust')[0]");
  EXPECT_EQ(s.call("delete_all_languages"),
            R"(error: {"Db":"Can not execute statement using value 'Languages are in use by snippets'"})");
  // All 26 languages are still there, so the refusal removed none, not even those that no snippet
  // uses.
  EXPECT_EQ(language_pairs(s.call("get_all_languages")).size(), 26u);
}

}  // namespace
}  // namespace app
