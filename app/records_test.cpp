/*
 * Feeds literal JSON and engine text through the record readers and writers and compares the
 * results with fixed strings, with the record that was written, or with a second route to the same
 * text. The small helpers turn literals into parsed inputs and snippets into JSON, so the tests
 * deal in text at both ends. The central check sends the same engine rows through the list writer
 * row by row, through its two halves, and through whole records. All three must give the same
 * bytes or the same error message. The last test covers the block buffer that holds such a reply.
 */
#include "app/records_io.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/syn/expr.h"
#include "sdk/content/value.h"
#include "sdk/json/parse.h"

namespace app {
namespace {

// A text that does not parse is reported here without ending the test: the caller gets a default
// Json, and its own assertion decides whether to go on.
sdk::json::Json parse(std::string_view text) {
  auto j = sdk::json::parse(text);
  EXPECT_TRUE(j) << text;
  return j ? std::move(*j) : sdk::json::Json();
}

std::string written(const Snippet& s) {
  std::string out;
  EXPECT_TRUE(json_write(out, s));
  return out;
}

// Reads engine syntax rather than JSON, so a literal can hold what JSON has no form for: record
// ids, NONE, datetimes and decimals.
engine::sql::Value value(std::string_view text) {
  auto v = engine::syn::value(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : engine::sql::Value();
}

// Leaves out exactly the three optional fields of a snippet: id, created_at and updated_at.
constexpr std::string_view kBare = R"({"title":"t","content":"c","language":{"name":"C++","lang_id":"cpp"},"tags":["a"]})";

TEST(Records, AbsentFieldsAreWrittenAsNullInFieldOrder) {
  auto s = read_snippet_json(parse(kBare));
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_FALSE(s->id);
  EXPECT_FALSE(s->created_at);
  EXPECT_EQ(written(*s),
            R"({"id":null,"title":"t","content":"c","language":{"name":"C++","lang_id":"cpp"},"tags":["a"],)"
            R"("created_at":null,"updated_at":null})");
  // The key is a string, so it is written under "String"; an integer key would go under "Number".
  s->id = engine::sql::Thing{"snippets", engine::sql::Id(std::string("k"))};
  EXPECT_TRUE(written(*s).starts_with(R"({"id":{"tb":"snippets","id":{"String":"k"}},"title")")) << written(*s);
  EXPECT_EQ(*json_write_list({}), "[]");
  EXPECT_EQ(*json_write_list({*s}), "[" + written(*s) + "]");
}

TEST(Records, JsonReadingRefusesWhatTheRecordIsNot) {
  // The error is a fragment looked for anywhere in the message, so the reader may put more text
  // around it.
  struct Case {
    std::string json;
    std::string error;
  };
  const std::string lang = R"({"name":"C","lang_id":"c"})";
  // A record may also come as an array of its fields in description order, and a snippet has
  // seven. Six elements are too few and eight too many, each with its own message. The row of
  // table "settings" is well formed as a record and is refused only by the second look at its id.
  const Case cases[] = {
      {R"({"title":"t","content":"c","language":"cpp","tags":[]})", "expected struct Language"},
      {R"([null,"t","c",)" + lang + R"(,[],null])", "invalid length 6, expected struct Snippet with 7 elements"},
      {R"([null,"t","c",)" + lang + R"(,[],null,null,1])", "invalid length 8, expected fewer elements in array"},
      {R"({"id":{"tb":"settings","id":{"String":"global"}},"title":"t","content":"c","language":)" + lang +
           R"(,"tags":[]})",
       "expected a single record id of table `snippets`"},
      {R"({"id":"snippets:abc","title":"t","content":"c","language":)" + lang + R"(,"tags":[]})",
       "invalid type: string \"snippets:abc\""},
  };
  for (const auto& c : cases) {
    auto s = read_snippet_json(parse(c.json));
    ASSERT_FALSE(s) << c.json;
    EXPECT_NE(s.error().message.find(c.error), std::string::npos) << s.error().message;
  }
  // The accepted counterpart of the two arrays above: exactly seven elements, with null standing
  // for the absent id and times.
  auto seven = read_snippet_json(parse(R"([null,"t","c",)" + lang + R"(,[],null,null])"));
  EXPECT_TRUE(seven) << seven.error().message;

  auto project = read_project_json(parse(R"({"title":"p","content":"c","snippets":"","created_at":"now"})"));
  EXPECT_FALSE(project);
  // A null list of tags reads as absent, not as an empty list.
  auto no_tags = read_project_json(parse(R"({"title":"p","content":"c","snippets":[],"tags":null,"created_at":"n"})"));
  ASSERT_TRUE(no_tags) << no_tags.error().message;
  EXPECT_FALSE(no_tags->tags);
}

TEST(Records, EngineResultsReadByFieldName) {
  // Extra fields such as search scores are passed over.
  auto row = read_snippet(value("{ id: snippets:k, title: 't', content: 'c', score: 1.5, tags: ['x'], "
                                "language: { name: 'Go', lang_id: 'go' }, created_at: NONE }"));
  ASSERT_TRUE(row) << row.error().message();
  EXPECT_EQ(row->id->to_string(), "snippets:k");
  EXPECT_FALSE(row->created_at);

  // Here the language is a link to a record instead of an object holding its fields, so the
  // reading ends at the language's first field.
  auto stored = read_snippet(value("{ title: 't', content: 'c', tags: [], language: languages:go }"));
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(), "Serialization error: missing field `name`");

  // Language and tags are missing as well, but the error names title, the first required field in
  // description order; the id before it is optional.
  auto missing = read_snippet_list(value("[{ content: 'c' }]"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Serialization error: missing field `title`");

  using sdk::content::Content;
  // Built as a list of entries, which can carry the same key twice, so that the duplicate reaches
  // the reader.
  std::vector<sdk::content::Entry> twice;
  twice.emplace_back(Content::string("title"), Content::string("a"));
  twice.emplace_back(Content::string("title"), Content::string("b"));
  auto dup = sdk::content::read<Snippet>(Content::map(std::move(twice)), sdk::content::Settings{false, true});
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "Serialization error: duplicate field `title`");
}

// Written, then read back: the same record.
TEST(Records, WrittenRecordsReadBackUnchanged) {
  // A fixed seed gives the same records in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  auto text = [&](int n) {
    std::string s;
    // Strings rather than single bytes, because the last two entries are UTF-8 sequences of two
    // and three bytes that must not be split. The length asked for thus counts entries: text(3)
    // can be nine bytes long.
    static const char* const alphabet[] = {"a", "b", " ", "\"", "\\", "\n", "\x01", "/", "\xc3\xa9", "\xe2\x82\xac"};
    for (int i = 0; i < n; ++i) s += alphabet[rng() % std::size(alphabet)];
    return s;
  };
  for (int i = 0; i < 200; ++i) {
    Snippet s;
    // An id's key has one to five entries, never none, while the title and content below may be
    // empty.
    if (rng() % 2) s.id = engine::sql::Thing{"snippets", engine::sql::Id(text(1 + rng() % 5))};
    s.title = text(rng() % 8);
    s.content = text(rng() % 40);
    s.language = {text(3), text(2)};
    for (int t = rng() % 4; t > 0; --t) s.tags.push_back(text(3));
    if (rng() % 2) s.created_at = "2024-01-02T03:04:05Z";
    const std::string j = written(s);
    auto back = read_snippet_json(parse(j));
    ASSERT_TRUE(back) << j << ": " << back.error().message;
    EXPECT_EQ(*back, s) << j;
  }
}

}  // namespace

// The reply written from the rows themselves is exactly the one written
// from the snippets read out of them, or fails with exactly that reading's
// error: rows of the plain shapes the snippet queries give, and rows of
// every other shape, which take the long way.
TEST(Records, RowsWrittenDirectlyAsTheSnippetsReadFromThem) {
  const std::string lang = "language: { name: 'C++', lang_id: 'cpp' }";
  // Closes the object it is appended to, so a row is an opening brace, its first fields and this.
  // Cutting the last two characters, " }", opens the object again for the time fields.
  const std::string rest = ", content: 'c', " + lang + ", tags: ['a', 'b'] }";
  std::vector<std::string> rows = {
      "[]",
      "[{ id: snippets:k, title: 't'" + rest + "]",
      "[{ id: snippets:7, title: 't'" + rest + ", { title: 'u'" + rest + "]",
      "[{ id: other:-5, title: 't'" + rest + ", { id: snippets:⟨q\"u\\te é\n⟩, title: 'u'" + rest + "]",
      // Texts that need escapes, and what is not ASCII.
      "[{ title: \"q\\\"uote\\\\back\\nline\\ttab\\u0001 é 京 \", content: '" + std::string(100, 'x') +
          "\\u001f', " + lang + ", tags: ['\\\\', '\"'] }]",
      // Times: a datetime, a text, NONE, NULL.
      "[{ title: 't'" + rest.substr(0, rest.size() - 2) +
          ", created_at: d'2024-02-03T04:05:06.789Z', updated_at: '2024' }]",
      "[{ title: 't'" + rest.substr(0, rest.size() - 2) + ", created_at: NONE, updated_at: NULL }]",
      // Fields no snippet has, in the row and in the language.
      "[{ title: 't', content: 'c', content_score: 1.5, fuzzy_title: 0.2, language: { id: languages:x, name: 'C', "
      "lang_id: 'c' }, tags: [] }]",
      "[{ id: NONE, title: 't'" + rest + "]",
      // Shapes read another way, or refused: the long way decides.
      "[{ title: 1" + rest + "]",
      "[{ title: 1.5dec" + rest + "]",
      "[{ title: d'2024-01-01T00:00:00Z'" + rest + "]",
      "[{ title: 't', content: 'c', language: 'cpp', tags: [] }]",
      "[{ title: 't', content: 'c', language: { name: 'C' }, tags: [] }]",
      "[{ title: 't', content: 'c', language: { name: 1, lang_id: 'c' }, tags: [] }]",
      "[{ title: 't', content: 'c', " + lang + ", tags: ['a', 1] }]",
      "[{ title: 't', content: 'c', " + lang + ", tags: 'a' }]",
      "[{ title: 't', content: 'c', " + lang + " }]",
      "[{ content: 'c', " + lang + ", tags: [] }]",
      "[{ id: snippets:u'0190e4a6-4b71-7c4e-8e0a-2b1f6c2a9d11', title: 't'" + rest + "]",
      "[{ id: snippets:['a', 1], title: 't'" + rest + "]",
      "[{ id: 'snippets:k', title: 't'" + rest + "]",
      "[{ title: 't'" + rest.substr(0, rest.size() - 2) + ", created_at: 5 }]",
      "[{ title: 't'" + rest + ", 'row']",
      "[{ title: 't'" + rest + ", { title: 2" + rest + "]",
      "{ title: 't'" + rest,
      "'text'",
      "NONE",
      "[]",
  };
  // Long lists, one with a row of another shape among its last, and one of
  // a row longer than a block of the reply.
  auto long_list = [&](std::size_t n, std::size_t odd) {
    // The row at index odd gets a number for its title, which the direct writing does not take;
    // the others have integer keys and a title with a line break to escape.
    std::string t = "[";
    for (std::size_t i = 0; i < n; ++i)
      t += (i ? ", " : "") + std::string(i == odd ? "{ title: 1" : "{ id: snippets:" + std::to_string(i) + ", title: 't\\n" +
                                                                   std::to_string(i % 7) + "'") + rest;
    return t + "]";
  };
  // Index 5000 is past the 4500 rows, so this list has no odd row; in the next one it comes after
  // 4400 rows already written directly.
  rows.push_back(long_list(4500, 5000));
  rows.push_back(long_list(4500, 4400));
  // At 5 MiB the item passes the 1 MiB the writer keeps for its next one, so the short row after
  // it is written with a fresh buffer.
  rows.push_back("[{ title: 'long', content: '" + std::string(5u << 20, 'x') + "', " + lang + ", tags: [] }" +
                 ", { title: 't'" + rest + "]");
  for (const std::string& text : rows) {
    SCOPED_TRACE(text.substr(0, 200));
    const engine::sql::Value v = value(text);
    // As the engine hands a statement's answer on: an array's rows, or the
    // one value.
    sdk::Result<std::string> direct = [&]() -> sdk::Result<std::string> {
      SnippetListWriter list;
      // Each route moves the rows out of its own copy, which leaves v whole for the next route.
      auto copy = v.try_copy().value();
      if (!copy.is_array()) copy = engine::sql::Value(engine::sql::Array{std::move(copy)});
      for (engine::sql::Value& row : copy.as_array())
        if (auto w = list.row(std::move(row)); !w) return std::unexpected(w.error());
      return std::move(list).finish().str();
    }();
    // Each row's text made apart and kept in the list as made, as a scan
    // on the pool's workers hands them on.
    sdk::Result<std::string> halves = [&]() -> sdk::Result<std::string> {
      SnippetListWriter list;
      auto copy = v.try_copy().value();
      if (!copy.is_array()) copy = engine::sql::Value(engine::sql::Array{std::move(copy)});
      for (engine::sql::Value& row : copy.as_array()) {
        // The item's text ends with its comma; finish takes off the last one before it closes the
        // list.
        auto item = SnippetListWriter::item(std::move(row));
        if (!item) return std::unexpected(item.error());
        if (auto w = list.item_text(std::move(*item)); !w) return std::unexpected(w.error());
      }
      return std::move(list).finish().str();
    }();
    // The reference for the other two: the whole list is read into records before anything is
    // written.
    sdk::Result<std::string> through = [&]() -> sdk::Result<std::string> {
      auto copy = v.try_copy().value();
      if (!copy.is_array()) copy = engine::sql::Value(engine::sql::Array{std::move(copy)});
      auto list = read_snippet_list(std::move(copy));
      if (!list) return std::unexpected(list.error());
      return json_write_list(*list);
    }();
    // Once all three agree on success or failure, testing direct alone is enough to read the
    // values or errors of the others.
    ASSERT_EQ(direct.has_value(), through.has_value());
    ASSERT_EQ(halves.has_value(), through.has_value());
    if (direct) {
      EXPECT_EQ(*direct, *through);
      EXPECT_EQ(*halves, *through);
    } else {
      EXPECT_EQ(direct.error().message(), through.error().message());
      EXPECT_EQ(halves.error().message(), through.error().message());
    }
  }
}

// A reply is kept in blocks that grow to their largest size and no
// further, and reads back as the text appended, however it was cut.
TEST(Records, ReplyTextHoldsWhatWasAppended) {
  std::mt19937 rng(3);
  ReplyText t;
  std::string want;
  while (want.size() < (ReplyText::kLastBlock * 3)) {
    // About one piece in three may be up to four bytes longer than the largest block, so some
    // appends can span blocks; the rest are under 200 bytes and may be empty.
    std::string piece(rng() % 3 == 0 ? rng() % (ReplyText::kLastBlock + 5) : rng() % 200, 'a' + rng() % 26);
    t.append(piece);
    want += piece;
  }
  EXPECT_EQ(t.size(), want.size());
  EXPECT_TRUE(t == want);
  EXPECT_FALSE(t == want.substr(1));
  // The margin of 64 allows for a string whose capacity is somewhat more than was reserved.
  for (const std::string& b : t.blocks()) EXPECT_LE(b.capacity(), ReplyText::kLastBlock + 64);
  EXPECT_EQ(t.str(), want);
  // Called on an rvalue, so it comes after the checks that still read t.
  EXPECT_EQ(std::move(t).take(), want);
  EXPECT_EQ(ReplyText("abc").blocks().size(), 1u);
  EXPECT_EQ(ReplyText("abc").str(), "abc");
}

}  // namespace app
