/*
 * Table-driven checks of the record id readers: each case parses a text and compares one string,
 * either the debug form of the key or the headline of the parse error. Two tables run the
 * whole-text entry points with and without key ranges. The third goes through parse_entry with a
 * small lambda, because the quoted form has to be entered after its opening quote. show() folds
 * success and failure into the one string, so both sorts of outcome can share a table.
 */
#include "engine/syn/record_id.h"

#include <gtest/gtest.h>

#include "base/describe_debug.h"

namespace engine::syn {
namespace {

// The record id's diagnostic form, or the first line of the parse error
// followed by the label of its last snippet when it has one.
std::string show(const Result<sql::Thing>& r) {
  // Only the key is printed; the table name is checked on its own at the end of WithRanges.
  if (r) return base::debug_text(r->id);
  std::string m = r.error().message();
  std::string first = m.substr(0, m.find('\n'));
  // The cast holds for InvalidQuery, whose payload 0 is the RenderedError made by invalid_query. A
  // case that ends in another kind of error must not come through here.
  const auto& rendered = static_cast<const RenderedError&>(r.error().payload(0));
  // Snippets are oldest first, so back() is the place added last.
  if (!rendered.snippets.empty() && rendered.snippets.back().label)
    first += " [" + *rendered.snippets.back().label + "]";
  return first;
}

TEST(RecordId, WithRanges) {
  struct Case {
    std::string text, want;
  };
  // Digits that fit a signed 64-bit integer give a Number; one step past either end, as in
  // 9223372036854775808, the key is kept as text in a String. White space may follow a minus but
  // not a plus. A generator needs its parentheses: `rand()` is Generate(Rand), while a bare `rand`
  // is an ordinary string key. In ranges the begin is included unless `>` follows it, and the end
  // is excluded unless `=` precedes it.
  const Case cases[] = {
      {"person:100", "Number(100)"},
      {"person:-100", "Number(-100)"},
      {"person:- 100", "Number(-100)"},
      {"person:9223372036854775807", "Number(9223372036854775807)"},
      {"person:9223372036854775808", "String(\"9223372036854775808\")"},
      {"person:-9223372036854775808", "Number(-9223372036854775808)"},
      {"person:-9223372036854775809", "String(\"-9223372036854775809\")"},
      {"person:123abc", "String(\"123abc\")"},
      {"person:+42", "Number(42)"},
      {"person:+4.2",
       "Parse error: Unexpected token `.`, expected an integer [Numeric Record-id keys can only be integers]"},
      {"person:+4x", "Parse error: Unexpected token `an identifier` expected an integer"},
      {"person:+ 4", "Parse error: Unexpected whitespace, expected token an integer to continue"},
      {"person:rand()", "Generate(Rand)"},
      {"person:ulid()", "Generate(Ulid)"},
      {"person:UUID ( )", "Generate(Uuid)"},
      {"person:rand", "String(\"rand\")"},
      {"person:Rand", "String(\"Rand\")"},
      {"person:rand(x", "Parse error: Unexpected token `an identifier`, expected )"},
      {"person:\xe2\x9f\xa8"
       "first one\xe2\x9f\xa9",
       "String(\"first one\")"},
      {"person:select", "String(\"select\")"},
      {"person:u'0190f3a4-5b6c-7d8e-9fab-0123456789ab'", "Uuid(Uuid(0190f3a4-5b6c-7d8e-9fab-0123456789ab))"},
      {"person:'x'", "Parse error: Unexpected token `a strand`, expected an identifier"},
      {"t:5", "Number(5)"},
      {"t:1..5", "Range(IdRange { beg: Included(Number(1)), end: Excluded(Number(5)) })"},
      {"t:1..=5", "Range(IdRange { beg: Included(Number(1)), end: Included(Number(5)) })"},
      {"t:1>..5", "Range(IdRange { beg: Excluded(Number(1)), end: Excluded(Number(5)) })"},
      {"t:1..", "Range(IdRange { beg: Included(Number(1)), end: Unbounded })"},
      {"t:..5", "Range(IdRange { beg: Unbounded, end: Excluded(Number(5)) })"},
      {"t:..=5", "Range(IdRange { beg: Unbounded, end: Included(Number(5)) })"},
      {"t:..", "Range(IdRange { beg: Unbounded, end: Unbounded })"},
      {"t:1.. 5", "Parse error: Unexpected token `a number`, expected no more tokens"},
      {"t:1> ..5", "Parse error: Unexpected whitespace, expected token the range operator `..` to continue"},
      {"t:1>", "Parse error: Unexpected end of file, expected the range operator `..`"},
      {"t: 5", "Parse error: Unexpected whitespace, expected token a record-id key to continue"},
      {"t :5", "Parse error: Unexpected whitespace, expected token : to continue"},
      {"t:", "Parse error: Unexpected end of file, expected a record-id key"},
      {"t:;", "Parse error: Unexpected token `;`, expected a record-id key"},
      {"person:$id",
       "Parse error: Unexpected token `$param` expected a record-id key [Record-id's can be create from a param with "
       "`type::thing(\"person\",$id)`]"},
      {"person:1 x", "Parse error: Unexpected token `an identifier`, expected no more tokens"},
      {"person:1 ", "Number(1)"},
      {"", "Parse error: Unexpected end of file, expected an identifier"},
      {"person:1s", "String(\"1s\")"},
      {"person:[1, 'a']", "Array([Number(Int(1)), Strand(Strand(\"a\"))])"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(thing_with_range(c.text)), c.want) << c.text;
  auto r = thing_with_range("person:1");
  // ASSERT rather than EXPECT, since the next line dereferences r.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tb, "person");
}

TEST(RecordId, TableAndKeyForm) {
  struct Case {
    std::string text, want;
  };
  // White space around the colon is accepted here, unlike in the range form. A range is not:
  // `person:1..2` is complete after the 1, and the `..` is reported as a token too many.
  const Case cases[] = {
      {"person : abc", "String(\"abc\")"},
      {"person: 1", "Number(1)"},
      {"person: -1", "Number(-1)"},
      {"person:1", "Number(1)"},
      {"person:1..2", "Parse error: Unexpected token `..`, expected no more tokens"},
      {"person", "Parse error: Unexpected end of file, expected :"},
      {"person;", "Parse error: Unexpected token `;`, expected :"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(thing(c.text)), c.want) << c.text;
}

TEST(RecordId, RecordStrings) {
  struct Case {
    std::string text, want;
  };
  // Blanks may follow the opening quote but not precede the closing one, and the closing quote has
  // to be of the same sort as the opening one.
  const Case cases[] = {
      {"r'person:1'", "Number(1)"},
      {"r\"person:1\"", "Number(1)"},
      {"r' person:1'", "Number(1)"},
      {"r'person:1 '", "Parse error: Unexpected whitespace, expected token a strand to continue"},
      {"r\"person:1'", "Parse error: Unexpected token `a strand`, expected a strand"},
  };
  for (const auto& c : cases) {
    auto r = parse_entry(c.text, true, [](Parser& p) -> PResult<sql::Thing> {
      // parse_record_string starts behind the opening quote, so that token is taken first, and its
      // kind decides which closing quote is asked for.
      Token open = p.next();
      return parse_record_string(p, open.kind == TokenKind(QuoteKind::RecordIdDouble));
    });
    EXPECT_EQ(show(r), c.want) << c.text;
  }
}

}  // namespace
}  // namespace engine::syn
