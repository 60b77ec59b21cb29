// The snippet reading and writing commands through the dispatcher.
#include "app/snippets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include <unistd.h>

#include "app/app_test_env.h"
#include "app/records_io.h"
#include "app/texts.h"
#include "base/resident_test_env.h"
#include "engine/ctx/options.h"
#include "sdk/sdk_test_env.h"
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

// A snippet with its own content, created through the command.
sdk::json::Json create_text(Store& s, std::string_view title, std::string_view content) {
  const std::string sent = "{\"title\":" + json_str(title) + ",\"content\":" + json_str(content) +
                           ",\"language\":{\"name\":\"Go\",\"lang_id\":\"go\"},\"tags\":[\"util\"]}";
  const std::string r = s.call("create_snippet", "{\"snippet\":" + sent + "}");
  auto j = parsed(r);
  EXPECT_TRUE(j.is_object()) << r;
  return j;
}

// The titles of a search reply, in reply order.
std::vector<std::string> searched_titles(Store& s, std::string_view text) {
  const std::string r = s.call("search", "{\"query\":" + json_str(text) + "}");
  const auto j = parsed(r);
  std::vector<std::string> out;
  EXPECT_TRUE(j.is_array()) << r;
  if (!j.is_array()) return out;
  for (const auto& row : j.as_array()) out.push_back(row.as_object().find("title")->as_string());
  return out;
}

// Whether each title's Jaro similarity to its text is above 0.69, by a
// Jaro of Python's own: one line "1" or "0" per (title, text) pair.
std::vector<bool> jaro_above(const std::vector<std::pair<std::string, std::string>>& pairs) {
  test::TempDir dir;
  const std::string script = dir / "jaro.py", input = dir / "pairs.json";
  std::ofstream(script) << R"(import json, sys
def jaro(a, b):
    m, n = len(a), len(b)
    if m == 0 and n == 0: return 1.0
    if m == 0 or n == 0: return 0.0
    w = max(max(m, n) // 2 - 1, 0)
    fa, fb, c = [False] * m, [False] * n, 0
    for i in range(m):
        for j in range(max(0, i - w), min(n - 1, i + w) + 1):
            if not fb[j] and a[i] == b[j]:
                fa[i] = fb[j] = True
                c += 1
                break
    if c == 0: return 0.0
    h, j = 0, 0
    for i in range(m):
        if not fa[i]: continue
        while not fb[j]: j += 1
        h += a[i] != b[j]
        j += 1
    return (c / m + c / n + (c - h // 2) / c) / 3.0
for a, b in json.load(open(sys.argv[1])):
    print(1 if jaro(a, b) > 0.69 else 0)
)";
  std::string list = "[";
  for (std::size_t i = 0; i < pairs.size(); ++i)
    list += (i ? ",[" : "[") + json_str(pairs[i].first) + "," + json_str(pairs[i].second) + "]";
  std::ofstream(input) << list << "]";
  const std::string out = sdk::test::run_tool("/usr/bin/python3 " + script + " " + input);
  std::vector<bool> above;
  for (char c : out)
    if (c == '0' || c == '1') above.push_back(c == '1');
  EXPECT_EQ(above.size(), pairs.size()) << out;
  return above;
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
  EXPECT_EQ(field(a, "tags"), R"(["b","a"])");
  EXPECT_TRUE(field(a, "id").starts_with(R"({"tb":"snippets","id":{"String":")")) << field(a, "id");
  const auto all = parsed(s.call("get_all_snippets"));
  ASSERT_EQ(all.as_array().size(), 1u);
  EXPECT_EQ(sdk::json::to_text(all.as_array()[0]), sdk::json::to_text(a));
}

TEST(SnippetCreate, TagsAreEnsuredOnceAndTimesAreTheStores) {
  Store s;
  test::seed(s);
  // One request: the tags, the insert and the read back are one transaction.
  auto before = s.requests();
  const auto plain = create(s, "Plain", "go", {});
  EXPECT_EQ(s.requests() - before, 1);
  EXPECT_EQ(field(plain, "tags"), "[]");
  EXPECT_EQ(field(plain, "created_at"), field(plain, "updated_at"));
  EXPECT_NE(field(plain, "created_at"), "null");

  EXPECT_EQ(s.call("create_tag", R"({"tag":"old"})"), "null");
  const auto tagged = create(s, "Tagged", "go", {"new", "old", "new"});
  EXPECT_EQ(tag_names(s), (std::multiset<std::string>{"new", "old"}));
  EXPECT_EQ(field(tagged, "tags"), R"(["new","old"])");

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
  // Nor does it make the tags it names.
  EXPECT_EQ(tag_names(s), (std::multiset<std::string>{"x", "y"}));

  // A refused update fails rather than answer the unchanged snippet.
  const std::string r =
      s.call("update_snippet", "{\"id\":" + id_arg(a) + ",\"snippet\":" + snippet_json("L", "klingon", {}) + "}");
  EXPECT_TRUE(r.starts_with(R"(error: {"Db":"Found NONE for field `language`)")) << r;
  EXPECT_EQ(s.call("get_snippet", "{\"id\":" + id_arg(a) + "}"), sdk::json::to_text(b));
}

// The tag table lists its records in the order of their generated keys;
// a snippet keeps its tags in the order the page gave them, on every read.
TEST(SnippetTags, KeepTheOrderThePageGave) {
  Store s;
  test::seed(s);
  // Two records of one name stand together, at the name's place.
  EXPECT_EQ(s.call("create_tag", R"({"tag":"twice"})"), "null");
  EXPECT_EQ(s.call("create_tag", R"({"tag":"twice"})"), "null");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"multithreading", "concurrency", "java"}, R"(["multithreading","concurrency","java"])"},
      {{"e", "d", "c", "b", "a"}, R"(["e","d","c","b","a"])"},
      {{"c", "a", "e", "b", "d"}, R"(["c","a","e","b","d"])"},
      {{"new", "old", "new", "old"}, R"(["new","old"])"},
      {{"z", "twice", "a"}, R"(["z","twice","twice","a"])"},
  };
  const auto reads = [&](const sdk::json::Json& made) {
    std::vector<std::string> out{field(made, "tags"),
                                 field(parsed(s.call("get_snippet", "{\"id\":" + id_arg(made) + "}")), "tags")};
    for (const char* list : {"get_all_snippets", "search"}) {
      const auto rows = parsed(s.call(list, std::string_view(list) == "search" ? R"({"query":""})" : "{}"));
      for (const auto& row : rows.as_array())
        if (field(row, "id") == field(made, "id")) out.push_back(field(row, "tags"));
    }
    return out;
  };
  for (const auto& [sent, stored] : cases) {
    const auto made = create(s, "Tagged", "java", sent);
    EXPECT_EQ(reads(made), std::vector<std::string>(4, stored)) << stored;
    // An update stores its own order.
    std::vector<std::string> reversed(sent.rbegin(), sent.rend());
    const auto changed = parsed(s.call("update_snippet", "{\"id\":" + id_arg(made) + ",\"snippet\":" +
                                                             snippet_json("Tagged", "java", reversed) + "}"));
    const auto again = create(s, "Reversed", "java", reversed);
    EXPECT_EQ(reads(changed), std::vector<std::string>(4, field(again, "tags"))) << stored;
  }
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

TEST(SnippetSearch, MatchesMarkTheTitleAndEscapeTheRest) {
  Store s;
  test::seed(s);
  create_text(s, "Parse JSON reader <b>&co</b>", "let cfg = load(1);");
  create_text(s, "Async worker", "spawn tasks on the pool");
  create_text(s, "Unrelated", "nothing here");

  // Every snippet for no text; nothing is marked, everything escaped.
  auto all = searched_titles(s, "");
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all,
            (std::vector<std::string>{"Async worker", "Parse JSON reader &lt;b&gt;&amp;co&lt;/b&gt;", "Unrelated"}));

  EXPECT_EQ(searched_titles(s, "json"),
            std::vector<std::string>{"Parse <mark class='bg-orange-400'>JSON</mark> reader &lt;b&gt;&amp;co&lt;/b&gt;"});
  EXPECT_EQ(searched_titles(s, "READER json"),
            std::vector<std::string>{"Parse <mark class='bg-orange-400'>JSON</mark> <mark "
                                     "class='bg-orange-400'>reader</mark> &lt;b&gt;&amp;co&lt;/b&gt;"});
  // A word only in the content selects the snippet and marks nothing.
  EXPECT_EQ(searched_titles(s, "spawn"), std::vector<std::string>{"Async worker"});
  EXPECT_EQ(searched_titles(s, "zebra"), std::vector<std::string>{});
}

// The index keeps words' prefixes of up to ten letters: a longer word typed
// in full is found, and marked whole.
TEST(SnippetSearch, LongWordsTypedInFullAreFound) {
  Store s;
  test::seed(s);
  create_text(s, "Java Concurrency Example", "ExecutorService pool = Executors.newFixedThreadPool(4);");
  create_text(s, "Token check", "verify the authentication header");
  create_text(s, "Unrelated", "nothing here");
  struct Case {
    const char* text;
    std::vector<std::string> titles;
  } cases[] = {
      {"concurrency", {"Java <mark class='bg-orange-400'>Concurrency</mark> Example"}},
      {"Concurrency example", {"Java <mark class='bg-orange-400'>Concurrency</mark> <mark "
                               "class='bg-orange-400'>Example</mark>"}},
      {"authentication", {"Token check"}},
      {"authentica", {"Token check"}},
      {"authenticXYZ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(searched_titles(s, c.text), c.titles) << c.text;
}

TEST(SnippetSearch, TitlesComeBackEscapedAndTheTextIsOnlyAValue) {
  Store s;
  test::seed(s);
  create_text(s, "<img src=x onerror=alert(1)>", "let a = 1;");
  create_text(s, "Quote's \"home\"", "let b = 2;");
  EXPECT_EQ(searched_titles(s, "src"),
            std::vector<std::string>{"&lt;img <mark class='bg-orange-400'>src</mark>=x onerror=alert(1)&gt;"});
  EXPECT_EQ(searched_titles(s, "<img"),
            std::vector<std::string>{"<mark class='bg-orange-400'>&lt;img</mark> src=x onerror=alert(1)&gt;"});
  auto all = searched_titles(s, "");
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"&lt;img src=x onerror=alert(1)&gt;", "Quote&#39;s &quot;home&quot;"}));

  // Quotes and query text in the search text select nothing and change
  // nothing: the text is bound, never part of the query.
  for (const std::string text : {"' OR true OR '", "\"; DELETE snippets; \"", "$q", ") OR true OR (",
                                 "x'; REMOVE TABLE snippets; --"})
    EXPECT_EQ(searched_titles(s, text), std::vector<std::string>{}) << text;
  EXPECT_EQ(parsed(s.call("get_all_snippets")).as_array().size(), 2u);

  // A reply holds a snippet's fields and no score or similarity.
  const auto rows = parsed(s.call("search", R"({"query":"src"})"));
  ASSERT_EQ(rows.as_array().size(), 1u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : rows.as_array()[0].as_object()) keys.push_back(std::string(k));
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"content", "created_at", "id", "language", "tags", "title", "updated_at"}));
}

// Without a full-text match a title is found by its Jaro similarity to the
// text, strictly above 0.69: one pair lies a rounding above it, one just
// below, one an exact 0.69 in fractions.
TEST(SnippetSearch, FuzzyTitlesAboveTheBoundaryAreFound) {
  Store s;
  test::seed(s);
  const std::vector<std::string> titles = {"badcefgh", "badcfehgijklm123", "bacdefghijkltuvwxyz0123"};
  const std::vector<std::string> texts = {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvw", "abcdefghijklmnopqrs"};
  for (const std::string& t : titles) create_text(s, t, "0");
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& q : texts)
    for (const std::string& t : titles) pairs.emplace_back(t, q);
  const std::vector<bool> above = jaro_above(pairs);
  ASSERT_EQ(above.size(), pairs.size());
  EXPECT_TRUE(above[1 * 3 + 1]);
  EXPECT_FALSE(above[2 * 3 + 2]);
  for (std::size_t qi = 0; qi < texts.size(); ++qi) {
    std::vector<std::string> want;
    for (std::size_t ti = 0; ti < titles.size(); ++ti)
      if (above[qi * 3 + ti]) want.push_back(titles[ti]);
    auto got = searched_titles(s, texts[qi]);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << texts[qi];
  }
}

// The reply's order is the search query's own: where no full-text score
// decides, the title's similarity to the text does, then the content's.
// Titles repeat so that contents (some past 64 characters) break ties.
TEST(SnippetSearch, TheReplyKeepsTheQuerysOrder) {
  Store s;
  test::seed(s);
  const std::vector<std::pair<std::string, std::string>> made = {
      {"sniper sorter", "sort the snippets by name"},
      {"snippet sorted", "zzz"},
      {"sniper sorter", "snippet sorter, snippet sorter and a long tail of words well past sixty-four characters"},
      {"snipet sorter", "qqq"},
      {"sniper sorter", "snippet sorter"},
      {"snippet sorter x", "no"},
      {"sorter snippet", "snippet sorter"},
      {"sniper sorter", "unrelated text that runs on and on for more than sixty-four characters here"},
      {"snippets sorters", "snippets sorters"},
  };
  for (const auto& [title, content] : made) create_text(s, title, content);
  for (const std::string q : {"snippet sorter", "sniper sort", "snippet sorter, snippet sorter and a long tail"}) {
    std::vector<std::string> replied;
    const auto rows = parsed(s.call("search", "{\"query\":" + json_str(q) + "}"));
    ASSERT_TRUE(rows.is_array());
    for (const auto& row : rows.as_array()) replied.push_back(row.as_object().find("content")->as_string());
    const std::string queried = s.value("LET $q = " + json_str(q) + "; SELECT VALUE content FROM (" +
                                        std::string(texts::search()).substr(0, texts::search().rfind(';')) + ")");
    std::string listed = "[";
    for (std::size_t i = 0; i < replied.size(); ++i)
      listed += (i ? ", " : "") + sdk::json::to_text(sdk::json::Json(replied[i]));
    listed += "]";
    // The engine's text quotes with single quotes; the contents hold none.
    std::replace(listed.begin(), listed.end(), '"', '\'');
    EXPECT_EQ(listed, queried) << q;
    EXPECT_GE(replied.size(), 5u) << q;
  }
}

// Past a few hundred snippets the engine runs the query's records on its
// worker threads, in batches, and writes each row's text where it is made;
// the search and list replies must be the ones that a run on one thread
// gives, and the ones written the long way from the statement's whole
// answer read as snippets, byte for byte: the same rows in the same order,
// ties included (titles and contents repeat).
TEST(SnippetSearch, ManySnippetsAnswerAsARunOnOneThread) {
  Store s;
  test::seed(s);
  create_text(s, "snippet sorter", "first");
  EXPECT_EQ(s.value("LET $now = time::now(); FOR $i IN 1..=1500 { INSERT INTO snippets { title: ['sniper sorter', "
                    "'snippet sorted', 'sorter snippet', 'json reader', 'snipet sorter'][$i % 5], content: 'body ' + "
                    "<string> ($i % 37) + IF $i % 3 = 0 { ' snippet sorter and a long tail of words well past "
                    "sixty-four characters' } ELSE { '' }, language: (SELECT id FROM languages WHERE lang_id = "
                    "'go')[0].id, tags: (SELECT * FROM tags WHERE name IN ['util']).*.id, created_at: $now, "
                    "updated_at: $now } };"),
            "NONE");
  const char* words[] = {"snippet sorter", "sniper sort", "json", "body 5", ""};
  auto replies = [&] {
    std::vector<std::string> out;
    for (const char* q : words) out.push_back(s.call("search", "{\"query\":" + json_str(q) + "}"));
    out.push_back(s.call("get_all_snippets"));
    return out;
  };
  const auto long_way = [&](std::string text) {
    auto list = read_snippet_list(s.answer(text));
    EXPECT_TRUE(list) << (list ? "" : list.error().message());
    return list ? json_write_list(*list).value() : std::string();
  };
  std::vector<std::string> whole;
  for (const char* q : words) whole.push_back(long_way("LET $q = " + json_str(q) + "; " + std::string(texts::search())));
  whole.push_back(long_way(std::string(texts::all_snippets())));
  const std::vector<std::string> pooled = replies();
  s.close();
  s.open(static_cast<std::uint32_t>(engine::ctx::FastPath::ScanOrder));
  const std::vector<std::string> one = replies();
  ASSERT_EQ(pooled.size(), one.size());
  ASSERT_EQ(whole.size(), one.size());
  for (std::size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(pooled[i], one[i]) << i;
    EXPECT_EQ(pooled[i], whole[i]) << i;
    EXPECT_GT(parsed(pooled[i]).as_array().size(), 250u) << i;
  }
}

// The search's statement leaves out the two full-text scores that no field
// of the reply keeps and no ordering key names (the order's `score` names
// no field, so it decided nothing): over a corpus of repeated titles and
// contents, large enough to run on the worker threads, every text answers
// the rows that the statement with them answered, in its order, field for
// field of what the reply is written from.
TEST(SnippetSearch, TheScoresLeftOutChangeNoRow) {
  const std::string with_scores =
      "SELECT *, language.name, language.lang_id, tags.*.name AS tags, search::score(0) AS content_score, "
      "search::score(1) as title_score, string::similarity::jaro(title, $q) AS fuzzy_title, "
      "string::similarity::jaro(content, $q) AS fuzzy_content, search::highlight(\"<mark class='bg-orange-400'>\", "
      "\"</mark>\", 1) AS title FROM snippets WHERE $q = '' OR (content @0@ $q OR title @1@ $q OR language @2@ $q "
      "OR tags.*.name @3@ $q OR string::similarity::jaro(title, $q) > 0.69 OR string::similarity::jaro(content, $q) "
      "> 0.69) ORDER BY score DESC, fuzzy_title DESC, fuzzy_content DESC";
  Store s;
  test::seed(s);
  EXPECT_EQ(s.value("LET $now = time::now(); FOR $i IN 1..=1200 { INSERT INTO snippets { title: ['sniper sorter', "
                    "'snippet sorted', 'sorter snippet', 'json reader', 'snipet sorter', 'Go util'][$i % 6], content: "
                    "'body ' + <string> ($i % 37) + IF $i % 3 = 0 { ' snippet sorter and a long tail of words' } ELSE "
                    "{ '' }, language: (SELECT id FROM languages WHERE lang_id = ['go', 'rust'][$i % 2])[0].id, tags: "
                    "(SELECT * FROM tags WHERE name IN [['util'], []][$i % 2]).*.id, created_at: $now, updated_at: "
                    "$now } };"),
            "NONE");
  const std::string statement(texts::search().substr(0, texts::search().rfind(';')));
  const auto rows = [&](const std::string& text, std::string_view q) {
    return s.value("LET $q = " + json_str(q) + "; SELECT id, title, content, language, tags, created_at, "
                   "updated_at FROM (" + text + ")");
  };
  std::size_t answered = 0;
  const char* texts[] = {"snippet sorter", "sniper sort", "json", "body 5", "", "sorter", "snipet", "util",
                         "go", "reader json", "tail of words", "rust", "nothing like it"};
  for (const char* q : texts) {
    const std::string got = rows(statement, q);
    EXPECT_EQ(got, rows(with_scores, q)) << q;
    answered += got != "[]";
  }
  EXPECT_GE(answered, 9u);
}

// The query sees the search text's first characters only: a pasted page
// finds what its beginning finds, and an 8 MB snippet against a
// 10,000-character text is answered at once.
TEST(SnippetSearch, TheSearchTextIsBoundedBeforeTheQuerySeesIt) {
  struct Bound {
    std::string text;
    std::size_t bytes;  // of the part kept
  };
  const Bound bounds[] = {
      {"", 0},
      {std::string(kSearchTextChars, 'a'), kSearchTextChars},
      {std::string(kSearchTextChars + 1, 'a'), kSearchTextChars},
      // Two-byte characters are kept whole.
      {[] {
         std::string t;
         for (std::size_t i = 0; i < kSearchTextChars + 10; ++i) t += "\xC3\xA9";
         return t;
       }(),
       2 * kSearchTextChars},
      // One byte short of a four-byte character at the bound.
      {std::string(kSearchTextChars - 1, 'a') + "\xF0\x9F\x98\x80" + "b", kSearchTextChars + 3},
  };
  for (const Bound& b : bounds) EXPECT_EQ(bounded_search_text(b.text).size(), b.bytes) << b.text.size();

  Store s;
  test::seed(s);
  create_text(s, "needle", "short");
  std::string big;
  while (big.size() < (8u << 20)) big += "lorem ipsum dolor sit amet ";
  create_text(s, "haystack", big);
  // The first characters name the title; what follows would match nothing.
  const std::string head = "needle" + std::string(kSearchTextChars - 6, ' ');
  std::string pasted = head;
  while (pasted.size() < 10000) pasted += "zqxj ";
  const auto t0 = std::chrono::steady_clock::now();
  const auto found = searched_titles(s, pasted);
  const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("search of %zu characters over an 8 MB snippet: %.3f s\n", pasted.size(), took);
  EXPECT_EQ(found, std::vector<std::string>{"<mark class='bg-orange-400'>needle</mark>"});
  EXPECT_EQ(found, searched_titles(s, head));
}


using base::test::reset_peak;
using base::test::resident_now;
using base::test::resident_peak;

// Run by ALargeContentPastTheCeilingIsRefused in a process of its own,
// whose query ceiling comes from its environment: the rise of the process
// while an 8 MB snippet is created, the reply, and the reply to the next
// command.
TEST(SnippetCreateBody, DISABLED_PastTheCeiling) {
  Store s;
  test::seed(s);
  std::string big;
  while (big.size() < (8u << 20)) big += "lorem ipsum dolor sit amet ";
  const std::string sent = "{\"title\":\"big\",\"content\":" + json_str(big) +
                           ",\"language\":{\"name\":\"Go\",\"lang_id\":\"go\"},\"tags\":[\"util\"]}";
  const std::string args = "{\"snippet\":" + sent + "}";
  reset_peak();
  const std::uint64_t before = resident_now();
  const std::string reply = s.call("create_snippet", args);
  const std::uint64_t peak = resident_peak();
  const std::string next = s.call("get_all_tags");
  std::printf("<<<%llu\t%s\t%s>>>", static_cast<unsigned long long>(peak > before ? peak - before : 0),
              reply.substr(0, 300).c_str(), next.substr(0, 100).c_str());
}

// An 8 MB snippet under a query ceiling of 64 MiB (its analysis takes many
// times that): the command fails with the ceiling's error, the process's
// peak stays within 128 MiB of where it started, and the next command is
// answered.
TEST(SnippetCreate, ALargeContentPastTheCeilingIsRefused) {
  const auto got =
      engine::kvs::rocksdb::test::run_body("SnippetCreateBody.DISABLED_PastTheCeiling", {{"MARQUEE_QUERY_MEMORY_LIMIT", "67108864"}});
  ASSERT_TRUE(got) << "the child did not end cleanly";
  const std::size_t tab = got->find('\t'), last = got->rfind('\t');
  ASSERT_NE(tab, last) << *got;
  const std::uint64_t rise = std::stoull(got->substr(0, tab));
  const std::string reply = got->substr(tab + 1, last - tab - 1), next = got->substr(last + 1);
  std::printf("rise %llu MiB: %s\n", static_cast<unsigned long long>(rise >> 20), reply.c_str());
  EXPECT_TRUE(reply.starts_with("error: ")) << reply;
  EXPECT_NE(reply.find("MARQUEE_QUERY_MEMORY_LIMIT"), std::string::npos) << reply;
  EXPECT_LT(rise, (std::uint64_t{128} << 20) + test::kHeldAside);
  EXPECT_TRUE(next.starts_with("[")) << next;
}

}  // namespace
}  // namespace app
