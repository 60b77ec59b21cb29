/*
 * Drives the settings commands by name with JSON arguments and compares the reply text, mostly
 * byte for byte. Each test opens a store of its own, so no settings carry over between tests. What
 * `update_settings` answers is checked against its input and, in most tests, against a later
 * `get_settings`, so a reply that was not stored would show. Failures come back through the same
 * text with an "error: " prefix.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/store_test_env.h"

namespace app {
namespace {

constexpr std::string_view kArgs = "invalid args `settings` for command `update_settings`: ";

// The text is spliced in unescaped, so it must be one complete JSON value: `5` gives
// {"settings":5}.
std::string with_settings(std::string_view settings) { return "{\"settings\":" + std::string(settings) + "}"; }

TEST(Settings, AFreshStoreHasNoneUntilTheFirstUpdate) {
  test::CommandStore s;
  EXPECT_EQ(s.text("get_settings"), "error: {\"Db\":\"Can not execute statement using value 'Failed to get settings'\"}");
  EXPECT_EQ(s.text("update_settings", with_settings(R"({"theme":"dark","folders":[]})")),
            R"({"theme":"dark","folders":[]})");
  EXPECT_EQ(s.text("get_settings"), R"({"theme":"dark","folders":[]})");
  // Every key of an item is written, in field order, absent ones as null.
  EXPECT_EQ(s.text("update_settings", with_settings(R"({"folders":[{"parent_id":"p","title":"T","id":"a"}],"theme":"system"})")),
            R"({"theme":"system","folders":[{"id":"a","title":"T","expanded":null,"children":null,"parent_id":"p"}]})");
  // A shorter list replaces the stored one whole.
  EXPECT_EQ(s.text("update_settings", with_settings(R"({"theme":"light","folders":[]})")),
            R"({"theme":"light","folders":[]})");
  EXPECT_EQ(s.text("get_settings"), R"({"theme":"light","folders":[]})");
}

// A tree five levels deep comes back as sent, compared by Python's json.
TEST(Settings, DeepTreesComeBackUnchanged) {
  std::string tree = R"({"id":"e","title":"E","expanded":false,"children":[],"parent_id":"d"})";
  // Built from the inside out: the first pass wraps e in d beside a leaf "xd", the last makes a
  // the root, giving a, b, c, d, e. The wrapped levels keep a null parent_id although they are
  // nested, and that too must come back as sent.
  for (char level : std::string("dcba")) {
    const std::string id(1, level);
    tree = R"({"id":")" + id + R"(","title":"T)" + id + R"(","expanded":true,"children":[)" + tree +
           R"(,{"id":"x)" + id + R"(","title":"snippet","expanded":null,"children":null,"parent_id":")" + id +
           R"("}],"parent_id":null})";
  }
  const std::string sent = R"({"theme":"dark","folders":[)" + tree + "]}";
  test::CommandStore s;
  const std::string back = s.text("update_settings", with_settings(sent));
  const std::string read = s.text("get_settings");
  EXPECT_EQ(read, back);
  const std::string sent_file = s.dir / "sent.json", back_file = s.dir / "back.json";
  std::ofstream(sent_file) << sent;
  std::ofstream(back_file) << back;
  EXPECT_EQ(sdk::test::run_tool("python3 -c 'import json,sys; a, b = (json.load(open(p)) for p in sys.argv[1:]); "
                                "print(a == b)' " + sent_file + " " + back_file),
            "True\n");
}

TEST(Settings, RefusalsComeBeforeTheStoreIsTouched) {
  test::CommandStore s;
  // Keys stand in field order with the null spelled out, so the reply can equal this text exactly.
  const std::string stored = R"({"theme":"dark","folders":[{"id":"a","title":"A","expanded":true,"children":[],"parent_id":null}]})";
  ASSERT_EQ(s.text("update_settings", with_settings(stored)), stored);
  struct Case {
    std::string settings, cause;
  };
  // The two array cases give a struct by position: ["dark"] has one of the two elements of
  // Settings, and ["a","A",null] three of the five of FolderItem.
  const Case cases[] = {
      {R"({"theme":"Dark","folders":[]})", "unknown variant `Dark`, expected one of `light`, `dark`, `system`"},
      {R"({"theme":"dark"})", "missing field `folders`"},
      {R"({"folders":[]})", "missing field `theme`"},
      {R"({"theme":"dark","folders":[{"id":"a"}]})", "missing field `title`"},
      {R"({"theme":"dark","folders":[{"title":"a"}]})", "missing field `id`"},
      {R"(["dark"])", "struct Settings with 2 elements"},
      {R"(["dark",[["a","A",null]]])", "struct FolderItem with 5 elements"},
      {R"(5)", "invalid type: "},
  };
  for (const auto& c : cases) {
    const std::string got = s.text("update_settings", with_settings(c.settings));
    EXPECT_TRUE(got.starts_with("error: \"" + std::string(kArgs))) << got;
    EXPECT_NE(got.find(c.cause), std::string::npos) << c.settings << " -> " << got;
    // Read after every refusal, so a case that wrote anything is named by its own settings text.
    EXPECT_EQ(s.text("get_settings"), stored) << c.settings;
  }
  EXPECT_EQ(s.text("update_settings", "{}"),
            "error: " + test::quoted(std::string(kArgs) + "command update_settings missing required key settings"));
}

// The lock holds across the merge and the create: one tree wins whole.
TEST(Settings, ConcurrentUpdatesNeverMix) {
  test::CommandStore s;
  const std::string a = R"({"theme":"dark","folders":[{"id":"a","title":"A","expanded":null,"children":null,"parent_id":null}]})";
  const std::string b = R"({"theme":"light","folders":[{"id":"b","title":"B","expanded":true,"children":[],"parent_id":null},{"id":"c","title":"C","expanded":null,"children":null,"parent_id":"b"}]})";
  std::string ra, rb;
  // Each thread writes only its own string, and both are read after the joins.
  std::thread ta([&] { ra = s.text("update_settings", with_settings(a)); });
  std::thread tb([&] { rb = s.text("update_settings", with_settings(b)); });
  ta.join();
  tb.join();
  // Each caller gets its own tree back, even when the other update has since replaced it in the
  // store.
  EXPECT_EQ(ra, a);
  EXPECT_EQ(rb, b);
  const std::string now = s.text("get_settings");
  // Either thread may finish last, so both trees are accepted, but no blend such as theme "light"
  // with folder "a".
  EXPECT_TRUE(now == a || now == b) << now;
}

// A record written around the commands reads as settings or fails whole.
TEST(Settings, AStoredRecordWithoutFoldersFailsTheRead) {
  test::CommandStore s;
  // The query writes the record directly, past the argument check that refuses a missing `folders`
  // in `update_settings`. Without this record the read would fail with the fresh store's error
  // instead.
  ASSERT_TRUE(s.call("run_query", R"({"query":"CREATE settings:global CONTENT { theme: 'dark' }"})").ok);
  EXPECT_EQ(s.text("get_settings"), "error: {\"Db\":\"Serialization error: missing field `folders`\"}");
}

}  // namespace
}  // namespace app
