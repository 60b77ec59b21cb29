// A page command that fails, or a save that finds no snippet, leaves the
// store as it found it: the tags it named, the snippets, the languages, the
// settings' collections and what the search indexes answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>

#include "app/app_test_env.h"
#include "app/schema.h"

namespace app {
namespace {

using test::Store;

std::string snippet_arg(std::string_view lang_id, std::string_view content, std::string_view tag) {
  return "{\"title\":\"doomed\",\"content\":" + string_json(content) + ",\"language\":{\"name\":\"\",\"lang_id\":" +
         string_json(lang_id) + "},\"tags\":[\"kept\"," + string_json(tag) + "]}";
}

// What the page can see of the store, one reply a line, and what the
// search indexes find for the failed write's words.
std::string seen(Store& s) {
  std::string out;
  for (const char* c : {"get_all_tags", "get_all_snippets", "get_all_languages", "get_settings", "get_all_projects"})
    out.append(c).append(": ").append(s.call(c)).append("\n");
  for (const char* q : {"doomed", "fresh", "kept", "lorem"})
    out.append("search ").append(q).append(": ").append(s.call("search", std::string("{\"query\":\"") + q + "\"}")).append("\n");
  return out;
}

// The lines of `after` that `before` does not hold, each cut short.
std::string changed(const std::string& before, const std::string& after) {
  std::string out;
  std::istringstream in(after);
  for (std::string line; std::getline(in, line);)
    if (before.find(line + "\n") == std::string::npos) out.append(line.substr(0, 300)).append("\n");
  return out;
}

struct Case {
  const char* name;
  // Run on the seeded store before the command: what makes it fail.
  const char* setup;
  const char* command;
  // The arguments, given the key text of the store's one snippet.
  std::function<std::string(const std::string& id)> args;
  // In the error's text: the cause, never that the rest was not run.
  const char* error;
  bool seed_languages = true;
  // The whole reply of a command that answers instead of failing.
  const char* reply = nullptr;
};

std::string big_content() {
  std::string big;
  while (big.size() < (2u << 20)) big += "lorem ipsum dolor sit amet ";
  return big;
}

// Every case on a store of its own, seeded as the page leaves it (schema,
// languages, one snippet with a tag, a collection); prints each case that
// did not fail or changed what the page sees.
TEST(FailedCommandsBody, DISABLED_Table) {
  const std::string big = big_content();
  const std::string update = R"({"id":{"tb":"snippets","id":{"String":")";
  const Case cases[] = {
      {"create, unknown language", "", "create_snippet",
       [](const std::string&) { return "{\"snippet\":" + snippet_arg("klingon", "x", "fresh") + "}"; },
       "Found NONE for field `language`"},
      {"update, unknown language", "", "update_snippet",
       [&](const std::string& id) {
         return update + id + "\"}},\"snippet\":" + snippet_arg("klingon", "x", "fresh") + "}";
       },
       "Found NONE for field `language`"},
      {"create, past the ceiling", "", "create_snippet",
       [&](const std::string&) { return "{\"snippet\":" + snippet_arg("go", big, "fresh") + "}"; },
       "MARQUEE_QUERY_MEMORY_LIMIT"},
      {"update, past the ceiling", "", "update_snippet",
       [&](const std::string& id) { return update + id + "\"}},\"snippet\":" + snippet_arg("go", big, "fresh") + "}"; },
       "MARQUEE_QUERY_MEMORY_LIMIT"},
      {"create, refused by an event", "DEFINE EVENT refuse ON snippets WHEN $event = 'CREATE' THEN { THROW 'no' }",
       "create_snippet", [](const std::string&) { return "{\"snippet\":" + snippet_arg("go", "x", "fresh") + "}"; },
       "An error occurred: no"},
      {"update, refused by an event", "DEFINE EVENT refuse ON snippets WHEN $event = 'UPDATE' THEN { THROW 'no' }",
       "update_snippet",
       [&](const std::string& id) { return update + id + "\"}},\"snippet\":" + snippet_arg("go", "x", "fresh") + "}"; },
       "An error occurred: no"},
      // A save of a snippet deleted in another window.
      {"update, the snippet gone", "DELETE snippets", "update_snippet",
       [&](const std::string& id) { return update + id + "\"}},\"snippet\":" + snippet_arg("go", "x", "fresh") + "}"; },
       nullptr, true, "null"},
      // The last of the seed languages refused: none of them is made.
      {"languages, the last refused",
       "DEFINE EVENT refuse ON languages WHEN $after.lang_id = 'txt' THEN { THROW 'no' }", "initialize_languages",
       [](const std::string&) { return std::string("{}"); }, "An error occurred: no", false},
  };
  std::string faults;
  auto fault = [&](const char* name, const std::string& what) { faults.append(name).append(": ").append(what).append("\n"); };
  for (const Case& c : cases) {
    Store s;
    {
      test::Printed quiet;
      EXPECT_EQ(s.call("init_db"), "null");
      if (c.seed_languages) {
        EXPECT_EQ(s.call("initialize_languages"), "null");
      }
    }
    std::string id;
    if (c.seed_languages) {
      const std::string made = s.call("create_snippet", "{\"snippet\":" + snippet_arg("go", "first", "kept") + "}");
      const std::size_t at = made.find("{\"String\":\"");
      if (at == std::string::npos) {
        fault(c.name, "the seed snippet was not made: " + made.substr(0, 200));
        continue;
      }
      id = made.substr(at + 11, made.find('"', at + 11) - at - 11);
    }
    EXPECT_NE(s.call("update_settings", R"({"settings":{"theme":"dark","folders":[{"id":"f1","title":"Work",)"
                                        R"("expanded":true,"children":[],"parent_id":null}]}})")
                  .substr(0, 6),
              "error:");
    if (*c.setup) s.query(c.setup);
    const std::string before = seen(s);
    std::string reply;
    {
      test::Printed quiet;
      reply = s.call(c.command, c.args(id));
    }
    if (c.reply ? reply != c.reply : !reply.starts_with("error: ") || reply.find(c.error) == std::string::npos)
      fault(c.name, "answered " + reply.substr(0, 300));
    if (const std::string after = seen(s); after != before) fault(c.name, "the store changed: " + changed(before, after));
  }
  std::printf("<<<%s>>>", faults.c_str());
}

// The table under a query ceiling of 4 MiB, which a 2 MB content passes
// while it is indexed and every other command fits.
TEST(FailedCommands, LeaveTheStoreAsItWas) {
  const auto got = engine::kvs::rocksdb::test::run_body("FailedCommandsBody.DISABLED_Table",
                                                         {{"MARQUEE_QUERY_MEMORY_LIMIT", "4194304"}});
  ASSERT_TRUE(got) << "the child did not end cleanly";
  EXPECT_EQ(*got, "");
}

// init_db's definitions are one transaction: one that fails for another
// reason than existing leaves a fresh store without any of the schema.
TEST(FailedCommands, AFailedInitDbDefinesNothing) {
  Store s;
  const auto& more = texts::analyzer_and_indexes();
  const std::string fresh = s.value("INFO FOR DB");
  test::Printed quiet;
  ASSERT_FALSE(init_db_with(s.client(), std::string(texts::schema()) + "\nTHROW 'hook';", {more.begin(), more.end()}));
  EXPECT_EQ(s.value("INFO FOR DB"), fresh);
}

}  // namespace
}  // namespace app
