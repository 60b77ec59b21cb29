/*
 * Checks kind(), which turns text into a sql::Kind or an error, against tables of inputs and
 * expected strings. Two helpers flatten a result for comparison: show gives the printed kind, or
 * the first error message with its columns and labels, and variant_of names the alternative held.
 * Forms also feeds the printed text back in, so printer and parser have to agree. The last test
 * drives a Parser directly, because the flattened string doesn't tell whether an error is pending.
 */
#include <gtest/gtest.h>

#include "engine/sql/fmt.h"
#include "engine/syn/expr.h"
#include "engine/syn/grammar.h"

namespace engine::syn {
namespace {

std::string show(const Result<sql::Kind>& r) {
  if (!r) {
    // The cast is unchecked: a failed result must carry a RenderedError as its payload 0. Of
    // several errors only the first is shown, so that list must not be empty.
    const auto& e = static_cast<const RenderedError&>(r.error().payload(0));
    std::string out = e.errors.front();
    for (const auto& s : e.snippets) {
      out += " @" + std::to_string(s.location.column);
      // Labels are optional, so two snippets can read `@9 @6 [expected this delimiter to close]`,
      // where only the second has one.
      if (s.label) out += " [" + *s.label + "]";
    }
    return out;
  }
  std::string out;
  sql::fmt(out, *r);
  return out;
}

// The variant name of a kind and, for literals, of the literal.
std::string variant_of(const sql::Kind& k) {
  // Indexed by the variant's index, so the names must stand in the order of the alternatives of
  // sql::Kind. A new alternative needs its name at the same position, or later names shift.
  static const char* const kinds[] = {"Any",    "Null",   "Bool",   "Bytes",  "Datetime", "Decimal",  "Duration",
                                      "Float",  "Int",    "Number", "Object", "Point",    "String",   "Uuid",
                                      "Record", "Geometry", "Option", "Either", "Set",     "Array",    "Function",
                                      "Range",  "Literal"};
  // Same rule as above, for the variant inside a literal.
  static const char* const literals[] = {"String", "Number", "Duration", "Array", "Object", "DiscriminatedObject"};
  std::string out = kinds[k.v.index()];
  // Only literals get a suffix: `1s` yields "Literal.Duration", `int` just "Int".
  if (const auto* l = std::get_if<sql::Kind::Literal>(&k.v)) out += std::string(".") + literals[l->lit->v.index()];
  return out;
}

TEST(Kind, Forms) {
  struct Case {
    std::string text, want, variant;
  };
  // Printing is canonical: keywords in lower case, strings in single quotes, commas filled in,
  // object keys sorted, and the last of two equal keys kept. A union of two objects counts as
  // discriminated when they share a key with differing kinds, as with `{ a: int } | { a: string
  // }`. With the same kind under the key, or with no shared key, it stays an Either.
  const Case cases[] = {
      {"int | string", "int | string", "Either"},
      {"INT|STRING", "int | string", "Either"},
      {"any", "any", "Any"},
      {"option<int>", "option<int>", "Option"},
      {"option <int>", "option<int>", "Option"},
      {"option<int | string>", "option<int | string>", "Option"},
      {"array", "array", "Array"},
      {"array<string, 10>", "array<string, 10>", "Array"},
      {"array<int | float>", "array<int | float>", "Array"},
      {"set<number, 0>", "set<number, 0>", "Set"},
      {"set", "set", "Set"},
      {"record", "record", "Record"},
      {"record<user | post>", "record<user | post>", "Record"},
      {"geometry<Point | POLYGON>", "geometry<point | polygon>", "Geometry"},
      {"function", "function", "Function"},
      {"range", "range", "Range"},
      {"null", "null", "Null"},
      {"bool", "bool", "Bool"},
      {"bytes", "bytes", "Bytes"},
      {"datetime", "datetime", "Datetime"},
      {"decimal", "decimal", "Decimal"},
      {"duration", "duration", "Duration"},
      {"uuid", "uuid", "Uuid"},
      {"object", "object", "Object"},
      {"point", "point", "Point"},
      {"'a' | 'b'", "'a' | 'b'", "Either"},
      {"10 | -1", "10 | -1", "Either"},
      {"1s", "1s", "Literal.Duration"},
      {"-2.5", "-2.5f", "Literal.Number"},
      {"\"x\"", "'x'", "Literal.String"},
      {"[int, string]", "[int, string]", "Literal.Array"},
      {"[int string]", "[int, string]", "Literal.Array"},
      {"[int, string,]", "[int, string]", "Literal.Array"},
      {"{ a: int, b: string }", "{ a: int, b: string }", "Literal.Object"},
      {"{ b: string a: int }", "{ a: int, b: string }", "Literal.Object"},
      {"{ a: int, a: string }", "{ a: string }", "Literal.Object"},
      {"{ kind: 'a', v: int } | { kind: 'b', w: string }", "{ kind: 'a', v: int } | { kind: 'b', w: string }",
       "Literal.DiscriminatedObject"},
      {"{ a: int } | { a: string }", "{ a: int } | { a: string }", "Literal.DiscriminatedObject"},
      {"{ a: int } | { a: int }", "{ a: int } | { a: int }", "Either"},
      {"{ a: int } | { b: int }", "{ a: int } | { b: int }", "Either"},
  };
  for (const auto& c : cases) {
    auto k = kind(c.text);
    EXPECT_EQ(show(k), c.want) << c.text;
    // A failed parse is already reported by the text comparison, and dereferencing it here would
    // be invalid.
    if (k) {
      EXPECT_EQ(variant_of(*k), c.variant) << c.text;
      // The text it prints reads back as the same kind.
      EXPECT_EQ(kind(show(k)).value_or(sql::Kind()), *k) << c.text;
    }
  }
}

TEST(Kind, Errors) {
  struct Case {
    std::string text, want;
  };
  // Columns count from 1, so `any` in `int | any` is at 7. An unclosed delimiter gives two places:
  // where the text ran out, then where the delimiter was opened.
  const Case cases[] = {
      {"int | any", "Unexpected token `ANY`, expected a kind name @7"},
      {"int | option<string>", "Unexpected token `OPTION`, expected a kind name @7"},
      {"option<any>", "Unexpected token `ANY`, expected a kind name @8"},
      {"option<option<int>>", "Unexpected token `OPTION`, expected a kind name @8"},
      {"option int", "Unexpected token `INT`, expected < @8"},
      {"array<int, -1>", "Unexpected token `-` @12 [Only positive integers allowed here]"},
      {"record<>", "Unexpected token `>`, expected an identifier @8"},
      {"geometry<circle>", "Unexpected token `an identifier`, expected a geometry kind name @10"},
      {"none", "Unexpected token `NONE`, expected a kind name @1"},
      {"", "Unexpected end of file, expected a kind name @1"},
      {"array<int", "Unexpected token `Eof` expected delimiter `>` @9 @6 [expected this delimiter to close]"},
      {"{ a int }", "Unexpected token `INT`, expected : @5"},
      // `any` stands alone: the bar is left over.
      {"any | int", "Unexpected token `|`, expected no more tokens @5"},
      {"function<int>", "Unexpected token `<`, expected no more tokens @9"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(kind(c.text)), c.want) << c.text;
}

// A token is named by its kind, never by its text: aliases and lower case
// by the keyword's canonical text, literals by what they are.
TEST(Kind, TokenNamesInMessages) {
  struct Case {
    std::string text, found;
  };
  // No text here can start a kind, so parsing stops at the first token and the message names it.
  const Case cases[] = {
      {"db", "DATABASE"},     {"asc", "ASCENDING"},    {"select", "SELECT"},   {"true", "true"},
      {"fn", "fn"},           {"$x", "a parameter"},   {"ident", "an identifier"},
      {"u'0190f3a4-5b6c-7d8e-9fab-0123456789ab'", "a uuid"},
      {"r'a:b'", "a record-id strand"},               {"d'2024-01-01'", "a datetime"},
      {"<", "<"},             {"::", "::"},            {"NaN", "NaN"},         {"(", "("},
      {"}", "}"},             {"@", "@"},              {"...", "..."},         {"×", "×"},
      {"<|", "<|"},           {"+=", "+="},            {"EUCLIDEAN", "EUCLIDEAN"},
      {"HS256", "HS256"},     {"ENGLISH", "ENGLISH"},  {"F32", "F32"},
  };
  // Only the part before the first comma is compared, which leaves out what the parser expected
  // instead.
  for (const auto& c : cases)
    EXPECT_EQ(show(kind(c.text)).substr(0, show(kind(c.text)).find(',')), "Unexpected token `" + c.found + "`")
        << c.text;
}

// Input that stops where a kind is still due is pending, since more text could complete it.
TEST(Kind, EndOfInputIsPending) {
  for (const char* text : {"", "int |", "geometry<"}) {
    Parser p(text, {});
    auto r = parse_kind(p);
    ASSERT_FALSE(r) << text;
    EXPECT_TRUE(r.error().data_pending()) << text;
  }
  // Here the kind inside is complete and only the closing `>` is absent; that is reported as an
  // ordinary error, not a pending one.
  Parser p("option<int", {});
  auto r = parse_kind(p);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().data_pending());
}

}  // namespace
}  // namespace engine::syn
