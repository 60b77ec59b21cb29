#include "engine/ds/import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/ds/ds_test_env.h"
#include "engine/syn/query.h"

namespace engine::ds {
namespace {

using fixture::Engine;
using fixture::Lines;

// The text in chunks of `chunk` bytes, then the end.
ImportSource chunks(std::string text, std::size_t chunk) {
  auto at = std::make_shared<std::size_t>(0);
  return [text = std::move(text), chunk, at]() -> ImportRead {
    if (*at >= text.size()) return std::optional<std::string>();
    std::string part = text.substr(*at, chunk);
    *at += part.size();
    return std::optional<std::string>(std::move(part));
  };
}

Lines import(Engine& e, const std::string& text, std::size_t chunk) {
  return fixture::lines(e.ds->process_import(e.session, nullptr, chunks(text, chunk)));
}

// Whatever the input's chunks, the same statements come out of it.
constexpr std::size_t kChunks[] = {1, 7, 4096, 1 << 20};

TEST(Import, StatementsComeOutWhateverTheChunks) {
  const std::string big(10'000, 'x');
  struct Case {
    std::string text;
    Lines expected;
  } cases[] = {
      {"RETURN 1; RETURN 2", {"1", "2"}},
      {"RETURN 1; RETURN 2;", {"1", "2"}},
      {";;; ;\n; ", {}},
      {"", {}},
      {";RETURN 'é';;RETURN 'ü'", {"'é'", "'ü'"}},
      // Longer than the first threshold: it grows until the statement fits.
      {"RETURN '" + big + "'; RETURN 3", {"'" + big + "'", "3"}},
      {"BEGIN; CREATE t:1; CREATE t:2; COMMIT; SELECT VALUE id FROM t",
       {"[{ id: t:1 }]", "[{ id: t:2 }]", "[t:1, t:2]"}},
  };
  for (std::size_t chunk : kChunks) {
    for (const Case& c : cases) {
      Engine e;
      EXPECT_EQ(import(e, c.text, chunk), c.expected) << c.text.substr(0, 40) << " in chunks of " << chunk;
    }
  }
}

TEST(Import, ASyntaxErrorEndsTheImportRenderedAgainstItsStatement) {
  // The third statement and everything after it, as the query parser
  // renders it on its own.
  const std::string third = "SELECT * FROM t WHERE;\nRETURN 4";
  auto alone = syn::parse(third);
  ASSERT_FALSE(alone);
  for (std::size_t chunk : kChunks) {
    Engine e;
    Lines got = import(e, "RETURN 1;\nRETURN 2;\n" + third, chunk);
    EXPECT_EQ(got, (Lines{"1", "2", "error: " + alone.error().message()})) << "in chunks of " << chunk;
  }
}

// The statement an error is shown against may hold ill-formed UTF-8: each
// maximal ill-formed part is one U+FFFD, and the byte that cut a character
// short is shown as it stands.
TEST(Import, AnErrorShowsAnIllFormedStatementWithItsBytesReplaced) {
  for (std::size_t chunk : kChunks) {
    Engine e;
    Lines got = import(e, "RETURN 1;\nSELECT * FROM t WHERE; RETURN '\xC3(2)';", chunk);
    ASSERT_EQ(got.size(), 2u) << "in chunks of " << chunk;
    EXPECT_NE(got[1].find("RETURN '\xEF\xBF\xBD(2)';"), std::string::npos) << got[1] << " in chunks of " << chunk;
  }
}

TEST(Import, AStatementCutOffByTheEndOfTheInputIsFinal) {
  // Once the input is complete more text cannot come: the error is given
  // at once instead of parsing again and again.
  for (const std::string& text : {std::string("RETURN 1; SELECT * FROM"), std::string("RETURN 1; RETURN '"),
                                  std::string("RETURN 1; RETURN {"), "RETURN 1; RETURN " + std::string(20'000, '[')}) {
    Engine e;
    Lines got = import(e, text, 4096);
    ASSERT_EQ(got.size(), 2u) << text;
    EXPECT_EQ(got[0], "1");
    EXPECT_TRUE(got[1].starts_with("error: Parse error: ")) << got[1].substr(0, 200);
  }
}

TEST(Import, AReadErrorIsTheLastResponse) {
  Engine e;
  int reads = 0;
  ImportSource failing = [&]() -> ImportRead {
    if (reads++ == 0) return std::optional<std::string>("RETURN 1; RETURN 2; RET");
    return std::unexpected(std::string("disk gone"));
  };
  // Below the threshold nothing is parsed before the error is read.
  EXPECT_EQ(fixture::lines(e.ds->process_import(e.session, nullptr, failing)),
            (Lines{"error: Received error while streaming query: disk gone."}));
}

TEST(Import, StatementsRunWhileLaterBytesAreUnread) {
  Engine e;
  // The first statement runs before the source is asked for its second
  // chunk: the second read sees its record.
  std::string first = "CREATE t:1;" + std::string(5000, ' ');
  int reads = 0;
  bool seen = false;
  ImportSource source = [&]() -> ImportRead {
    ++reads;
    if (reads == 1) return std::optional<std::string>(first);
    if (reads == 2) {
      seen = e.run("SELECT VALUE id FROM t") == Lines{"[t:1]"};
      return std::optional<std::string>("RETURN 2");
    }
    return std::optional<std::string>();
  };
  EXPECT_EQ(fixture::lines(e.ds->process_import(e.session, nullptr, source)), (Lines{"[{ id: t:1 }]", "2"}));
  EXPECT_TRUE(seen);
}

TEST(Import, TheThresholdDoublesOnlyWhenNothingWasTaken) {
  // One statement of 20 000 bytes read in chunks of 1000: attempts at
  // 4096, 8192 and 16384 bytes take nothing; at 32768 the input has ended.
  const std::string text = "RETURN '" + std::string(20'000, 'y') + "'";
  ImportStatementStream s(chunks(text, 1000));
  auto first = s.next();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(s.threshold(), 32768u);
  EXPECT_FALSE(s.next());
}

TEST(Import, SessionChecksComeFirst) {
  Engine e;
  ctx::Variables vars{{"auth", sql::Value(1)}};
  int reads = 0;
  ImportSource counted = [&]() -> ImportRead {
    ++reads;
    return std::optional<std::string>();
  };
  EXPECT_EQ(fixture::lines(e.ds->process_import(e.session, &vars, counted)),
            (Lines{"failed: 'auth' is a protected variable and cannot be set"}));
  EXPECT_EQ(reads, 0);
}

}  // namespace
}  // namespace engine::ds
