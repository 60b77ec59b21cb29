/*
 * Checks the call productions by rendering each result, value or error, to one line and comparing
 * it with the expected text. Custom functions and models are parsed through the general value
 * entry point, while mocks drive their production directly on a hand-placed parser. Both tests
 * share the same renderers, so a change to the rendered format touches both tables.
 */
#include <gtest/gtest.h>

#include "engine/syn/expr.h"
#include "engine/syn/grammar.h"

namespace engine::syn {
namespace {

// The cast is unchecked, so `e` must carry a rendered error as its first payload; raw parser
// errors have to pass through `invalid_query` beforehand. Each snippet adds its column and length,
// then its label if it has one: ` @6+1 [expected this delimiter to close]`.
std::string call_error(const err::Error& e) {
  const auto& r = static_cast<const RenderedError&>(e.payload(0));
  std::string out = r.errors.front();
  for (const auto& s : r.snippets) {
    out += " @" + std::to_string(s.location.column) + "+" + std::to_string(s.length);
    if (s.label) out += " [" + *s.label + "]";
  }
  return out;
}

// Custom(name: args) / Model(name version: args) / Mock..., args in their text.
std::string show_call(const Result<sql::Value>& r) {
  if (!r) return call_error(r.error());
  // A separator goes in only once `out` has text, so an empty list renders as nothing and
  // `fn::a()` shows as `Custom(a: )`.
  auto args = [](const std::vector<sql::Value>& a) {
    std::string out;
    for (const auto& v : a) out += (out.empty() ? "" : ", ") + v.to_string();
    return out;
  };
  // A function that is not custom matches nothing here and falls through to its plain text at the
  // end.
  if (const auto* f = r->get_if<sql::Function>()) {
    if (const auto* c = std::get_if<sql::Function::Custom>(&f->v)) return "Custom(" + c->name + ": " + args(c->args) + ")";
  }
  if (const auto* m = r->get_if<sql::Model>()) return "Model(" + m->name + " " + m->version + ": " + args(m->args) + ")";
  if (const auto* m = r->get_if<sql::Mock>()) {
    if (const auto* c = std::get_if<sql::Mock::Count>(&m->v)) return "Count(" + c->tb + " " + std::to_string(c->count) + ")";
    // `std::get` throws if the mock is neither a count nor a range, so a new form needs its own
    // branch before this line.
    const auto& g = std::get<sql::Mock::Range>(m->v);
    return "Range(" + g.tb + " " + std::to_string(g.first) + " " + std::to_string(g.last) + ")";
  }
  return r->to_string();
}

struct CallCase {
  std::string text, want;
};

TEST(Call, CustomAndModel) {
  // Columns count from 1, and the end of input is reported at the last character: `fn::a` has five
  // characters and fails at `@5+1`. The paired cases with blanks show where they are allowed,
  // between path parts and just inside `<` and `>`, and where not, around the version's dots.
  const CallCase cases[] = {
      {"fn::a()", "Custom(a: )"},
      {"fn::greet()", "Custom(greet: )"},
      {"fn :: a :: b (1, 2,)", "Custom(a::b: 1, 2)"},
      {"fn::a::b(1, 2,)", "Custom(a::b: 1, 2)"},
      {"fn::f(1,)", "Custom(f: 1)"},
      {"fn::select::value(x)", "Custom(select::value: x)"},
      {"fn::a", "Unexpected end of file, expected ( @5+1"},
      {"fn::a[0]", "Unexpected token `[`, expected ( @6+1"},
      {"fn a()", "Unexpected token `an identifier`, expected :: @4+1"},
      {"fn::f(,)", "Unexpected token `,`, expected an expression @7+1"},
      {"fn::f(1 2)", "Unexpected token `a number` expected delimiter `)` @9+1 @6+1 [expected this delimiter to close]"},
      {"ml::m<1.0.0>(x)", "Model(m 1.0.0: x)"},
      {"ml::sentiment<1.0.2>('text')", "Model(sentiment 1.0.2: 'text')"},
      {"ml::m<01.02.3>()", "Model(m 1.2.3: )"},
      {"ml::a::b<0.1.2>()", "Model(a::b 0.1.2: )"},
      {"ml::m< 1.0.0 >(x)", "Model(m 1.0.0: x)"},
      {"ml::m<1. 0.0>(x)", "Unexpected whitespace, expected token an integer to continue @9+1"},
      {"ml::m<1 .0.0>(x)", "Unexpected whitespace, expected token . to continue @8+1"},
      {"ml::m(1)", "Unexpected token `(`, expected < @6+1"},
      {"ml::m<x.0.0>(1)", "Unexpected token `an identifier`, expected an integer @7+1"},
      {"ml::m<4294967296.0.0>(x)", "Failed to parse model version: number too large to fit in target type @7+10"},
      {"ml::m<1.0.4294967296>(x)", "Failed to parse model version: number too large to fit in target type @11+10"},
      {"ml::m<1.0.0(x)", "Unexpected token `(` expected delimiter `>` @12+1 @6+1 [expected this delimiter to close]"},
  };
  // The source text is attached to each check, because a mismatch alone would not tell which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(show_call(value(c.text)), c.want) << c.text;
}

TEST(Call, Mocks) {
  // Columns in these expectations include the bar put in front: in `person|` the closing bar is
  // the seventh character but is reported at 8.
  const CallCase cases[] = {
      {"person:10|", "Count(person 10)"},
      {"person:1..100|", "Range(person 1 100)"},
      {"person|", "Unexpected token `|`, expected : @8+1"},
      {"person:", "Unexpected end of file, expected an unsigned integer @8+1"},
      {"person:-1|", "Unexpected token `-` @9+1 [Only positive integers allowed here]"},
      {"person:1", "Unexpected token `Eof` expected delimiter `|` @9+1 @1+1 [expected this delimiter to close]"},
  };
  for (const auto& c : cases) {
    // The opening bar is the caller's; here it stands at offset 0.
    std::string text = "|" + c.text;
    Parser p(text, {});
    // Consumes the opening bar, leaving the parser where the production expects it.
    p.next();
    // The span covers that bar, which is why the unclosed case also points at `@1+1`.
    auto r = parse_mock_value(p, Span{0, 1});
    // The production returns an unrendered error; `invalid_query` renders it against the same text
    // the parser read, so the columns agree.
    std::string got = r ? show_call(sql::Value(std::move(*r))) : call_error(invalid_query(r.error(), text));
    EXPECT_EQ(got, c.want) << c.text;
  }
}

}  // namespace
}  // namespace engine::syn
