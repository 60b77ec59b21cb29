/*
 * Feeds short texts to the expression, target and JSON parsers and compares the printed value, or
 * the first line of the error, with a literal. Most tests pass a table of pairs to check_values,
 * which goes through value and show. Where the printed form cannot tell two results apart, a test
 * looks at the variant, and where the stopping point matters it drives a Parser and peeks at the
 * next token. The budget tests set the limits by hand and check that the depth counters return to
 * their start after success and failure alike. One JSON test takes its expected results from a
 * Python script.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "base/describe_debug.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/builtins.h"
#include "engine/syn/expr.h"
#include "engine/syn/grammar.h"
#include "engine/syn/json.h"

namespace engine::syn {
namespace {

// The first line of a parse error, with the label of its last snippet.
std::string error_text(const err::Error& e) {
  std::string m = e.message();
  // With no newline, find gives npos and substr keeps the whole message.
  std::string first = m.substr(0, m.find('\n'));
  // The cast is unchecked: the error's first payload must be a RenderedError, so pass only errors
  // raised by the parser.
  const auto& rendered = static_cast<const RenderedError&>(e.payload(0));
  // This is where the bracketed tails in the expected strings come from, such as "[expected this
  // delimiter to close]".
  if (!rendered.snippets.empty() && rendered.snippets.back().label)
    first += " [" + *rendered.snippets.back().label + "]";
  return first;
}

// Folds success and failure into one string, so a single table can mix values and errors and a
// mismatch prints whichever came out.
std::string show(const Result<sql::Value>& r) {
  if (r) return r->to_string();
  return error_text(r.error());
}

// `want` is the printed value or the output of error_text.
struct ValueCase {
  std::string text, want;
};

void check_values(std::span<const ValueCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(show(value(c.text)), c.want) << c.text;
}

// The printed form is normalised, not an echo: "1.5" gains an `f`, double quotes become single
// ones, and "[1,]" loses its trailing comma.
TEST(Primary, Literals) {
  const ValueCase cases[] = {
      {"true", "true"},
      {"TRUE", "true"},
      {"False", "false"},
      {"NONE", "NONE"},
      {"null", "NULL"},
      {"NaN", "NaN"},
      {"'abc'", "'abc'"},
      {"s\"abc\"", "'abc'"},
      {"12", "12"},
      {"1.5", "1.5f"},
      {"-5", "-5"},
      {"1.5dec", "1.5dec"},
      {"1h30m", "1h30m"},
      {"r'person:1'", "person:1"},
      {"u'0190f3a4-5b6c-7d8e-9fab-0123456789ab'", "u'0190f3a4-5b6c-7d8e-9fab-0123456789ab'"},
      {"$x", "$x"},
      {"/a.c/", "/a.c/"},
      {"age", "age"},
      {"person:1", "person:1"},
      {"person:1..5", "person:1..5"},
      {"[]", "[]"},
      {"[1,]", "[1]"},
      {"[1, 'a', $x]", "[1, 'a', $x]"},
  };
  check_values(cases);
}

// A wrong token inside an open delimiter carries a label for the opener, as in "[1 2]", while a
// missing single token, as in "<future>1", yields the message alone.
TEST(Primary, Errors) {
  const ValueCase cases[] = {
      {"", "Parse error: Unexpected end of file, expected an expression"},
      {")", "Parse error: Unexpected token `)`, expected an expression"},
      {";", "Parse error: Unexpected token `;`, expected an expression"},
      {"*", "Parse error: Unexpected token `*`, expected an expression"},
      {"< -knows", "Parse error: Unexpected token `<`, expected expected either a `<-` or a future"},
      {"<future>1", "Parse error: Unexpected token `a number`, expected {"},
      {"<future", "Parse error: Unexpected token `Eof` expected delimiter `>` [expected this delimiter to close]"},
      {"[1 2]", "Parse error: Unexpected token `a number` expected delimiter `]` [expected this delimiter to close]"},
      {"person :1", "Parse error: Unexpected whitespace, expected token : to continue"},
      {"person:$id",
       "Parse error: Unexpected token `$param` expected a record-id key [Record-id's can be create from a param with "
       "`type::thing(\"person\",$id)`]"},
      {"@", "Parse error: Unexpected end of file, expected an identifier"},
  };
  check_values(cases);
}

// data_pending separates input that stopped too early from input that is wrong. "[1 2" also lacks
// its bracket, but it fails at `2`, which no further text can repair. "{ a" expects false and "{
// a:" true, so the colon makes the difference there.
TEST(Primary, PendingOnlyAtTheEnd) {
  struct Row {
    std::string text;
    bool pending;
  };
  const Row rows[] = {{"", true}, {"<future>", true}, {")", false}, {"[1 2", false}, {"function(", true},
                      {"{ a", false}, {"{ a:", true}, {"person:", true}, {"(1 2)", false}};
  for (const auto& r : rows) {
    // Calls the parser step directly because the flag is on the error itself and does not show in
    // its text.
    Parser p = Parser::with_fixed_limits(r.text);
    auto v = parse_expression(p, 0);
    ASSERT_FALSE(v) << r.text;
    EXPECT_EQ(v.error().data_pending(), r.pending) << r.text;
  }
}

// An opening brace may start an object or a block. Keys print in byte order, so `B` comes before
// `a`, and the last of two equal keys wins. Number keys keep their spelling, as "1.50" does. The
// first key follows other rules than later ones: `-1` is accepted right after the brace but
// refused after a comma, and `5s` gives a different error in each place.
TEST(Primary, ObjectsAndBlocks) {
  const ValueCase cases[] = {
      {"{}", "{  }"},
      {"{ }", "{  }"},
      {"{;}", "{;}"},
      {"{ a: 1, }", "{ a: 1 }"},
      {"{ a : 1 }", "{ a: 1 }"},
      {"{ a /* c */ : 1 }", "{ a: 1 }"},
      {"{ b: 1, a: 2, \"c\": 3 }", "{ a: 2, b: 1, c: 3 }"},
      {"{ B: 1, a: 2 }", "{ B: 1, a: 2 }"},
      {"{ a: 1, a: 2 }", "{ a: 2 }"},
      {"{ 1.50: x }", "{ \"1.50\": x }"},
      {"{ 1: x }", "{ \"1\": x }"},
      {"{ -1: x }", "{ \"-1\": x }"},
      {"{ +1: x }", "{ \"+1\": x }"},
      {"{ 'a b': 1 }", "{ \"a b\": 1 }"},
      {"{ SELECT: 1, select: 2 }", "{ SELECT: 1, select: 2 }"},
      {"{ user:abc }", "{ user: abc }"},
      {"{ a: 1,, b: 2 }", "Parse error: Unexpected token `,`, expected an object key"},
      {"{ a: 1, -1: x }", "Parse error: Unexpected token `-`, expected an object key"},
      {"{ 5s: 1 }", "Parse error: Unexpected token `a duration`, expected an object key"},
      {"{ a: 1, 5s: 2 }", "Parse error: Invalid token, found unexpected character `s` after number token"},
      {"{ u'0190f3a4-5b6c-7d8e-9fab-0123456789ab': 1 }",
       "Parse error: Unexpected token `a uuid`, expected an object key"},
      {"{ d'2024-01-01T00:00:00Z': 1 }", "Parse error: Unexpected token `a datetime`, expected an object key"},
      {"{ a: 1 b: 2 }",
       "Parse error: Unexpected token `an identifier` expected delimiter `}` [expected this delimiter to close]"},
      {"{ a: 1, b 2 }", "Parse error: Unexpected token `a number`, expected :"},
      {"{ a: 1, b", "Parse error: Unexpected end of file, expected :"},
      {"{ -$x }", "Parse error: Invalid number token, expected a digit, found: $"},
      {"{ 1 2 }", "Parse error: Unexpected token `a number` expected delimiter `}` [expected this delimiter to close]"},
  };
  check_values(cases);
  // Checks the variant as well, since these must become blocks and not objects.
  for (auto text : {"{;}", "{ ; ; }", "{ $x }", "{ 1; 2 }"}) {
    auto v = value(text);
    EXPECT_TRUE(v && v->get_if<sql::Block>()) << text;
  }
}

// A geometry needs a known `type` and a fitting body, in either order; anything else falls back to
// a plain object. The key order in the output shows which one came out: an empty LineString prints
// `type` first and is a geometry, while an empty Polygon prints `coordinates` first, sorted as
// object keys are.
TEST(Primary, Geometries) {
  const ValueCase cases[] = {
      {"{ type: 'Point', coordinates: [1, 2] }", "(1, 2)"},
      {"{ coordinates: [1, 2], type: 'Point' }", "(1, 2)"},
      {"{ 'type': 'Point', 'coordinates': [-0.5, 51.5] }", "(-0.5, 51.5)"},
      {"{ type: 'Point', coordinates: [1, 2], }", "(1, 2)"},
      {"{ coordinates: [1, 2], type: 'Point', }", "(1, 2)"},
      {"{ type: 'Point', coordinates: [1, 2, 3] }", "{ coordinates: [1, 2, 3], type: 'Point' }"},
      {"{ type: 'point', coordinates: [1, 2] }", "{ coordinates: [1, 2], type: 'point' }"},
      {"{ type: 'Point', coordinates: $p }", "{ coordinates: $p, type: 'Point' }"},
      {"{ type: $t, coordinates: [1, 2] }", "{ coordinates: [1, 2], type: $t }"},
      {"{ type: 'Point', coordinates: [1, 2], z: 3 }", "{ coordinates: [1, 2], type: 'Point', z: 3 }"},
      {"{ type: 'Point', coordinates: [1, 2] z: 3 }",
       "Parse error: Unexpected token, expected delimiter `}` [expected this delimiter to close]"},
      {"{ type: 'Point' }", "{ type: 'Point' }"},
      // Trailing commas close a would-be geometry like any object.
      {"{ type: 'Point', }", "{ type: 'Point' }"},
      {"{ type: 'GeometryCollection', }", "{ type: 'GeometryCollection' }"},
      {"{ type: 'Feature', }", "{ type: 'Feature' }"},
      {"{ coordinates: [1, 2], }", "{ coordinates: [1, 2] }"},
      {"{ geometries: [], }", "{ geometries: [] }"},
      {"{ id: 1, type: 'Point', coordinates: [1, 2] }", "{ coordinates: [1, 2], id: 1, type: 'Point' }"},
      {"{ type: 'LineString', coordinates: [] }", "{ type: 'LineString', coordinates: [] }"},
      {"{ type: 'Polygon', coordinates: [] }", "{ coordinates: [], type: 'Polygon' }"},
      {"{ type: 'MultiPoint', coordinates: [(1, 2)] }", "{ coordinates: [(1, 2)], type: 'MultiPoint' }"},
      {"{ type: 'GeometryCollection', geometries: [(1, 2), 3] }",
       "{ geometries: [(1, 2), 3], type: 'GeometryCollection' }"},
      {"{ coordinates: [], type: 'GeometryCollection' }", "{ coordinates: [], type: 'GeometryCollection' }"},
      {"{ type: 'Point', geometries: [] }", "{ geometries: [], type: 'Point' }"},
      {"{ type: 'GeometryCollection' }", "{ type: 'GeometryCollection' }"},
      {"{ type: 'GeometryCollection' a: 1 }",
       "Parse error: Unexpected token `an identifier` expected delimiter `}` [expected this delimiter to close]"},
      {"{ a: { coordinates: [1, 2, 3], type: 'Point' }, b: 1 }",
       "{ a: { coordinates: [1, 2, 3], type: 'Point' }, b: 1 }"},
  };
  check_values(cases);
}

// Geometry shapes by variant, where the text form would hide the difference.
TEST(Primary, GeometryShapes) {
  // gtest's ASSERT macros cannot be used in a function that returns a value, so a miss is recorded
  // by EXPECT and a default Geometry is returned.
  auto geometry = [](std::string_view text) -> sql::Geometry {
    auto v = value(text);
    EXPECT_TRUE(v && v->get_if<sql::Geometry>()) << text << " " << show(v);
    if (!v || !v->get_if<sql::Geometry>()) return {};
    return v->get<sql::Geometry>();
  };
  // Three points go in and four come out: the ring is closed by repeating its first point, so
  // points[3] is (0, 0) again.
  auto ring = std::get<sql::Polygon>(geometry("{ type: 'Polygon', coordinates: [[[0, 0], [1, 0], [1, 1]]] }").v);
  ASSERT_EQ(ring.exterior.points.size(), 4u);
  EXPECT_EQ(ring.exterior.points[3].x, 0);
  EXPECT_EQ(ring.exterior.points[3].y, 0);
  // An empty line is still a geometry, unlike the empty polygon in the table above.
  EXPECT_TRUE(std::get<sql::Line>(geometry("{ type: 'LineString', coordinates: [] }").v).points.empty());
  // With `coordinates` first, the array is read before the type that gives it meaning is known,
  // and it must still convert.
  EXPECT_EQ(std::get<sql::MultiPoint>(geometry("{ coordinates: [[1, 2], [3, 4]], type: 'MultiPoint' }").v)
                .points.size(),
            2u);
  EXPECT_TRUE(
      std::get<sql::Collection>(geometry("{ type: 'GeometryCollection', geometries: [] }").v).geometries.empty());
  // Members may be point literals or nested geometry objects; the second one here came from the
  // object form.
  auto c = std::get<sql::Collection>(
      geometry("{ geometries: [(1, 2), { type: 'Point', coordinates: [3, 4] }], type: 'GeometryCollection' }").v);
  ASSERT_EQ(c.geometries.size(), 2u);
  EXPECT_EQ(std::get<sql::Point>(c.geometries[1].v).x, 3);
  // The array form takes NaN and converts a decimal, both of which the `(x, y)` form refuses. NaN
  // never equals itself, hence isnan.
  auto nan = std::get<sql::Point>(geometry("{ type: 'Point', coordinates: [NaN, 1dec] }").v);
  EXPECT_TRUE(std::isnan(nan.x));
  EXPECT_EQ(nan.y, 1.0);
}

// A comma after a leading number turns a group into a point, so "(1)" stays a group and "(1, 2,
// 3)" fails at the second comma. NaN fails differently by position: as the first coordinate it is
// read as an expression and the comma is refused, as the second the NaN itself is. "(LET)" is an
// identifier, printed in backticks, until something follows that makes it look like a statement.
TEST(Primary, Groups) {
  const ValueCase cases[] = {
      {"(1, 2)", "(1, 2)"},
      {"(1,2)", "(1, 2)"},
      {"(1 , 2)", "(1, 2)"},
      {"(-1.5, +2e3)", "(-1.5, 2000)"},
      {"(1)", "(1)"},
      {"(1 + 2)", "(1 + 2)"},
      {"(-$x)", "(-$x)"},
      {"(- 1)", "(-1)"},
      {"(LET)", "(`LET`)"},
      {"(1.5dec, 2)",
       "Parse error: Unexpected token, expected a non-decimal, non-NaN, number [Coordinate numbers can't be NaN or a "
       "decimal]"},
      {"(-1dec, 2)",
       "Parse error: Unexpected token, expected a non-decimal, non-NaN, number [Coordinate numbers can't be NaN or a "
       "decimal]"},
      {"(1, NaN)", "Parse error: Unexpected token `NaN`, expected a floating point number"},
      {"(NaN, 1)", "Parse error: Unexpected token `,` expected delimiter `)` [expected this delimiter to close]"},
      {"(1s, 2)", "Parse error: Unexpected token `a duration`, expected a number"},
      {"(1, 2, 3)", "Parse error: Unexpected token `,` expected delimiter `)` [expected this delimiter to close]"},
      {"(LET $x = 1)",
       "Parse error: Unexpected token `LET` expected `)` [This is a reserved keyword here and can't be an identifier]"},
      {"(ALTER TABLE person)",
       "Parse error: Unexpected token `TABLE` expected delimiter `)` [expected this delimiter to close]"},
      {"()", "Parse error: Unexpected token `)`, expected an expression"},
  };
  check_values(cases);
}

// A parameter without a type prints as `any`. Once a return type is given the body must be a
// block, so "|$a| -> int $a" asks for a brace. A blank between "$f" and its parenthesis ends the
// expression before the call.
TEST(Primary, ClosuresMocksCalls) {
  const ValueCase cases[] = {
      {"|$a, $b| $a + $b", "|$a: any, $b: any| $a + $b"},
      {"|$a: int| $a", "|$a: int| $a"},
      {"|$a: <int | string>| $a", "|$a: <int | string>| $a"},
      {"|$a| -> int $a", "Parse error: Unexpected token `a parameter`, expected {"},
      {"|person:3|", "|person:3|"},
      {"|person:1..3|", "|person:1..3|"},
      {"$f()", "$f()"},
      {"$f(1,)", "$f(1)"},
      {"$f(1)(2)(3)", "$f(1)(2)(3)"},
      {"$f (1)", "Parse error: Unexpected token `(`, expected no more tokens"},
      {"'abc'.len()", "'abc'.len()"},
  };
  check_values(cases);
  auto v = value("$f(1)(2)");
  ASSERT_TRUE(v);
  // Chained calls nest to the left: the outer call holds only the last argument list, and its
  // callee is the whole of "$f(1)".
  const auto& outer = std::get<sql::Function::Anonymous>(v->get<sql::Function>().v);
  ASSERT_EQ(outer.args.size(), 1u);
  EXPECT_EQ(outer.args[0].to_string(), "2");
  EXPECT_EQ(outer.callee.to_string(), "$f(1)");
}

// The body is kept byte for byte, blanks included, and inner braces are balanced, so the first
// closing brace of "if (a) { b(); }" does not end it.
TEST(Primary, ScriptFunctions) {
  // body_or_error holds the source on success and the error line otherwise; `args` is not looked
  // at for failing rows.
  struct Row {
    std::string text, body_or_error;
    std::size_t args;
  };
  const Row rows[] = {
      {"function() { return 1; }", " return 1; ", 0},
      {"function($x, ) { }", " ", 1},
      {"function ($x) {}", "", 1},
      {"function() { if (a) { b(); } }", " if (a) { b(); } ", 0},
      {"function($x", "Parse error: Unexpected token `Eof` expected delimiter `)` [expected this delimiter to close]", 0},
      {"function $x", "Parse error: Unexpected token `a parameter`, expected (", 0},
      {"function() 1", "Parse error: Unexpected token `a number`, expected {", 0},
  };
  for (const auto& r : rows) {
    auto v = value(r.text);
    if (!v) {
      // A row that should parse but fails lands here too, and its error text then differs from the
      // expected body.
      EXPECT_EQ(error_text(v.error()), r.body_or_error) << r.text;
      continue;
    }
    const auto& s = std::get<sql::Function::Script>(v->get<sql::Function>().v);
    EXPECT_EQ(s.script.source, r.body_or_error) << r.text;
    EXPECT_EQ(s.args.size(), r.args) << r.text;
  }
}

// Paths match in any case and print in the table's spelling, so "math::pi" becomes "math::PI". A
// function needs its parenthesis while a constant stands alone. An unknown path is answered with a
// near one when there is one: "math::mix" suggests `math::min`, "xyz::abc" gets no suggestion.
TEST(Builtins, Paths) {
  const ValueCase cases[] = {
      {"math::PI", "math::PI"},
      {"math::pi", "math::PI"},
      {"time::epoch", "time::EPOCH"},
      {"count()", "count()"},
      {"rand()", "rand()"},
      {"not(true)", "not(true)"},
      {"Math::Abs(-1)", "math::abs(-1)"},
      {"math::abs(1, 2,)", "math::abs(1, 2)"},
      {"type::is::none(1)", "type::is::none(1)"},
      {"object::matches(1)", "object::matches(1)"},
      {"math::abs", "Parse error: Unexpected end of file, expected ("},
      {"math::abs 1", "Parse error: Unexpected token `a number`, expected ("},
      {"math::abss(1)", "Parse error: Invalid function/constant path, did you maybe mean `math::abs`"},
      {"math::mix(1)", "Parse error: Invalid function/constant path, did you maybe mean `math::min`"},
      {"rand::uuid::v5()", "Parse error: Invalid function/constant path, did you maybe mean `rand::uuid::v7`"},
      {"math :: abs(1)", "Parse error: Invalid function/constant path, did you maybe mean `math::abs`"},
      {"xyz::abc()", "Parse error: Invalid function/constant path"},
      {"math::1", "Parse error: Unexpected token `a number`, expected an identifier"},
      {"math::", "Parse error: Unexpected end of file, expected an identifier"},
  };
  check_values(cases);
  // A constant leaves a `(` after it unread.
  Parser p = Parser::with_fixed_limits("math::PI(1)");
  // parse_primary is used directly because value would refuse the text left after the constant.
  auto v = parse_primary(p);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_constant(), sql::Constant::MathPi);
  EXPECT_EQ(p.peek().kind, TokenKind::open(DelimKind::Paren));
}

TEST(Builtins, Table) {
  auto paths = builtin_paths();
  ASSERT_FALSE(paths.empty());
  // Every constant has one path, named as the constant is.
  std::array<int, std::size_t(sql::Constant::TimeEpoch) + 1> constants{};
  // The counter array is sized by TimeEpoch, which therefore has to stay the highest enumerator; a
  // constant added after it would index past the end.
  for (const auto& e : paths) {
    if (e.constant) {
      ++constants[std::size_t(*e.constant)];
      EXPECT_EQ(sql::constant_name(*e.constant), e.path);
    }
    // Compares addresses: the lookup must return this very entry, so a path listed twice would
    // fail for one of its copies.
    EXPECT_EQ(find_builtin(e.path), &e);
  }
  for (std::size_t c = 0; c < constants.size(); ++c) EXPECT_EQ(constants[c], 1) << c;
  // Pins both ends of the table, so reordering it shows up here.
  EXPECT_EQ(paths.front().path, "vector::distance::mahalanobis");
  EXPECT_EQ(paths.back().path, "math::FRAC_PI_2");
  EXPECT_EQ(find_builtin("MATH::fRaC_pI_2"), &paths.back());
  // A prefix of a path is not a match.
  EXPECT_EQ(find_builtin("math::ab"), nullptr);
  // Three edits: k to s, e to i, and an added g.
  EXPECT_EQ(levenshtein("kitten", "sitting", 4), 3);
  EXPECT_EQ(levenshtein("ABC", "abc", 4), 0);
  // Asks only for more than 4 and leaves the exact result open; the lengths alone differ by 47.
  EXPECT_GT(levenshtein(std::string(52, 'a'), "count", 4), 4);
}

TEST(Budgets, ObjectsAndArrays) {
  // nested(2, "{a:", "}") gives "{a:{a:1}}".
  auto nested = [](std::size_t depth, std::string_view open, std::string_view close) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += open;
    s += "1";
    for (std::size_t i = 0; i < depth; ++i) s += close;
    return s;
  };
  EXPECT_TRUE(value(nested(100, "{a:", "}")));
  EXPECT_EQ(show(value(nested(101, "{a:", "}"))), "Parse error: Exceeded query recursion depth limit");
  // Arrays and objects draw on one budget: each round opens two levels, so 50 rounds use exactly
  // 100 and 51 would need 102.
  EXPECT_TRUE(value(nested(50, "[{a:", "}]")));
  EXPECT_FALSE(value(nested(51, "[{a:", "}]")));
  // Parentheses run out far earlier, at 20 levels, because they spend a separate budget.
  EXPECT_TRUE(value(nested(20, "(", ")")));
  EXPECT_FALSE(value(nested(21, "(", ")")));

  // With one level to spend, a single container passes and a nested one fails. The object in a
  // record id counts as well, so the array inside "t:{a: []}" is one level too many.
  ParserSettings one;
  one.object_recursion_limit = 1;
  for (auto [text, ok] : {std::pair{"[1]", true}, {"[[1]]", false}, {"{a: {}}", false}, {"t:{a: 1}", true},
                          {"t:{a: []}", false}}) {
    Parser p(text, one);
    auto v = parse_expression(p, 0);
    EXPECT_EQ(bool(v), ok) << text;
    // The counter holds what is left, so it must be back at 1 on both paths; a level lost on
    // failure would shrink the budget of the next value.
    EXPECT_EQ(p.object_depth(), 1u) << text;
  }
  // With no levels left even an empty container is refused, so the cost falls on opening it and
  // not on its contents.
  ParserSettings none;
  none.object_recursion_limit = 0;
  for (auto text : {"[]", "{}", "t:{a: 1}"}) {
    Parser p(text, none);
    auto v = parse_expression(p, 0);
    ASSERT_FALSE(v) << text;
  }
}

// Record-id keys that need the value parser, and values next to record ids.
TEST(Primary, RecordIdKeys) {
  // "none:1" fails because `none` is taken as the value, which leaves the colon over. "UPDATE" is
  // read as the start of a statement and so asks for more input.
  const ValueCase cases[] = {
      {"person:{ a: 1 }", "person:{ a: 1 }"},
      {"person:[1, 'a']", "person:[1, 'a']"},
      {"none:1", "Parse error: Unexpected token `:`, expected no more tokens"},
      {"UPDATE", "Parse error: Unexpected end of file, expected an expression"},
  };
  check_values(cases);
}

// Targets accept fewer starts than values: numbers, strands, arrays and signs are refused, and
// "(1, 2)" is not a point. `true` and `none` are table names here, printed in backticks, where
// value would give the literals.
TEST(Targets, FirstTokens) {
  const ValueCase cases[] = {
      {"person", "person"},
      {"person:1", "person:1"},
      {"person:1..100", "person:1..100"},
      {"true", "`true`"},
      {"none", "`none`"},
      {"person.address", "person.address"},
      {"$rec.tags[0]", "$rec.tags[0]"},
      {"$f(1)", "$f(1)"},
      {"count()", "count()"},
      {"(1 + 1)", "(1 + 1)"},
      {"|person:10|", "|person:10|"},
      {"|$a| $a", "|$a: any| $a"},
      {"person :1", "Parse error: Unexpected whitespace, expected token : to continue"},
      {"1", "Parse error: Unexpected token `a number`, expected an expression"},
      {"'a'", "Parse error: Unexpected token `a strand`, expected an expression"},
      {"[1]", "Parse error: Unexpected token `[`, expected an expression"},
      {"-1", "Parse error: Unexpected token `-`, expected an expression"},
      {"", "Parse error: Unexpected end of file, expected an expression"},
      {"<int> $x", "Parse error: Unexpected token `INT`, expected FUTURE"},
      {"<future 1", "Parse error: Unexpected token `a number`, expected >"},
      {"(1, 2)", "Parse error: Unexpected token `,` expected delimiter `)` [expected this delimiter to close]"},
  };
  for (const auto& c : cases) {
    auto r = parse_entry(c.text, false, parse_target_value);
    EXPECT_EQ(show(r), c.want) << c.text;
  }
  // The target ends where its construct and path end.
  for (auto [text, rest] : {std::pair{"person:1 + 1", "+"}, {"function() { return 1; }.x", "."}}) {
    Parser p = Parser::with_fixed_limits(text);
    ASSERT_TRUE(parse_target_value(p)) << text;
    EXPECT_EQ(p.lexer().span_str(p.peek().span), rest) << text;
  }
  auto t = parse_entry("true", false, parse_target_value);
  ASSERT_TRUE(t);
  // The variant proves that `true` was read as a table name and not as a bool.
  EXPECT_TRUE(t->get_if<sql::Table>());
}

TEST(Primary, Statements) {
  // The position of the held alternative, or -1 when the text fails to parse or is not a subquery.
  auto subquery_index = [](std::string_view text) -> int {
    auto v = value(text);
    if (!v || !v->get_if<sql::Subquery>()) return -1;
    return int(v->get<sql::Subquery>().v.index());
  };
  using S = decltype(sql::Subquery::v);
  // Finds T's position in the variant at compile time, so the expectations name types and survive
  // a reordering of the alternatives. The fold visits each index and stores the one whose type is
  // T; the others leave `at` alone.
  auto index_of = []<class T>(std::type_identity<T>) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      int at = -1;
      ((std::is_same_v<std::variant_alternative_t<I, S>, T> ? at = int(I) : 0), ...);
      return at;
    }(std::make_index_sequence<std::variant_size_v<S>>{});
  };
  EXPECT_EQ(subquery_index("(1)"), index_of(std::type_identity<sql::Subquery::Value>{}));
  // With or without parentheses, a SELECT must end up in the same alternative.
  EXPECT_EQ(subquery_index("(SELECT * FROM person)"), index_of(std::type_identity<sql::Subquery::Select>{}));
  EXPECT_EQ(subquery_index("SELECT * FROM person"), index_of(std::type_identity<sql::Subquery::Select>{}));
  EXPECT_EQ(subquery_index("(RETURN 1)"), index_of(std::type_identity<sql::Subquery::Output>{}));
  EXPECT_EQ(subquery_index("IF true THEN 1 END"), index_of(std::type_identity<sql::Subquery::Ifelse>{}));
  // A semicolon does not end a statement inside parentheses, so the first row reports the unclosed
  // one. Blanks are allowed within "< future >", and a block of several statements prints one per
  // line.
  const ValueCase cases[] = {
      {"(SELECT * FROM person;",
       "Parse error: Unexpected token `;` expected delimiter `)` [expected this delimiter to close]"},
      {"<future> { 1 + 1 }", "<future> { 1 + 1 }"},
      {"< future > { 1 }", "<future> { 1 }"},
      {"{ 1; 2 }", "{\n1;\n2;\n}"},
      {"|$a| -> int { RETURN $a; }", "|$a: any| -> int { RETURN $a; }"},
  };
  check_values(cases);

  // A statement without parentheses ends with the statement.
  Parser p = Parser::with_fixed_limits("RETURN 1)");
  // The closing parenthesis was never opened here, so the statement has to leave it for the
  // caller.
  auto s = parse_prime_group(p, std::nullopt);
  ASSERT_TRUE(s);
  EXPECT_EQ(p.peek().kind, TokenKind::close(DelimKind::Paren));
}

// Even a point and a bare IF or SELECT cost one level. Siblings reuse it: "(1) + (2)" fits a limit
// of 1 because the first group gives its level back, while "((1))" holds two at once.
TEST(Budgets, Queries) {
  struct Row {
    std::string text;
    std::uint64_t limit;
    bool ok;
  };
  const Row rows[] = {
      {"(1)", 0, false},        {"(1, 2)", 0, false},   {"(1)", 1, true},
      {"((1))", 1, false},      {"(1) + (2)", 1, true}, {"IF true THEN 1 END", 0, false},
      {"SELECT * FROM a", 0, false},
  };
  for (const auto& r : rows) {
    ParserSettings s;
    s.query_recursion_limit = r.limit;
    Parser p(r.text, s);
    auto v = parse_expression(p, 0);
    EXPECT_EQ(bool(v), r.ok) << r.text;
    if (!v) {
      // render gives the message without the "Parse error: " prefix that error_text shows.
      EXPECT_EQ(v.error().render(r.text).errors.front(), "Exceeded query recursion depth limit") << r.text;
    }
    // As with objects, the remaining depth must return to the limit whether or not the parse
    // succeeded.
    EXPECT_EQ(p.query_depth(), r.limit) << r.text;
  }
}

TEST(Primary, SignsBeforeTheLeastInteger) {
  // The inner literal folds into a number; the outer sign stays an operator.
  auto v = value("- -9223372036854775808");
  ASSERT_TRUE(v) << error_text(v.error());
  // Negating the least integer has no 64-bit result, so the outer minus must stay an expression
  // instead of being folded.
  EXPECT_TRUE(v->get_if<sql::Expression>()) << v->to_string();
  auto folded = value("-9223372036854775808");
  ASSERT_TRUE(folded);
  // The digits alone are 2^63, one more than INT64_MAX, so this works only if sign and digits are
  // converted together.
  EXPECT_EQ(folded->as_number().as_int(), INT64_MIN);
}

// Our tagged form of a JSON value, matching tools/json_oracle.py.
void canon(const sql::Value& v, std::string& out) {
  // Strings go out as hex so that newlines, quotes or commas in them cannot upset a comparison
  // made line by line; "A" becomes "s41".
  auto hex = [&](std::string_view s) {
    static constexpr char d[] = "0123456789abcdef";
    out += 's';
    // unsigned char matters: a negative char would give a negative index into `d`.
    for (unsigned char c : s) out += d[c >> 4], out += d[c & 15];
  };
  if (v.is_null()) {
    out += "null";
  } else if (v.is_bool()) {
    out += v.as_bool() ? "true" : "false";
  } else if (v.is_number() && v.as_number().is_int()) {
    // Integers and floats get different tags, so reading 1 as 1.0 counts as a difference.
    out += 'i' + std::to_string(v.as_number().as_int());
  } else if (v.is_number() && v.as_number().is_float()) {
    char buf[40];
    // Seventeen significant digits are enough to tell any two doubles apart.
    std::snprintf(buf, sizeof buf, "f%.17g", v.as_number().as_float());
    out += buf;
  } else if (v.is_strand()) {
    hex(v.as_strand());
  } else if (v.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < v.as_array().size(); ++i) {
      if (i) out += ',';
      canon(v.as_array()[i], out);
    }
    out += ']';
  } else if (v.is_object()) {
    out += '{';
    bool first = true;
    // Keys come out in the object's own iteration order, so the script has to list them in that
    // order too.
    for (const auto& [k, e] : v.as_object()) {
      if (!first) out += ',';
      first = false;
      hex(k);
      out += ':';
      canon(e, out);
    }
    out += '}';
  } else {
    // Kinds outside plain JSON, such as a duration, get a tag that none of the branches above
    // produce.
    out += "?" + v.to_string();
  }
}

std::string unhex(std::string_view h) {
  std::string s;
  // Reads two digits at a time, so "6869" gives "hi"; an odd last digit is dropped.
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) s += char(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return s;
}

TEST(Json, AgreesWithPython) {
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  const std::string script = std::string(root ? root : ".") + "/engine/syn/tools/json_oracle.py";
  const std::string cmd = "/usr/bin/python3 " + script + " 20261215 400";
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr) << "python3 is needed for this test";
  std::vector<std::string> lines;
  // fgets splits a line that does not fit the buffer, which would throw off the line count checked
  // below.
  char buf[1 << 16];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string l(buf);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    lines.push_back(l);
  }
  // popen succeeds as soon as the shell starts, so a missing interpreter or a failing script shows
  // only in this exit status.
  ASSERT_EQ(pclose(f), 0) << cmd;
  // Lines come in pairs, the hex of the text and then its tagged form, so the exact count also
  // guards lines[i + 1] in the loop.
  ASSERT_EQ(lines.size(), 800u);
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    const std::string text = unhex(lines[i]);
    auto v = json(text);
    ASSERT_TRUE(v) << text << "\n" << error_text(v.error());
    std::string got;
    canon(*v, got);
    EXPECT_EQ(got, lines[i + 1]) << text;
  }
}

// The JSON reader takes more than strict JSON: trailing commas, bare or single-quoted keys, `null`
// and `true` in any case, durations, decimals and record ids. It allows a blank after the colon of
// a record id. A bare word such as `none` is taken as the table of a record id, hence the missing
// colon in its error.
TEST(Json, Extras) {
  const ValueCase cases[] = {
      {"{\"a\": 1, \"a\": 2}", "{ a: 2 }"},
      {"[1, 2,]", "[1, 2]"},
      {"{\"a\": 1,}", "{ a: 1 }"},
      {"{a: 1}", "{ a: 1 }"},
      {"{'a': 1}", "{ a: 1 }"},
      {"['x']", "['x']"},
      {"NULL", "NULL"},
      {"Null", "NULL"},
      {"TRUE", "true"},
      {"-5", "-5"},
      {"1s", "1s"},
      {"1.5dec", "1.5dec"},
      {"person:100", "person:100"},
      {"person: abc", "person:abc"},
      {"person: 1", "person:1"},
      {"{ id: person:1 }", "{ id: person:1 }"},
      {"'d''", "Parse error: Unexpected token `a strand`, expected no more tokens"},
      {"[,1]", "Parse error: Unexpected token `,`, expected an identifier"},
      {"[1 2]", "Parse error: Unexpected token `a number` expected delimiter `]` [expected this delimiter to close]"},
      {"none", "Parse error: Unexpected end of file, expected :"},
      {"", "Parse error: Unexpected end of file, expected an identifier"},
      {"1 2", "Parse error: Unexpected token `a number`, expected no more tokens"},
      {"{\"a\" 1}", "Parse error: Unexpected token `a number`, expected :"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(json(c.text)), c.want) << c.text;
}

TEST(Json, DepthIsBoundedWithoutBudget) {
  // Well past the object budget of 100, which JSON does not spend.
  std::string deep = std::string(1000, '[') + std::string(1000, ']');
  auto v = json(deep);
  ASSERT_TRUE(v) << error_text(v.error());
  // Nothing is closed, so a reader that went on to the end would report the end of the file. The
  // depth message shows that it stopped earlier, before the nesting could exhaust the stack.
  std::string too_deep = std::string(2'000'000, '[');
  auto e = json(too_deep);
  ASSERT_FALSE(e);
  EXPECT_EQ(error_text(e.error()), "Parse error: Exceeded query recursion depth limit");
}

}  // namespace
}  // namespace engine::syn
