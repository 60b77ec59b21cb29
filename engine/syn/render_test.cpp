/*
 * Checks how a syntax error turns into text: build() attaches spans to an error, render() resolves
 * them against the source, and the drawing, the positions and the debug forms are compared in
 * full. The cases cover line and column lookup, trimming and cutting of long lines, the engine
 * error that carries the rendering, and very long diagnostic chains. Spans count bytes while
 * columns and marks count characters, so the sources with multi-byte text are where the two part.
 */
#include "engine/syn/render.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/describe_debug.h"

namespace engine::syn {
namespace {

// Offset and length are in bytes; a null label makes build() add an unlabeled span.
struct Place {
  std::uint32_t offset, len;
  const char* label = nullptr;
};

struct RenderCase {
  std::string source;
  std::string message;
  std::vector<Place> places;  // in the order they are added
  std::string rendered;
};

// The order of the places matters, because snippets are rendered oldest first. Each call takes the
// error as an rvalue and gives back the extended one, hence the move and reassignment in every
// round.
SyntaxError build(const RenderCase& c) {
  SyntaxError e(c.message);
  for (const auto& p : c.places)
    e = p.label ? std::move(e).with_labeled_span({p.offset, p.len}, p.label)
                : std::move(e).with_span({p.offset, p.len});
  return e;
}

TEST(Render, Snippets) {
  // 200 characters, cut at both ends for the span at 60: an offset of 51 or more moves the start
  // to 60 - 10 = 50, and of the 150 characters left, 74 are kept. The marks then stand after 13
  // blanks, three for the dots and ten for the text.
  const std::string long200 = "SELECT " + std::string(193, 'a');
  // Offset 40 is below the 51 that cuts the start, so only the end is cut: 77 characters stay,
  // followed by dots.
  const std::string long100 = std::string(100, 'b');
  // Each character here takes two bytes. With 60 of them and a blank, byte 121 is column 62; the
  // cut drops 51 characters, which leaves nine of these and the blank before the marks.
  std::string e_acute60, e_acute9;
  for (int i = 0; i < 60; ++i) e_acute60 += "\xc3\xa9";
  for (int i = 0; i < 9; ++i) e_acute9 += "\xc3\xa9";
  // A span at or past the end lands on the last character, so offset 13 in `SELECT * FROM` reports
  // column 13. Trimming leading blanks shifts the mark but not the reported column: behind four
  // blanks, offset 11 is still column 12, while the mark stands after 7 characters. A span that
  // ends on a later line gets a single mark.
  const RenderCase cases[] = {
      {"SELECT * FORM person",
       "Unexpected token `an identifier`, expected FROM",
       {{9, 4}},
       "Unexpected token `an identifier`, expected FROM\n"
       " --> [1:10]\n"
       "  |\n"
       "1 | SELECT * FORM person\n"
       "  |          ^^^^ \n"},
      {"",
       "Unexpected end of file, expected an identifier",
       {{0, 0}},
       "Unexpected end of file, expected an identifier\n --> [1:1]\n  |\n1 | \n  | ^ \n"},
      {"SELECT * FROM", "m", {{13, 0}}, "m\n --> [1:13]\n  |\n1 | SELECT * FROM\n  |             ^ \n"},
      {"SELECT * FROM\n", "m", {{14, 0}}, "m\n --> [1:13]\n  |\n1 | SELECT * FROM\n  |             ^ \n"},
      {"only a message",
       "Invalid, non valid UTF-8 bytes, in source",
       {},
       "Invalid, non valid UTF-8 bytes, in source\n"},
      {std::string(11, '\n') + "  x = 1", "m", {{13, 1}}, "m\n  --> [12:3]\n   |\n12 | x = 1\n   | ^ \n"},
      {long200,
       "m",
       {{60, 2}},
       "m\n --> [1:61]\n  |\n1 | ..." + std::string(74, 'a') + "...\n  | " + std::string(13, ' ') + "^^ \n"},
      {long100,
       "m",
       {{40, 1}},
       "m\n --> [1:41]\n  |\n1 | " + std::string(77, 'b') + "...\n  | " + std::string(40, ' ') + "^ \n"},
      {"    SELECT x", "m", {{11, 1}}, "m\n --> [1:12]\n  |\n1 | SELECT x\n  |        ^ \n"},
      {"   ", "m", {{1, 1}}, "m\n --> [1:2]\n  |\n1 | \n  | ^ \n"},
      {"ab\ncd", "m", {{1, 3}}, "m\n --> [1:2]\n  |\n1 | ab\n  |  ^ \n"},
      {"\xc3\xa9x y", "m", {{4, 1}}, "m\n --> [1:4]\n  |\n1 | \xc3\xa9x y\n  |    ^ \n"},
      {"a b\r\nc", "m", {{2, 1}}, "m\n --> [1:3]\n  |\n1 | a b\n  |   ^ \n"},
      {"a\tb\t", "m", {{2, 1}}, "m\n --> [1:3]\n  |\n1 | a\tb\n  |   ^ \n"},
      {"x\ny", "m", {{1, 1}}, "m\n --> [1:2]\n  |\n1 | x\n  |  ^ \n"},
      {"[1, 2)",
       "Unexpected token `)` expected delimiter `]`",
       {{5, 1}, {0, 1, "expected this delimiter to close"}},
       "Unexpected token `)` expected delimiter `]`\n"
       " --> [1:6]\n  |\n1 | [1, 2)\n  |      ^ \n"
       " --> [1:1]\n  |\n1 | [1, 2)\n  | ^ expected this delimiter to close\n"},
      {"2024-13-01",
       {"Invalid datetime digit section, section not within allowed range"},
       {{5, 2, "This section must be within 1..=12"}},
       "Invalid datetime digit section, section not within allowed range\n"
       " --> [1:6]\n  |\n1 | 2024-13-01\n  |      ^^ This section must be within 1..=12\n"},
      {"far past", "m", {{100, 3}}, "m\n --> [1:8]\n  |\n1 | far past\n  |        ^ \n"},
      // A stray continuation byte (inside a comment, which is never decoded)
      // is no character of its own: the cut still leaves ten before the span.
      {"/*\x80" + std::string(60, 'a') + "*/ FORM x",
       "m",
       {{66, 4}},
       "m\n --> [1:66]\n  |\n1 | ...aaaaaaa*/ FORM x\n  | " + std::string(13, ' ') + "^^^^ \n"},
      // Stray continuation bytes starting the line stay in the excerpt.
      {"\x80\x80" "ab x", "m", {{5, 1}}, "m\n --> [1:4]\n  |\n1 | \x80\x80" "ab x\n  |    ^ \n"},
      // A cut counts characters, not bytes.
      {e_acute60 + " FORM x",
       "m",
       {{121, 4}},
       "m\n --> [1:62]\n  |\n1 | ..." + e_acute9 + " FORM x\n  | " + std::string(13, ' ') + "^^^^ \n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build(c).render(c.source).text(), c.rendered) << c.source;
  }
}

TEST(Render, CausedByChain) {
  RenderedError r;
  // Several messages get dashes and a cause list, whereas a single one, as in the cases above, is
  // printed bare.
  r.errors = {"first", "second", "third"};
  EXPECT_EQ(r.text(), "- first\ncaused by:\n    - second\n    - third\n");
  // With neither messages nor snippets the text is empty, without even a line feed.
  r.errors.clear();
  EXPECT_EQ(r.text(), "");
}

TEST(Render, LocationsOfSpans) {
  struct RenderCase {
    std::string source;
    Span span;
    Location start, end;
  };
  // A position inside a line break belongs to the line it ends, one column past its last
  // character: the LF at offset 4 of the CR LF case is 1:4. After a final break no further line
  // exists, so that span falls back to the end of the text and starts at 1:3, on the last
  // character.
  const RenderCase cases[] = {
      {"abc", {1, 1}, {1, 2}, {1, 3}},        {"abc\ndef", {3, 1}, {1, 4}, {2, 1}},  // the line feed itself
      {"abc\r\ndef", {4, 1}, {1, 4}, {2, 1}},                                        // LF of a CR LF pair
      {"abc\ndef", {5, 10}, {2, 2}, {2, 4}},                                         // end past the text
      {"abc\n", {3, 1}, {1, 3}, {1, 4}},                                             // the final line break
      {"a\n\nb", {2, 1}, {2, 1}, {3, 1}},                                            // the break ending an empty line
  };
  for (const auto& c : cases) {
    auto [s, e] = Location::range_of_span(c.source, c.span);
    EXPECT_EQ(s, c.start) << c.source << " " << c.span.offset;
    EXPECT_EQ(e, c.end) << c.source << " " << c.span.offset;
  }
}

TEST(Render, DiagnosticForms) {
  SyntaxError e = SyntaxError("bad \"x\"").with_span({1, 2});
  // The debug form shows the chain as it is linked, newest first, so the span comes before the
  // message it was added to.
  EXPECT_EQ(base::debug_text(e),
            "SyntaxError { diagnostic: Diagnostic { kind: Span { kind: Error, span: Span { offset: 1, len: 2 }, "
            "label: None }, next: Some(Diagnostic { kind: Cause(\"bad \\\"x\\\"\"), next: None }) }, "
            "data_pending: false }");
  // Rendering turns the chain around: the span added first gives the first snippet. This line
  // moves from e, so checks on e have to come before it.
  RenderedError r = std::move(e).with_labeled_span({0, 1}, "here").render("abc");
  EXPECT_EQ(base::debug_text(r),
            "RenderedError { errors: [\"bad \\\"x\\\"\"], snippets: [Snippet { source: \"abc\", truncation: None, "
            "location: Location { line: 1, column: 2 }, offset: 1, length: 2, label: None, kind: Error }, "
            "Snippet { source: \"abc\", truncation: None, location: Location { line: 1, column: 1 }, offset: 0, "
            "length: 1, label: Some(\"here\"), kind: Error }] }");
  // Carried by the engine error, whose message is the rendering.
  err::Error q = invalid_query(SyntaxError("m").with_span({0, 1}), "x");
  EXPECT_EQ(q.message(), "Parse error: m\n --> [1:1]\n  |\n1 | x\n  | ^ \n");
  EXPECT_EQ(q.debug(),
            "InvalidQuery(RenderedError { errors: [\"m\"], snippets: [Snippet { source: \"x\", truncation: None, "
            "location: Location { line: 1, column: 1 }, offset: 0, length: 1, label: None, kind: Error }] })");
}

// Each snippet of the list opens its own block, the location spread too.
TEST(Render, DiagnosticMultiLineForm) {
  err::Error q = invalid_query(SyntaxError("m").with_span({0, 1}), "x");
  EXPECT_EQ(q.debug(true),
            "InvalidQuery(\n"
            "    RenderedError {\n"
            "        errors: [\n"
            "            \"m\",\n"
            "        ],\n"
            "        snippets: [\n"
            "            Snippet {\n"
            "                source: \"x\",\n"
            "                truncation: None,\n"
            "                location: Location {\n"
            "                    line: 1,\n"
            "                    column: 1,\n"
            "                },\n"
            "                offset: 0,\n"
            "                length: 1,\n"
            "                label: None,\n"
            "                kind: Error,\n"
            "            },\n"
            "        ],\n"
            "    },\n"
            ")");
  // An empty list stays `[]` even in the multi-line form, while a filled one puts each element on
  // a line of its own with a trailing comma.
  RenderedError none;
  none.errors = {"e"};
  EXPECT_EQ(base::debug_text(none), "RenderedError { errors: [\"e\"], snippets: [] }");
  EXPECT_EQ(base::debug_text(none, true), "RenderedError {\n    errors: [\n        \"e\",\n    ],\n    snippets: [],\n}");
  // The first element gives the list its type, so the others can be plain braces.
  for (auto [t, name] : {std::pair{Truncation::Both, "Both"}, {Truncation::Start, "Start"}, {Truncation::End, "End"}})
    EXPECT_EQ(base::debug_text(t), name);
  EXPECT_EQ(base::debug_text(SnippetKind::Suggestion), "Suggestion");
}

// The chain is released when e goes out of scope, so a release that recursed once per link would
// show up as a stack overflow at the end of the test, not as a failed check.
TEST(Render, LongChainIsFreedWithoutRecursion) {
  SyntaxError e("m");
  for (int i = 0; i < 200000; ++i) e = std::move(e).with_span({0, 0});
  // Every span resolves to the end of the empty text, and none is merged or dropped.
  EXPECT_EQ(e.render("").snippets.size(), 200000u);
  // The diagnostic form stops descending instead of recursing 200000 deep.
  const std::string dbg = base::debug_text(e);
  // The link where printing stops appears as `Some(..)`; the check on the ending shows that the
  // levels opened before it are still closed.
  EXPECT_NE(dbg.find("next: Some(..) })"), std::string::npos);
  EXPECT_TRUE(dbg.ends_with(" }) }, data_pending: false }"));
}

}  // namespace
}  // namespace engine::syn
