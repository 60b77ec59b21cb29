#include "engine/idx/ft/highlighter.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/sql/value.h"
#include "engine/syn/expr.h"

namespace engine::idx::ft {
namespace {

struct HlTerm {
  std::uint32_t len;
  std::vector<Offset> records;
};

sql::Value hl_parsed(std::string_view text) {
  auto v = syn::value(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : sql::Value();
}

// The highlight of `doc`'s field `field`, as MarqueeQL text or the error.
std::string hl_text(std::string_view doc, std::string_view field, const std::vector<HlTerm>& terms,
                      bool partial = false, std::string_view prefix = "<b>", std::string_view suffix = "</b>") {
  auto path = syn::idiom(field);
  EXPECT_TRUE(path);
  auto h = Highlighter::make(sql::Value(prefix), sql::Value(suffix), partial, *path, hl_parsed(doc));
  EXPECT_TRUE(h);
  for (const HlTerm& t : terms) h->highlight(t.len, t.records);
  auto v = h->into_value();
  return v ? v->to_string() : "error: " + v.error().message();
}

std::string hl_offsets(const std::vector<HlTerm>& terms, bool partial = false) {
  Offseter o(partial);
  for (const HlTerm& t : terms) o.add(t.len, t.records);
  return o.into_value().to_string();
}

TEST(Highlighter, MarksStoredRanges) {
  struct Case {
    const char* doc;
    std::vector<HlTerm> terms;
    bool partial;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"{ t: 'hello world' }", {{5, {{0, 0, 0, 5}}}}, false, "'<b>hello</b> world'"},
      // Left to right, the second shifted past the first's marks.
      {"{ t: 'foo bar foo' }", {{3, {{0, 0, 0, 3}, {0, 8, 8, 11}}}}, false, "'<b>foo</b> bar <b>foo</b>'"},
      {"{ t: ['a x', 'b', 'x c'] }", {{1, {{0, 2, 2, 3}, {2, 0, 0, 1}}}}, false, "['a <b>x</b>', 'b', '<b>x</b> c']"},
      {"{ t: 12.5 }", {{2, {{0, 0, 0, 2}}}}, false, "'<b>12</b>.5f'"},
      {"{ t: [true, { a: 'z', b: 7 }] }", {{1, {{2, 0, 0, 1}}}}, false, "['true', 'z', '<b>7</b>']"},
      // An edge n-gram of the word: the word, or with partial the term's length.
      {"{ t: 'snippets' }", {{3, {{0, 0, 0, 8}}}}, false, "'<b>snippets</b>'"},
      {"{ t: 'snippets' }", {{3, {{0, 0, 0, 8}}}}, true, "'<b>sni</b>ppets'"},
      // Characters, not bytes.
      {"{ t: 'été à' }", {{1, {{0, 4, 4, 5}}}}, false, "'été <b>à</b>'"},
      {"{ t: 'hello' }", {}, false, "'hello'"},
      {"{ t: NONE }", {{5, {{0, 0, 0, 5}}}}, false, "NONE"},
      {"{ t: [] }", {}, false, "NONE"},
      {"{ t: d'2020-01-01T00:00:00Z' }", {}, false, "NONE"},
  };
  for (const Case& c : cases) EXPECT_EQ(hl_text(c.doc, "t", c.terms, c.partial), c.want) << c.doc;
  // A field the path does not reach at all.
  EXPECT_EQ(hl_text("{ t: 'x' }", "u.v", {{1, {{0, 0, 0, 1}}}}), "NONE");
  EXPECT_EQ(hl_text("'x'", "t[*]", {{1, {{0, 0, 0, 1}}}}), "NONE");
}

TEST(Highlighter, EscapesStoredTextButNotTheMarks) {
  EXPECT_EQ(hl_text("{ t: 'tom & <jerry>' }", "t", {{3, {{0, 0, 0, 3}}}}), "'<b>tom</b> &amp; &lt;jerry&gt;'");
  EXPECT_EQ(hl_text("{ t: 'a & b' }", "t", {}), "'a &amp; b'");
  EXPECT_EQ(hl_text(R"({ t: "it's \"<x>\"" })", "t", {{4, {{0, 0, 0, 4}}}}),
            "'<b>it&#39;s</b> &quot;&lt;x&gt;&quot;'");
  EXPECT_EQ(hl_text("{ t: 'a<b' }", "t", {{3, {{0, 0, 0, 3}}}}, false, "<mark class='m'>", "</mark>"),
            R"("<mark class='m'>a&lt;b</mark>")");
}

TEST(Highlighter, OverlappingRangesNestAsOneMark) {
  // Ranges of two n-gram terms over one word: [0, 4) and [2, 6), and one
  // range inside another.
  EXPECT_EQ(hl_text("{ t: 'abcdefgh' }", "t", {{4, {{0, 0, 0, 4}}}, {4, {{0, 2, 2, 6}}}}), "'<b>abcdef</b>gh'");
  EXPECT_EQ(hl_text("{ t: 'abcdefgh' }", "t", {{8, {{0, 0, 0, 8}}}, {2, {{0, 3, 3, 5}}}}), "'<b>abcdefgh</b>'");
  // Touching ranges stay two marks.
  EXPECT_EQ(hl_text("{ t: 'abcd' }", "t", {{2, {{0, 0, 0, 2}}}, {2, {{0, 2, 2, 4}}}}), "'<b>ab</b><b>cd</b>'");
}

TEST(Highlighter, PositionBeyondTheTextFails) {
  struct Case {
    std::vector<Offset> records;
    const char* want;
  };
  const std::vector<Case> cases = {
      {{{0, 0, 0, 9}}, "A value can't be highlighted: position overflow: 9 - len: 8"},
      {{{0, 6, 6, 7}}, "A value can't be highlighted: position overflow: 6 - len: 5"},
      // The second range meets the length grown by the first's marks.
      {{{0, 0, 0, 1}, {0, 6, 6, 7}}, "A value can't be highlighted: position overflow: 6 - len: 12"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hl_text("{ t: 'hello' }", "t", {{1, c.records}}), "error: " + std::string(c.want));
  // Offsets give such ranges back as they are.
  EXPECT_EQ(hl_offsets({{1, {{0, 6, 6, 7}}}}), "{ \"0\": [{ e: 7, s: 6 }] }");
}

TEST(Offseter, CollectsRangesByValueIndex) {
  EXPECT_EQ(hl_offsets({{5, {{0, 0, 0, 5}}}}), "{ \"0\": [{ e: 5, s: 0 }] }");
  EXPECT_EQ(hl_offsets({}), "NONE");
  // Keys order as text: "10" before "2"; ranges by start.
  EXPECT_EQ(hl_offsets({{1, {{2, 4, 4, 5}, {10, 1, 1, 2}, {2, 0, 0, 1}}}}),
            "{ \"10\": [{ e: 2, s: 1 }], \"2\": [{ e: 1, s: 0 }, { e: 5, s: 4 }] }");
  // Partial: from the n-gram's start, the term's length, within the word.
  EXPECT_EQ(hl_offsets({{3, {{0, 0, 2, 8}}}}, true), "{ \"0\": [{ e: 5, s: 2 }] }");
  EXPECT_EQ(hl_offsets({{9, {{0, 0, 2, 8}}}}, true), "{ \"0\": [{ e: 8, s: 2 }] }");
  EXPECT_EQ(hl_offsets({{1, {{0, 0, 9, 4}}}}, true), "{ \"0\": [{ e: 4, s: 4 }] }");
  EXPECT_EQ(hl_offsets({{UINT32_MAX, {{0, 0, 7, UINT32_MAX}}}}, true),
            "{ \"0\": [{ e: " + std::to_string(UINT32_MAX) + ", s: 7 }] }");
  // A start seen again keeps its end unless the new record's own end is
  // greater; with partial that compares the end before the adjustment.
  EXPECT_EQ(hl_offsets({{3, {{0, 0, 0, 5}}}, {3, {{0, 0, 0, 4}}}}), "{ \"0\": [{ e: 5, s: 0 }] }");
  EXPECT_EQ(hl_offsets({{3, {{0, 0, 0, 4}}}, {3, {{0, 0, 0, 5}}}}), "{ \"0\": [{ e: 5, s: 0 }] }");
  EXPECT_EQ(hl_offsets({{2, {{0, 0, 0, 4}}}, {3, {{0, 0, 0, 9}}}}, true), "{ \"0\": [{ e: 3, s: 0 }] }");
  EXPECT_EQ(hl_offsets({{3, {{0, 0, 0, 9}}}, {2, {{0, 0, 0, 9}}}}, true), "{ \"0\": [{ e: 2, s: 0 }] }");
}

// Inverse of escape_html over one run; nothing when a '&' starts no entity.
std::optional<std::string> hl_unescape(std::string_view s) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    bool found = false;
    for (const auto& [e, c] : kEntities)
      if (s.substr(i).starts_with(e)) {
        out += c;
        i += std::string_view(e).size();
        found = true;
        break;
      }
    if (!found) return std::nullopt;
  }
  return out;
}

// Random titles full of markup, quotes and ampersands, with random ranges:
// outside the marks only escaped text, and decoding the runs between the
// marks gives the title back.
TEST(Highlighter, EscapedRunsDecodeToTheStoredTitle) {
  std::mt19937 rng(56);
  const std::vector<std::string> fragments = {"<",   ">",    "&", "\"", "'", "&amp;", "<b>",
                                              "</b>", "a", " ", "é",  "&#39;", "x"};
  for (int round = 0; round < 500; ++round) {
    std::string title;
    std::uint32_t chars = 0;
    for (int n = rng() % 12; n > 0; --n) {
      const std::string& p = fragments[rng() % fragments.size()];
      title += p;
      chars += p == "é" ? 1 : static_cast<std::uint32_t>(p.size());
    }
    std::vector<HlTerm> terms;
    for (int n = chars ? rng() % 4 : 0; n > 0; --n) {
      const std::uint32_t s = rng() % chars, e = s + rng() % (chars - s + 1);
      terms.push_back({e - s, {{0, s, s, e}}});
    }
    sql::Object doc;
    doc.emplace("t", sql::Value(title));
    auto h = Highlighter::make(sql::Value("<b>"), sql::Value("</b>"), false, *syn::idiom("t"),
                               sql::Value(std::move(doc)));
    ASSERT_TRUE(h);
    for (const HlTerm& t : terms) h->highlight(t.len, t.records);
    auto v = h->into_value();
    ASSERT_TRUE(v && v->is_strand()) << title;
    const std::string& out = v->as_strand();
    std::string decoded;
    int depth = 0;
    for (std::size_t i = 0, run = 0; i <= out.size();) {
      const bool open = out.compare(i, 3, "<b>") == 0, close = out.compare(i, 4, "</b>") == 0;
      if (i < out.size() && !open && !close) {
        ++i;
        continue;
      }
      const std::string_view run_text = std::string_view(out).substr(run, i - run);
      EXPECT_EQ(run_text.find_first_of("<>\"'"), std::string_view::npos) << out;
      auto plain = hl_unescape(run_text);
      ASSERT_TRUE(plain) << out;
      decoded += *plain;
      if (i == out.size()) break;
      depth += open ? 1 : -1;
      EXPECT_TRUE(depth == 0 || depth == 1) << out;
      i += open ? 3 : 4;
      run = i;
    }
    EXPECT_EQ(depth, 0) << out;
    EXPECT_EQ(decoded, title);
  }
}

}  // namespace
}  // namespace engine::idx::ft
