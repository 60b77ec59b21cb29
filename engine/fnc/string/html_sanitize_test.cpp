#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/memory_account.h"
#include "engine/fnc/string/string.h"
#include "engine/sql/memory.h"

namespace engine::fnc::string {
namespace {

// Nesting deep enough to exhaust a recursive walk's stack still comes out
// whole and balanced.
TEST(HtmlSanitize, DeepNestingIsWrittenOutWhole) {
  std::string in;
  constexpr int kDepth = 20000;
  for (int i = 0; i < kDepth; ++i) in += "<div>";
  in += "x";
  const std::string out = html_sanitize(in)->as_strand();
  std::size_t opens = 0, closes = 0;
  for (std::size_t at = out.find("<div>"); at != std::string::npos; at = out.find("<div>", at + 1)) ++opens;
  for (std::size_t at = out.find("</div>"); at != std::string::npos; at = out.find("</div>", at + 1)) ++closes;
  EXPECT_EQ(opens, closes);
  EXPECT_GT(opens, 0u);
  EXPECT_NE(out.find('x'), std::string::npos);
}

// The parser leaves a field of its document unwritten when it parses a
// fragment, and read the heap's leftovers as the document's mode: a table
// then sometimes stayed inside an open paragraph. Leftovers that read as
// that mode must change nothing.
TEST(HtmlSanitize, AFragmentParsesTheSameWhateverTheHeapHeld) {
  const std::string want = "<p>x</p><table></table>";
  for (int round = 0; round < 20; ++round) {
    std::vector<void*> blocks;
    for (std::size_t size = 16; size <= 512; size += 16)
      for (int k = 0; k < 4; ++k) {
        auto* words = static_cast<std::uint32_t*>(std::malloc(size));
        for (std::size_t w = 0; w < size / 4; ++w) words[w] = 1;
        blocks.push_back(words);
      }
    for (void* b : blocks) std::free(b);
    ASSERT_EQ(html_sanitize("<p>x<table>")->as_strand(), want);
  }
}

// What is written reads back as written: sanitising the output again gives
// the output. Each row is a tree the parser would not rebuild from its
// plain writing: one left once the policy took elements out, or one the
// parser made itself while a table stood open.
TEST(HtmlSanitize, TheOutputIsCleanAlready) {
  const struct {
    std::string in, out;
  } rows[] = {
      // Rows of a footer, which the policy drops, come out in a row group.
      {"<table><tfoot><tr><td>f</td></tr></tfoot></table>", "<table><tbody><tr><td>f</td></tr></tbody></table>"},
      // Cells and columns of a template in a table get their row and
      // column group; outside a table they are no cells.
      {"<table><tbody><template><td>c</td></template></tbody></table>", "<table><tbody><tr><td>c</td></tr></tbody></table>"},
      {"<table><template><col span=\"2\"></template><caption>c</caption></table>",
       "<table><colgroup><col span=\"2\"></colgroup><caption>c</caption></table>"},
      {"<template><tr><td>t</td></tr></template>", "t"},
      // A block in a paragraph, a list item in a list item, a heading in a
      // heading, a ruby text in a paragraph of its ruby: taking out an
      // object leaves each there, and the parser puts a list item or a
      // heading there itself while a table is open; it would close the
      // outer element on reading the writing.
      {"<p><object><div>d</div></object></p>", "<p>d</p>"},
      {"<p><object><table><tr><td>c</td></tr></table></object></p>", "<p>c</p>"},
      {"<ul><li>a<table><li>b</li></table></li></ul>", "<ul><li>ab<table></table></li></ul>"},
      {"<dl><dd>a<table><dt>b</dt></table></dd></dl>", "<dl><dd>ab<table></table></dd></dl>"},
      {"<dl><dd>a<object><span><dt>b</dt></span></object></dd></dl>", "<dl><dd>a<span>b</span></dd></dl>"},
      {"<h1>a<table><h2>b</h2></table></h1>", "<h1>ab<table></table></h1>"},
      {"<ruby><p><object><rt>t</rt></object></p></ruby>", "<ruby><p>t</p></ruby>"},
      // A link in a link.
      {"<a href=\"/x\"><object><a href=\"/y\">z</a></object></a>", "<a href=\"/x\" rel=\"noopener noreferrer\">z</a>"},
      // The line feed the parser drops after a pre's start tag.
      {"<pre>\n\nx</pre>", "<pre>\n\nx</pre>"},
      {"<pre><input>\nx</pre>", "<pre>\n\nx</pre>"},
      // Characters the parser reads as others when written raw.
      {"a&#x1e;b&#13;c&#xfdd0;d", "a&#x1e;b&#xd;c&#xfdd0;d"},
      {"&#xCCCCCCCC;", "\xEF\xBF\xBD"},
      // A zero byte between rows, which the parser reads as U+FFFD there.
      {std::string("<table><tr><td>a</td>\r\0</tr></table>", 36), "<table><tbody><tr><td>a</td>\n</tr></tbody></table>"},
  };
  for (const auto& r : rows) {
    const std::string once = html_sanitize(r.in)->as_strand();
    EXPECT_EQ(once, r.out) << r.in;
    EXPECT_EQ(html_sanitize(once)->as_strand(), once) << r.in;
  }
}

// Below the nesting bound the text reaches the parser untouched: random
// fragments of tags, attributes, comments, raw text and foreign content
// sanitise exactly as without the bound.
TEST(HtmlSanitize, FragmentsBelowTheBoundComeOutAsWithoutIt) {
  const std::vector<std::string> pieces = {
      "<div>", "</div>", "<b>", "</b>", "<p>", "</p>", "<li>", "<ul>", "</ul>", "<table>", "<tr>", "<td>",
      "</table>", "<a href=\"x>y\">", "</a>", "<span title='a>b'>", "</span>", "<br>", "<br/>", "<div/>",
      "<script>if (a<b) x='</div>'</script>", "<style>p>b{}</style>", "<!-- <div> -->", "<!doctype x>",
      "<svg><path/><g>", "</g></svg>", "<math>", "</math>", "text ", "a < b & c ", "&amp; ", "<i>", "</i>",
      "< div>", "</ p>", "<textarea><b></textarea>", "<img src=javascript:x>", "\xC2\xA0", "<font>", "<em>",
      "<blockquote cite=\"http://x\">", "</blockquote>", "</>", "<?x?>", "<DIV>", "</DiV>",
  };
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int n = 0; n < 400; ++n) {
    std::string in;
    const std::size_t count = next() % 300;
    for (std::size_t i = 0; i < count; ++i) in += pieces[next() % pieces.size()];
    ASSERT_EQ(html_sanitize(in)->as_strand(), html_sanitize_within(in, SIZE_MAX)->as_strand()) << in;
  }
  // Nesting at the bound itself is kept whole.
  std::string at;
  for (std::size_t i = 0; i < kSanitizeDeepest; ++i) at += "<div>";
  at += "x";
  EXPECT_EQ(html_sanitize(at)->as_strand(), html_sanitize_within(at, SIZE_MAX)->as_strand());
}

// Past the bound, elements join the one at the bound, so the cost stays
// linear: 100,000 nested elements of each kind the parser checks its whole
// stack for took from seconds to minutes.
TEST(HtmlSanitize, NestingPastTheBoundIsFlattenedInLinearTime) {
  std::string in;
  for (std::size_t i = 0; i < kSanitizeDeepest + 100; ++i) in += "<div>";
  in += "x";
  std::string want;
  for (std::size_t i = 0; i < kSanitizeDeepest; ++i) want += "<div>";
  want += "x";
  for (std::size_t i = 0; i < kSanitizeDeepest; ++i) want += "</div>";
  EXPECT_EQ(html_sanitize(in)->as_strand(), want);

  // Eight times the nesting takes about eight times as long, not 64: the
  // least of five runs of each, in the thread's own processor time, so that
  // a loaded machine's pauses and the threads it runs meanwhile do not
  // count, and a bound well clear of both, since the larger tree's working
  // set also meets the caches a loaded machine shares (four times the
  // nesting took ten times as long there, though linear).
  auto thread_seconds = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  for (const std::string tag : {"div", "ul", "b", "font", "blockquote", "span"}) {
    auto least = [&](int depth) {
      std::string deep;
      for (int i = 0; i < depth; ++i) deep += "<" + tag + ">";
      deep += "x";
      double best = 1e9;
      for (int run = 0; run < 5; ++run) {
        const double t0 = thread_seconds();
        const std::string out = html_sanitize(deep)->as_strand();
        best = std::min(best, thread_seconds() - t0);
        EXPECT_NE(out.find('x'), std::string::npos) << tag;
      }
      return best;
    };
    const double small = least(20000), large = least(160000);
    EXPECT_LT(large, 24 * small) << tag << ": " << small << " s, then " << large << " s";
  }
}

// A parse past a ceiling fails with that ceiling's error, whichever of the
// query's own and the one of all queries refused the parser's block.
TEST(HtmlSanitize, AParseRefusedNamesTheCeilingThatRefusedIt) {
  struct Case {
    std::uint64_t own, shared;
    const char* ceiling;
  };
  const Case cases[] = {{std::uint64_t{8} << 20, std::uint64_t{1} << 40, "MARQUEE_QUERY_MEMORY_LIMIT"},
                        {std::uint64_t{1} << 40, std::uint64_t{8} << 20, "MARQUEE_ALL_QUERIES_MEMORY_LIMIT"}};
  const std::string text(std::size_t{6} << 20, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ceiling);
    auto shared = base::memory::Account::make(c.shared, nullptr);
    auto query = base::memory::Account::make(c.own, shared.get());
    const base::memory::Charging charging(query);
    const auto out = sql::memory::refusing_step([&] { return html_sanitize(text); });
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().message().find(c.ceiling), std::string::npos) << out.error().message();
  }
}

}  // namespace
}  // namespace engine::fnc::string
