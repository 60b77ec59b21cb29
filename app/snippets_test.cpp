// The snippet reading and writing commands through the dispatcher.
#include "app/snippets.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "app/app_test_env.h"
#include "sdk/json/parse.h"

namespace app {
namespace {

using test::Store;

std::string json_str(std::string_view s) {
  std::string out;
  sdk::json::append_string(out, s);
  return out;
}

// A snippet as the page sends it; `rest` adds keys such as an id or times.
std::string snippet_json(std::string_view title, std::string_view lang_id, std::vector<std::string> tags,
                         std::string_view rest = "") {
  std::string t = "[";
  for (std::size_t i = 0; i < tags.size(); ++i) t += (i ? "," : "") + json_str(tags[i]);
  t += "]";
  return "{\"title\":" + json_str(title) + ",\"content\":\"let x = 1;\",\"language\":{\"name\":\"ignored\",\"lang_id\":" +
         json_str(lang_id) + "},\"tags\":" + t + std::string(rest) + "}";
}

sdk::json::Json parsed(const std::string& reply) {
  auto j = sdk::json::parse(reply);
  EXPECT_TRUE(j) << reply;
  return j ? std::move(*j) : sdk::json::Json();
}

std::string field(const sdk::json::Json& snippet, std::string_view key) {
  const auto* v = snippet.is_object() ? snippet.as_object().find(key) : nullptr;
  if (!v) return "(missing)";
  return sdk::json::to_text(*v);
}

// The created snippet's reply; fails the test unless it is a snippet.
sdk::json::Json create(Store& s, std::string_view title, std::string_view lang_id, std::vector<std::string> tags) {
  const std::string r = s.call("create_snippet", "{\"snippet\":" + snippet_json(title, lang_id, std::move(tags)) + "}");
  auto j = parsed(r);
  EXPECT_TRUE(j.is_object()) << r;
  return j;
}

std::string id_arg(const sdk::json::Json& snippet) { return field(snippet, "id"); }

std::multiset<std::string> tag_names(Store& s) {
  std::multiset<std::string> out;
  auto j = parsed(s.call("get_all_tags"));
  for (const auto& t : j.as_array()) out.insert(t.as_object().find("name")->as_string());
  return out;
}

TEST(SnippetReads, UnknownEmptyRepeatedAndFailingIds) {
  Store s;
  test::seed(s);
  EXPECT_EQ(s.call("get_all_snippets"), "[]");
  const auto a = create(s, "Alpha", "rust", {"x"});
  const std::string id = id_arg(a);
  const std::string unknown = R"({"tb":"snippets","id":{"String":"nope"}})";
  EXPECT_EQ(s.call("get_snippet", "{\"id\":" + unknown + "}"), "null");
  EXPECT_EQ(s.call("get_snippet", "{\"id\":" + id + "}"), sdk::json::to_text(a));

  const auto before = s.requests();
  EXPECT_EQ(s.call("get_multiple_snippets", R"({"ids":[]})"), "[]");
  EXPECT_EQ(s.requests(), before);
  const std::string one = sdk::json::to_text(a);
  EXPECT_EQ(s.call("get_multiple_snippets", "{\"ids\":[" + id + "," + unknown + "," + id + "]}"),
            "[" + one + ",null," + one + "]");

  // A snippet whose language is gone no longer reads: its read fails them all.
  s.value("CREATE snippets:broken SET title = 'b', content = 'c', tags = [], created_at = time::now(), "
          "updated_at = time::now(), language = languages:gone");
  const std::string broken = R"({"tb":"snippets","id":{"String":"broken"}})";
  const std::string r = s.call("get_multiple_snippets", "{\"ids\":[" + id + "," + broken + "]}");
  EXPECT_TRUE(r.starts_with(R"(error: {"Db":"Serialization error: )")) << r;
  EXPECT_TRUE(s.call("get_all_snippets").starts_with(R"(error: {"Db":"Serialization error: )"));
}

TEST(SnippetReads, RepliesCarryNamesNeverRecordIds) {
  Store s;
  test::seed(s);
  const auto a = create(s, "Alpha", "cpp", {"b", "a"});
  EXPECT_EQ(field(a, "language"), R"({"name":"C++","lang_id":"cpp"})");
  const std::string tags = field(a, "tags");
  EXPECT_TRUE(tags == R"(["a","b"])" || tags == R"(["b","a"])") << tags;
  EXPECT_TRUE(field(a, "id").starts_with(R"({"tb":"snippets","id":{"String":")")) << field(a, "id");
  const auto all = parsed(s.call("get_all_snippets"));
  ASSERT_EQ(all.as_array().size(), 1u);
  EXPECT_EQ(sdk::json::to_text(all.as_array()[0]), sdk::json::to_text(a));
}

TEST(SnippetCreate, TagsAreEnsuredOnceAndTimesAreTheStores) {
  Store s;
  test::seed(s);
  // Without tags no tag request: the insert and the read back only.
  auto before = s.requests();
  const auto plain = create(s, "Plain", "go", {});
  EXPECT_EQ(s.requests() - before, 2);
  EXPECT_EQ(field(plain, "tags"), "[]");
  EXPECT_EQ(field(plain, "created_at"), field(plain, "updated_at"));
  EXPECT_NE(field(plain, "created_at"), "null");

  EXPECT_EQ(s.call("create_tag", R"({"tag":"old"})"), "null");
  const auto tagged = create(s, "Tagged", "go", {"new", "old", "new"});
  EXPECT_EQ(tag_names(s), (std::multiset<std::string>{"new", "old"}));
  const auto tags = parsed(field(tagged, "tags"));
  EXPECT_EQ(std::multiset<std::string>({tags.as_array()[0].as_string(), tags.as_array()[1].as_string()}),
            (std::multiset<std::string>{"new", "old"}));
  EXPECT_EQ(tags.as_array().size(), 2u);

  // The page's id and times are ignored, an id of another table (the
  // developer page's samples send one) included.
  for (const std::string_view tb : {"snippets", "snippet"}) {
    const std::string id = R"({"tb":")" + std::string(tb) + R"(","id":{"String":"mine"}})";
    const std::string sent = snippet_json("Sent", "go", {}, ",\"id\":" + id + R"(,"created_at":"2001-01-01T00:00:00Z")");
    const auto made = parsed(s.call("create_snippet", "{\"snippet\":" + sent + "}"));
    ASSERT_TRUE(made.is_object()) << tb;
    EXPECT_NE(field(made, "id"), id);
    EXPECT_TRUE(field(made, "id").starts_with(R"({"tb":"snippets",)")) << field(made, "id");
    EXPECT_NE(field(made, "created_at"), "\"2001-01-01T00:00:00Z\"");
  }
}

TEST(SnippetCreate, AnUnknownLanguageFailsAfterTheTagsAreKept) {
  Store s;
  test::seed(s);
  const std::string r = s.call("create_snippet", "{\"snippet\":" + snippet_json("T", "klingon", {"fresh"}) + "}");
  EXPECT_TRUE(r.starts_with(R"(error: {"Db":"Found NONE for field `language`)")) << r;
  EXPECT_EQ(tag_names(s), std::multiset<std::string>{"fresh"});
  EXPECT_EQ(s.call("get_all_snippets"), "[]");
}

TEST(SnippetCreate, ConcurrentCreatesMakeEachNewTagOnce) {
  Store s;
  test::seed(s);
  std::vector<std::thread> threads;
  std::atomic<int> made{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        const auto r = create(s, "S" + std::to_string(t), "go", {"shared", "both", "t" + std::to_string(i)});
        if (r.is_object()) ++made;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(made.load(), 24);
  EXPECT_EQ(tag_names(s), (std::multiset<std::string>{"both", "shared", "t0", "t1", "t2"}));
  EXPECT_EQ(parsed(s.call("get_all_snippets")).as_array().size(), 24u);
}

TEST(SnippetUpdate, ChangesTheStoredSnippetAndKeepsItsCreation) {
  Store s;
  test::seed(s);
  const auto a = create(s, "Before", "go", {"x"});
  const auto other = create(s, "Other", "go", {});
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The page's own id and times inside the snippet are ignored.
  const std::string sent = snippet_json("After", "rust", {"y"},
                                        ",\"id\":" + id_arg(other) + R"(,"created_at":"2001-01-01T00:00:00Z","updated_at":null)");
  const auto b = parsed(s.call("update_snippet", "{\"id\":" + id_arg(a) + ",\"snippet\":" + sent + "}"));
  EXPECT_EQ(field(b, "id"), field(a, "id"));
  EXPECT_EQ(field(b, "title"), "\"After\"");
  EXPECT_EQ(field(b, "language"), R"({"name":"Rust","lang_id":"rust"})");
  EXPECT_EQ(field(b, "tags"), R"(["y"])");
  EXPECT_EQ(field(b, "created_at"), field(a, "created_at"));
  EXPECT_EQ(s.value("RETURN <datetime>" + field(b, "updated_at") + " > <datetime>" + field(a, "updated_at")), "true");
  EXPECT_EQ(s.call("get_snippet", "{\"id\":" + id_arg(other) + "}"), sdk::json::to_text(other));

  const std::string unknown = R"({"tb":"snippets","id":{"String":"nope"}})";
  EXPECT_EQ(s.call("update_snippet", "{\"id\":" + unknown + ",\"snippet\":" + snippet_json("N", "go", {"z"}) + "}"),
            "null");
  EXPECT_EQ(tag_names(s), (std::multiset<std::string>{"x", "y", "z"}));

  // A refused update fails rather than answer the unchanged snippet.
  const std::string r =
      s.call("update_snippet", "{\"id\":" + id_arg(a) + ",\"snippet\":" + snippet_json("L", "klingon", {}) + "}");
  EXPECT_TRUE(r.starts_with(R"(error: {"Db":"Found NONE for field `language`)")) << r;
  EXPECT_EQ(s.call("get_snippet", "{\"id\":" + id_arg(a) + "}"), sdk::json::to_text(b));
}

TEST(SnippetDelete, RepliesWhatItDeletedByItsKeyText) {
  Store s;
  test::seed(s);
  const auto a = create(s, "Gone", "go", {"x"});
  const std::string key = parsed(id_arg(a)).as_object().find("id")->as_object().find("String")->as_string();
  EXPECT_EQ(s.call("delete_snippet", R"({"id":"nope"})"), "null");
  // The whole text is the key: "snippets:<key>" names no record.
  EXPECT_EQ(s.call("delete_snippet", "{\"id\":" + json_str("snippets:" + key) + "}"), "null");
  EXPECT_EQ(s.call("delete_snippet", "{\"id\":" + json_str(key) + "}"), sdk::json::to_text(a));
  EXPECT_EQ(s.call("get_all_snippets"), "[]");
  EXPECT_EQ(s.call("delete_snippet", "{\"id\":" + json_str(key) + "}"), "null");

  s.value("CREATE type::thing('snippets', 'snippets:x') SET title = 'odd', content = '', tags = [], "
          "created_at = time::now(), updated_at = time::now(), language = (SELECT VALUE id FROM languages WHERE "
          "lang_id = 'go')[0]");
  const auto odd = parsed(s.call("delete_snippet", R"({"id":"snippets:x"})"));
  EXPECT_EQ(field(odd, "id"), R"({"tb":"snippets","id":{"String":"snippets:x"}})");
  EXPECT_EQ(field(odd, "title"), "\"odd\"");
}

}  // namespace
}  // namespace app
