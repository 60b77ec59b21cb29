#include "engine/syn/token.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/describe_debug.h"
#include "engine/syn/lexer.h"

namespace engine::syn {
namespace {

// One row of the token table (token_table.def), read as text: the table is
// the one list of the language's words and symbols, so what is added there
// is checked here without being written down a second time. The variants'
// order is no stored or wire format: tokens live only while a text is read.
struct Row {
  std::string macro, variant;
  std::vector<std::string> texts;  // the display text, then the words
};

std::vector<Row> load_rows() {
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/engine/syn/token_table.def");
  EXPECT_TRUE(in.good());
  static const std::regex kRow(R"re(^([A-Z_]+)\((\w+)((?:, "[^"]*")*)\)$)re");
  static const std::regex kText(R"re("([^"]*)")re");
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, kRow)) continue;
    Row r{m[1], m[2], {}};
    const std::string texts = m[3];
    for (std::sregex_iterator it(texts.begin(), texts.end(), kText), end; it != end; ++it) r.texts.push_back((*it)[1]);
    rows.push_back(std::move(r));
  }
  return rows;
}

std::string debug(TokenKind k) { return base::debug_text(k); }
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
// Upper and lower case by turns: "sElEcT".
std::string mixed(std::string s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = char(i % 2 ? std::toupper(static_cast<unsigned char>(s[i])) : std::tolower(static_cast<unsigned char>(s[i])));
  return s;
}

// The kinds of the tokens a text lexes as, up to the end.
std::vector<TokenKind> lex_all(std::string_view text) {
  Lexer lx(text);
  std::vector<TokenKind> out;
  for (Token t = lx.next_token(); t.kind.tag != TokenTag::Eof && out.size() < 8; t = lx.next_token())
    out.push_back(t.kind);
  return out;
}
// The one token a whole text lexes as; Invalid when it lexes as more.
TokenKind lex_one(std::string_view text) {
  const std::vector<TokenKind> all = lex_all(text);
  return all.size() == 1 ? all[0] : TokenKind(TokenTag::Invalid);
}

// Every word of the table lexes, in any case, as its row's kind, which
// shows the row's display text, and no other word lexes as a keyword.
TEST(KeywordTable, EveryWordLexesAsItsRow) {
  const std::map<std::string, std::string> groups = {{"KEYWORD", "Keyword"},
                                                     {"ALGORITHM", "Algorithm"},
                                                     {"LANGUAGE", "Language"},
                                                     {"DISTANCE", "Distance"},
                                                     {"VECTOR_TYPE", "VectorType"}};
  std::set<std::string> seen;
  std::size_t keywords = 0;
  for (const Row& r : load_rows()) {
    const auto g = groups.find(r.macro);
    if (g == groups.end()) continue;
    keywords += r.macro == "KEYWORD";
    ASSERT_FALSE(r.texts.empty()) << r.variant;
    for (std::size_t i = 1; i < r.texts.size(); ++i) {
      const std::string& w = r.texts[i];
      EXPECT_TRUE(seen.insert(lower(w)).second) << w << " is listed twice";
      for (const std::string& form : {w, lower(w), mixed(w)}) {
        const TokenKind k = lex_one(form);
        EXPECT_EQ(debug(k), g->second + "(" + r.variant + ")") << form;
        EXPECT_EQ(k.display(), r.texts[0]) << form;
      }
    }
  }
  EXPECT_EQ(keywords, KEYWORD_COUNT);
  EXPECT_EQ(keyword_table_size(), seen.size());
}

// What an error shows for an operator is the operator itself: written back,
// it lexes as the same operator.
TEST(KeywordTable, OperatorDisplaysLexBack) {
  std::size_t operators = 0;
  for (const Row& r : load_rows()) {
    if (r.macro != "OPERATOR") continue;
    ++operators;
    const std::string& shown = r.texts.at(0);
    std::string got;
    for (TokenKind k : lex_all(shown)) got += (got.empty() ? "" : " ") + debug(k);
    // A lone `*` is the star token, which the parser reads as
    // multiplication where an operator stands; `@@` is two `@` tokens, which
    // the parser joins as it joins `@1@`.
    const std::string want = r.variant == "Star"      ? "Star"
                             : r.variant == "Matches" ? "At At"
                                                      : "Operator(" + r.variant + ")";
    EXPECT_EQ(got, want) << shown;
  }
  EXPECT_GT(operators, 0u);
}

TEST(KeywordTable, LookupIsExactAndCaseInsensitive) {
  struct Case {
    const char* word;
    const char* kind;  // empty: not in the table
  };
  const Case cases[] = {
      {"select", "Keyword(Select)"},
      {"SeLeCt", "Keyword(Select)"},
      {"selects", ""},
      {"select_", ""},
      {"sel", ""},
      {"NaN", ""},
      {"fn", "Keyword(Fn)"},
      {"FN", "Keyword(Fn)"},
      {"OR", "Keyword(OrKw)"},
      {"AND", "Keyword(And)"},
      {"ANDKW", "Keyword(AndKw)"},
      {"ASC", "Keyword(Ascending)"},
      {"KV", "Keyword(Root)"},
      {"COLUMNS", "Keyword(Fields)"},
      {"doc_ids_cache", "Keyword(DocIdsCache)"},
      {"ES", "Language(Spanish)"},
      {"ES256", "Algorithm(Es256)"},
      {"NO", "Keyword(No)"},
      {"NOR", "Language(Norwegian)"},
      {"IT", "Language(Italian)"},
      {"IN", "Keyword(In)"},
      {"f64", "VectorType(F64)"},
      {"m0", "Keyword(M0)"},
      {"minkowski", "Distance(Minkowski)"},
      {"True", "Keyword(True)"},
      {"none", "Keyword(None)"},
      {"null", "Keyword(Null)"},
      {"", ""},
      {"KEEP_PRUNED_CONNECTIONS_AND_MORE_THAN_THAT", ""},
      {"s\xc3\xa9lect", ""},
  };
  for (const auto& c : cases) {
    auto got = keyword_lookup(c.word);
    EXPECT_EQ(got ? debug(*got) : "", c.kind) << c.word;
  }
  // Words are compared eight bytes at a time: a difference at either side of
  // a block's edge, a word one block longer or shorter, a trailing NUL, and
  // bytes that only a careless case fold would turn into digits.
  const std::pair<std::string_view, const char*> packed[] = {
      {"ASCENDING", "Keyword(Ascending)"},
      {"ascendinG", "Keyword(Ascending)"},
      {"ASCENDIN", ""},
      {"ASCENDINGS", ""},
      {"BSCENDING", ""},
      {"doc_lengths_cache", "Keyword(DocLengthsCache)"},
      {"DOC_LENGTHS_ORDER", "Keyword(DocLengthsOrder)"},
      {"doc_lengths_cachf", ""},
      {"doc_lengths_cach", ""},
      {"keep_pruned_connections", "Keyword(KeepPrunedConnections)"},
      {"keep_pruned_connectionz", ""},
      {"es256", "Algorithm(Es256)"},
      {"ES\x12\x15\x16", ""},
      {std::string_view("select\0", 7), ""},
      {std::string_view("\0", 1), ""},
  };
  for (const auto& [word, kind] : packed) {
    auto got = keyword_lookup(word);
    EXPECT_EQ(got ? debug(*got) : "", kind) << word;
  }
  EXPECT_EQ(TokenKind(Keyword::Database).display(), "DATABASE");
  EXPECT_EQ(TokenKind(Keyword::FN).display(), "fn");
  EXPECT_EQ(TokenKind(Keyword::ML).display(), "ml");
  EXPECT_EQ(keyword_text(Keyword::False), "false");
}

}  // namespace
}  // namespace engine::syn
