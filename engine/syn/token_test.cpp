#include "engine/syn/token.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "base/describe_debug.h"

namespace engine::syn {
namespace {

// Each line of the word table: a tag word and its items.
std::multimap<std::string, std::vector<std::string>> load_table() {
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/engine/syn/testdata/keywords.txt");
  EXPECT_TRUE(in.good());
  std::multimap<std::string, std::vector<std::string>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string tag, item;
    ls >> tag;
    std::vector<std::string> items;
    while (ls >> item) items.push_back(item);
    out.emplace(tag, items);
  }
  return out;
}

std::string debug(TokenKind k) { return base::debug_text(k); }
std::string spaced(std::string s) {
  for (char& c : s)
    if (c == '_') c = ' ';
  return s;
}
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(KeywordTable, MatchesTheWordLists) {
  auto t = load_table();
  const auto& variants = t.find("variants")->second;
  const auto& display = t.find("display")->second;
  const auto& words = t.find("words")->second;
  ASSERT_EQ(variants.size(), KEYWORD_COUNT);
  ASSERT_EQ(display.size(), KEYWORD_COUNT);

  std::map<std::string, std::size_t> by_name;
  for (std::size_t i = 0; i < KEYWORD_COUNT; ++i) {
    TokenKind k{Keyword(static_cast<std::uint8_t>(i))};
    EXPECT_EQ(debug(k), "Keyword(" + variants[i] + ")");
    EXPECT_EQ(k.display(), display[i]) << variants[i];
    by_name[variants[i]] = i;
  }
  std::map<std::string, std::string> aliases;
  for (auto [it, end] = t.equal_range("alias"); it != end; ++it) aliases[it->second[0]] = it->second[1];

  for (const auto& w : words) {
    // A word names its keyword by alias, else by the keyword's own text.
    std::size_t want = KEYWORD_COUNT;
    if (auto a = aliases.find(w); a != aliases.end()) {
      want = by_name.at(a->second);
    } else {
      for (std::size_t i = 0; i < KEYWORD_COUNT; ++i)
        if (variants[i] != "FN" && lower(display[i]) == lower(w)) want = i;
    }
    ASSERT_LT(want, KEYWORD_COUNT) << w;
    for (const auto& form : {w, lower(w)}) {
      auto got = keyword_lookup(form);
      ASSERT_TRUE(got) << form;
      EXPECT_EQ(*got, TokenKind(Keyword(std::uint8_t(want)))) << form;
    }
  }

  std::size_t other = 0;
  auto check_group = [&](const char* tag, const char* name) {
    std::uint8_t index = 0;
    for (auto [it, end] = t.equal_range(tag); it != end; ++it, ++index) {
      const auto& row = it->second;
      for (std::size_t i = 2; i < row.size(); ++i, ++other) {
        auto got = keyword_lookup(lower(row[i]));
        ASSERT_TRUE(got) << row[i];
        EXPECT_EQ(debug(*got), std::string(name) + "(" + row[0] + ")");
        EXPECT_EQ(got->display(), row[1]);
        EXPECT_EQ(got->payload, index) << row[i];
      }
    }
  };
  check_group("algorithm", "Algorithm");
  check_group("language", "Language");
  check_group("distance", "Distance");
  check_group("vector", "VectorType");
  // The table holds the listed words and no others.
  EXPECT_EQ(keyword_table_size(), words.size() + other);
}

TEST(KeywordTable, DisplayOfEveryOtherKind) {
  auto t = load_table();
  const auto& ops = t.find("operators")->second;
  ASSERT_EQ(ops.size(), 2u * 39);
  for (std::size_t i = 0; i < 39; ++i) {
    TokenKind k{OperatorKind(std::uint8_t(i))};
    EXPECT_EQ(debug(k), "Operator(" + ops[2 * i] + ")");
    EXPECT_EQ(k.display(), ops[2 * i + 1]);
  }
  const auto& tags = t.find("tags")->second;
  ASSERT_EQ(tags.size(), 2u * 33);
  for (std::size_t i = 0; i < 33; ++i) {
    TokenKind k{TokenTag(std::uint8_t(i))};
    EXPECT_EQ(debug(k).substr(0, tags[2 * i].size()), tags[2 * i]);
    if (tags[2 * i + 1] != "-") {
      EXPECT_EQ(k.display(), spaced(tags[2 * i + 1])) << tags[2 * i];
    }
  }
  auto pairs = [&](const char* tag, auto make, const char* name) {
    const auto& row = t.find(tag)->second;
    for (std::size_t i = 0; i < row.size() / 2; ++i) {
      TokenKind k = make(std::uint8_t(i));
      EXPECT_EQ(debug(k), std::string(name) + "(" + row[2 * i] + ")");
      EXPECT_EQ(k.display(), spaced(row[2 * i + 1]));
    }
  };
  pairs(
      "quotes", [](std::uint8_t i) { return TokenKind(QuoteKind(i)); }, "Qoute");
  pairs(
      "glued", [](std::uint8_t i) { return TokenKind(GluedKind(i)); }, "Glued");
  const auto& delims = t.find("delims")->second;
  for (std::uint8_t i = 0; i < 3; ++i) {
    EXPECT_EQ(debug(TokenKind::open(DelimKind(i))), "OpenDelim(" + delims[3 * i] + ")");
    EXPECT_EQ(TokenKind::open(DelimKind(i)).display(), delims[3 * i + 1]);
    EXPECT_EQ(TokenKind::close(DelimKind(i)).display(), delims[3 * i + 2]);
  }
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
