#include "app/texts.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/syn/query.h"

namespace app {
namespace {

std::string index_statement(std::string_view name, std::string_view field) {
  return "DEFINE INDEX " + std::string(name) + " ON snippets FIELDS " + std::string(field) +
         " SEARCH ANALYZER snippet_analyzer BM25(1.2,0.75) DOC_IDS_ORDER 100 DOC_LENGTHS_ORDER 100 POSTINGS_ORDER 100 "
         "TERMS_ORDER 100 DOC_IDS_CACHE 100 DOC_LENGTHS_CACHE 100 POSTINGS_CACHE 100 TERMS_CACHE 100 HIGHLIGHTS;";
}

TEST(Texts, SchemaIsLaidOutByteForByte) {
  const std::string banner = "-- " + std::string(30, '-');
  const std::vector<std::string> lines = {
      "DEFINE TABLE snippets TYPE NORMAL SCHEMAFULL PERMISSIONS NONE;",
      "",
      banner,
      "-- FIELDS",
      banner,
      "",
      "DEFINE FIELD content ON snippets TYPE string PERMISSIONS FULL;",
      "DEFINE FIELD created_at ON snippets TYPE datetime PERMISSIONS FULL;",
      "DEFINE FIELD language ON snippets TYPE record<languages> PERMISSIONS FULL;",
      "DEFINE FIELD tags ON snippets TYPE array<record<tags>> PERMISSIONS FULL;",
      "DEFINE FIELD tags[*] ON snippets TYPE record<tags> PERMISSIONS FULL;",
      "DEFINE FIELD title ON snippets TYPE string PERMISSIONS FULL;",
      "DEFINE FIELD updated_at ON snippets TYPE datetime PERMISSIONS FULL;",
      "",
      banner,
      "-- INDEXES",
      banner,
      "",
      index_statement("snippet_content_index", "content"),
      index_statement("snippet_language_index", "language"),
      index_statement("snippet_tags_index", "tags"),
      index_statement("snippet_tags_name_index", "tags[*].name"),
      index_statement("snippet_title_index", "title"),
  };
  std::string expected;
  for (std::size_t i = 0; i < lines.size(); ++i) expected += (i ? "\n" : "") + lines[i];
  EXPECT_EQ(texts::schema(), expected);
  EXPECT_EQ(texts::schema().size(), 2059u);
}

TEST(Texts, AnalyzerIndexesListAndSearchAreExact) {
  const auto& more = texts::analyzer_and_indexes();
  EXPECT_EQ(more[0], "DEFINE ANALYZER snippet_analyzer TOKENIZERS blank, punct, camel FILTERS lowercase, edgengram(3, 10)");
  EXPECT_EQ(more[1],
            "DEFINE INDEX snippet_content_index ON TABLE snippets FIELDS content SEARCH ANALYZER snippet_analyzer BM25 "
            "HIGHLIGHTS");
  EXPECT_EQ(more[2],
            "DEFINE INDEX snippet_title_index ON TABLE snippets FIELDS title SEARCH ANALYZER snippet_analyzer BM25 "
            "HIGHLIGHTS");

  const std::string s12(12, ' '), s16(16, ' ');
  const std::string all = "\n" + s12 + "SELECT\n" + s16 + "id,\n" + s16 + "title,\n" + s16 + "content,\n" + s16 +
                          "language.*,\n" + s16 + "array::map(tags, |$t| $t.name) AS tags,\n" + s16 + "created_at,\n" +
                          s16 + "updated_at\n" + s12 + "FROM   snippets\n" + s12 + "FETCH  language, tags;\n" +
                          std::string(8, ' ');
  EXPECT_EQ(texts::all_snippets(), all);
  EXPECT_EQ(texts::all_snippets().size(), 298u);

  const std::string search =
      "SELECT *, language.name, language.lang_id, tags.*.name AS tags, search::score(0) AS content_score, "
      "search::score(1) as title_score, string::similarity::jaro(title, $q) AS fuzzy_title, "
      "string::similarity::jaro(content, $q) AS fuzzy_content, search::highlight(" +
      std::string("\"<mark class='bg-orange-400'>\", \"</mark>\"") +
      ", 1) AS title FROM snippets WHERE $q = '' OR (content @0@ $q OR title @1@ $q OR language @2@ $q OR "
      "tags.*.name @3@ $q OR string::similarity::jaro(title, $q) > 0.69 OR string::similarity::jaro(content, $q) > "
      "0.69) ORDER BY score DESC, fuzzy_title DESC, fuzzy_content DESC;";
  EXPECT_EQ(texts::search(), search);
  EXPECT_EQ(texts::search().size(), 570u);
}

TEST(Texts, EveryTextParsesIntoItsStatements) {
  struct Case {
    std::string_view text;
    std::size_t statements;
  };
  const auto& more = texts::analyzer_and_indexes();
  const Case cases[] = {{texts::schema(), 13}, {more[0], 1}, {more[1], 1}, {more[2], 1},
                        {texts::all_snippets(), 1}, {texts::search(), 1}};
  for (const auto& c : cases) {
    auto q = engine::syn::parse(c.text);
    ASSERT_TRUE(q) << c.text << ": " << q.error().message();
    EXPECT_EQ(q->statements.size(), c.statements) << c.text;
  }
}

TEST(Texts, SeedLanguagesAreTheTwentySixPairs) {
  const std::vector<std::pair<std::string, std::string>> want = {
      {"JavaScript", "javascript"}, {"TypeScript", "typescript"}, {"Python", "python"}, {"Java", "java"},
      {"C", "c"},                   {"C++", "cpp"},               {"C#", "csharp"},     {"Go", "go"},
      {"Rust", "rust"},             {"Swift", "swift"},           {"Kotlin", "kotlin"}, {"PHP", "php"},
      {"Ruby", "ruby"},             {"HTML", "html"},             {"CSS", "css"},       {"SCSS", "scss"},
      {"JSON", "json"},             {"YAML", "yaml"},             {"XML", "xml"},       {"Markdown", "markdown"},
      {"SQL", "sql"},               {"Shell Script", "shell"},    {"PowerShell", "powershell"},
      {"Dart", "dart"},             {"R", "r"},                   {"Text", "txt"},
  };
  const auto& got = texts::seed_languages();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].first);
    EXPECT_EQ(got[i].lang_id, want[i].second);
  }
}

}  // namespace
}  // namespace app
