/*
 * Checks the expression grammar by turning each parsed value into text that shows its structure
 * and comparing that with a table. Whole texts go through value(), whose errors arrive rendered
 * with their marked places. Tests of the pending flag, the field-or-table setting and the
 * assignment operators run a single step on a Parser of their own, because they look at state or
 * errors that value() does not hand out.
 */
#include "engine/syn/expr.h"

#include <gtest/gtest.h>

#include "engine/sql/fmt.h"
#include "engine/syn/grammar.h"

namespace engine::syn {
namespace {

// Binary and unary expressions in parentheses, ranges as range(beg, end)
// with bounds `in v`, `ex v` or `-`, casts as <kind>v; everything else in
// its query text.
std::string shape(const sql::Value& v);

// Calls shape for the bound's value, and shape calls back here for a range, so a range inside a
// bound shows up nested: `1..2..` gives `range(in range(in 1, ex 2), -)`. A bound that is neither
// included nor excluded is open and prints as `-`.
std::string bound(const sql::Bound<sql::Value>& b) {
  if (const auto* i = std::get_if<sql::Included<sql::Value>>(&b.v)) return "in " + shape(i->value);
  if (const auto* e = std::get_if<sql::Excluded<sql::Value>>(&b.v)) return "ex " + shape(e->value);
  return "-";
}

std::string op_text(const sql::Operator& o) {
  std::string s;
  o.fmt(s);
  return s;
}

// Recurses through expressions, ranges and casts, adding a pair of parentheses per operator so
// that grouping is visible even where the query text has none.
std::string shape(const sql::Value& v) {
  if (const auto* e = v.get_if<sql::Expression>()) {
    if (const auto* u = std::get_if<sql::Expression::Unary>(&e->v)) return "(" + op_text(u->o) + shape(u->v) + ")";
    // What is not unary must be binary here; std::get throws if the variant ever holds something
    // else.
    const auto& b = std::get<sql::Expression::Binary>(e->v);
    return "(" + shape(b.l) + " " + op_text(b.o) + " " + shape(b.r) + ")";
  }
  if (const auto* r = v.get_if<sql::Range>()) return "range(" + bound(r->beg) + ", " + bound(r->end) + ")";
  if (const auto* c = v.get_if<sql::Cast>()) {
    std::string k;
    sql::fmt(k, c->kind);
    return "<" + k + ">" + shape(c->value);
  }
  // Parentheses written in the query come from this text, and what they enclose is not reshaped:
  // `..(1..2)` gives `range(-, ex (1..2))`, with the inner range as written.
  return v.to_string();
}

// The messages, then each marked place as @column+length with its label.
std::string show_error(const err::Error& e) {
  // The cast is unchecked, so the error's first payload must be a RenderedError. Errors from
  // value() qualify; an error straight from a parser step has to pass through invalid_query first.
  const auto& r = static_cast<const RenderedError&>(e.payload(0));
  std::string out;
  for (std::size_t i = 0; i < r.errors.size(); ++i) out += (i ? " / " : "") + r.errors[i];
  for (const auto& s : r.snippets) {
    // Columns count from 1: in `a = b = c` the mark `@7+3` starts at the second `=` and covers `=
    // c`.
    out += " @" + std::to_string(s.location.column) + "+" + std::to_string(s.length);
    if (s.label) out += " [" + *s.label + "]";
  }
  return out;
}

// Success and failure give the same kind of string, so a text that unexpectedly parses or fails
// shows its actual outcome in the test message.
std::string show(const Result<sql::Value>& r) { return r ? shape(*r) : show_error(r.error()); }

struct Case {
  std::string text, want;
};

TEST(Expression, BindingPowersAndFolding) {
  const Case cases[] = {
      {"1 + 2 * 3", "(1 + (2 * 3))"},
      {"1 * 2 + 3", "((1 * 2) + 3)"},
      {"1 - 2 - 3", "((1 - 2) - 3)"},
      {"2 ** 3 ** 2", "((2 ** 3) ** 2)"},
      {"a OR b AND c", "(a OR (b AND c))"},
      {"a || b && c", "(a OR (b AND c))"},
      {"a ?? b + c", "((a ?? b) + c)"},
      {"a + b ?? c", "(a + (b ?? c))"},
      {"a ?? b || c", "((a ?? b) OR c)"},
      {"a ?: b", "(a ?: b)"},
      {"7 % 2 × 3 ÷ 4 / 5", "((((7 % 2) * 3) / 4) / 5)"},
      {"-5", "-5"},
      {"- 5", "-5"},
      {"+5", "5"},
      {"+ 5", "5"},
      {"- 1.5f", "-1.5f"},
      {"-$x", "(-$x)"},
      {"!5", "(!5)"},
      {"!!a", "(!(!a))"},
      {"+'a'", "(+'a')"},
      {"-5 * 2", "(-5 * 2)"},
      {"- x * 2", "((-x) * 2)"},
      {"-a ** 2", "((-a) ** 2)"},
      {"-a.b", "(-a.b)"},
      {"!a = b", "((!a) = b)"},
      // The smallest integer has no negation: the outer minus stays.
      {"- -9223372036854775808", "(--9223372036854775808)"},
      {"a == b == c", "((a == b) == c)"},
      {"1 < 2 < 3", "((1 < 2) < 3)"},
      {"a CONTAINSANY b CONTAINSANY c", "((a CONTAINSANY b) CONTAINSANY c)"},
      {"a = b < c", "(a = (b < c))"},
      {"a = b AND c = d", "((a = b) AND (c = d))"},
      {"(a = b) = c", "((a = b) = c)"},
      {"a IS NOT b", "(a != b)"},
      {"a is b", "(a = b)"},
      {"a NOT IN b", "(a NOTINSIDE b)"},
      {"a IN b", "(a INSIDE b)"},
      {"a ∋ b", "(a CONTAINS b)"},
      {"a ∉ b", "(a NOTINSIDE b)"},
      {"a ⊆ b", "(a ALLINSIDE b)"},
      {"a OUTSIDE b", "(a OUTSIDE b)"},
      {"a <= b", "(a <= b)"},
      {"a > b", "(a > b)"},
      {"a < -b", "(a < (-b))"},
      {"a ~ b", "(a ~ b)"},
      {"a ?= b", "(a ?= b)"},
      {"a @@ b", "(a @@ b)"},
      {"a @ @ b", "(a @@ b)"},
      {"a @1@ b", "(a @1@ b)"},
      {"a <|2|> b", "(a <|2|> b)"},
      {"a <|2,COSINE|> b", "(a <|2,COSINE|> b)"},
      {"a <|2,10|> b", "(a <|2,10|> b)"},
      {"<int> a + b", "(<int>a + b)"},
      {"<int> a ** 2", "(<int>a ** 2)"},
      {"<int> '5' + 1", "(<int>'5' + 1)"},
      {"<int | string> $x", "<int | string>$x"},
      {"<option<int>> $x", "<option<int>>$x"},
      {"<int><float>$x", "<int><float>$x"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(value(c.text)), c.want) << c.text;
}

// A range binds tighter than `+`, so `1..2+3` adds 3 to a range. Blanks decide some readings:
// `1..=5` includes its end, while `1.. =5` compares an open range with 5; `1>..5` excludes its
// start, while `1 > ..5` is a comparison. A further `..` is accepted when it leaves the end open,
// as in `1..2..`.
TEST(Expression, Ranges) {
  const Case cases[] = {
      {"1..5", "range(in 1, ex 5)"},
      {"1..=5", "range(in 1, in 5)"},
      {"1>..5", "range(ex 1, ex 5)"},
      {"1>..=5", "range(ex 1, in 5)"},
      {"..5", "range(-, ex 5)"},
      {"..=5", "range(-, in 5)"},
      {"1..", "range(in 1, -)"},
      {"..", "range(-, -)"},
      {"1 > ..5", "(1 > range(-, ex 5))"},
      {"1.. =5", "(range(in 1, -) = 5)"},
      {"1..2+3", "(range(in 1, ex 2) + 3)"},
      {"a+1..b", "(a + range(in 1, ex b))"},
      {"..$x+1", "(range(-, ex $x) + 1)"},
      {"..(1..2)", "range(-, ex (1..2))"},
      {"1..2..", "range(in range(in 1, ex 2), -)"},
      {"$a..$b", "range(in $a, ex $b)"},
      {"1..-2", "range(in 1, ex -2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(value(c.text)), c.want) << c.text;
}

// These rows fix the marks as well as the messages. Running out of input marks the last character,
// so `a NOT` gives `@5+1`. An unclosed delimiter gives two marks, the unexpected token first and
// the opening delimiter second. `@256@` fails on the number alone, marked at its three digits.
TEST(Expression, Errors) {
  const Case cases[] = {
      {"a = b = c",
       "Chaining relational operators have no defined associativity. @7+3 [Use parens, '()', to specify which "
       "operator must be evaluated first]"},
      {"a CONTAINSALL b CONTAINSALL c",
       "Chaining relational operators have no defined associativity. @17+13 [Use parens, '()', to specify which "
       "operator must be evaluated first]"},
      {"a CONTAINS b = c",
       "Chaining relational operators have no defined associativity. @14+3 [Use parens, '()', to specify which "
       "operator must be evaluated first]"},
      {"a NOT b", "Unexpected token `an identifier`, expected IN @7+1"},
      {"a NOT", "Unexpected end of file, expected IN @5+1"},
      {"a @2 b", "Unexpected token `an identifier`, expected @ @6+1"},
      {"a @256@ b", "Invalid integer: number too large to fit in target type @4+3"},
      {"a <|2,'x'|> b",
       "Unexpected token a strand expected a distance of an integer @7+1 [The NN operator accepts either a "
       "distance or an EF value (integer)]"},
      {"a <|2 b", "Unexpected token `an identifier` expected delimiter `|>` @7+1 @3+2 [expected this delimiter to "
                  "close]"},
      {"1..= 5",
       "Unexpected whitespace, expected inclusive range to be immediately followed by a expression @5+1 "
       "[Whitespace between a range and it's operands is dissallowed]"},
      {"1..2..3",
       "Chaining range operators has no specified associativity @7+1 [use parens, '()', to specify which operator "
       "must be evaluated first]"},
      {"..=..5",
       "Chaining range operators has no specified associativity @3+4 [use parens, '()', to specify which operator "
       "must be evaluated first]"},
      {"a += 1",
       "Unexpected token `+=`, expected an operator @3+2 [assignment operators are only allowed in SET and "
       "DUPLICATE KEY UPDATE clauses]"},
      {"a +?= 1",
       "Unexpected token `+?=`, expected an operator @3+3 [assignment operators are only allowed in SET and "
       "DUPLICATE KEY UPDATE clauses]"},
      {"<int $x", "Unexpected token `a parameter` expected delimiter `>` @6+2 @1+1 [expected this delimiter to "
                  "close]"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(value(c.text)), c.want) << c.text;
}

// An error is pending when more text could still complete the input: `a NOT` waits for IN and `a
// @1` for the second `@`. In `a NOT b` a wrong token is already there, and in `1..= 5` the blank
// is the error, so further text cannot help.
TEST(Expression, EndOfInputIsPending) {
  struct Pending {
    std::string text;
    bool pending;
  };
  const Pending cases[] = {{"a NOT", true}, {"a @1", true}, {"a NOT b", false}, {"1..= 5", false}};
  for (const auto& c : cases) {
    Parser p(c.text, {});
    auto r = parse_value(p);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().data_pending(), c.pending) << c.text;
  }
}

TEST(Expression, FieldOrTableSettingIsRestored) {
  Parser p("person", {});
  // Set to the opposite of what parse_value needs, so the check on the result shows that the step
  // overrides it and the check on the setting shows that it puts it back.
  p.settings().identifiers_as_fields = false;
  auto v = parse_value(p);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->is(sql::ValueKind::Idiom));
  EXPECT_FALSE(p.settings().identifiers_as_fields);

  // The reverse case: this parser starts with bare words as fields, and the step reads `person` as
  // a table without leaving that setting behind.
  Parser q("person", {});
  auto t = parse_table_value(q);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->is(sql::ValueKind::Table));
  EXPECT_TRUE(q.settings().identifiers_as_fields);

  Parser f("a = = b", {});
  p.settings().identifiers_as_fields = false;
  EXPECT_FALSE(parse_value(f));
  EXPECT_TRUE(f.settings().identifiers_as_fields);
}

TEST(Expression, Assigners) {
  const Case cases[] = {
      {"=", "="},
      {"+=", "+="},
      {"-=", "-="},
      {"+?=", "+?="},
      {"", "Unexpected end of file, expected an assign operator"},
      {"<", "Unexpected token `<`, expected an assign operator"},
  };
  for (const auto& c : cases) {
    Parser p(c.text, {});
    auto r = parse_assigner(p);
    std::string got;
    if (r) r->fmt(got);
    else got = static_cast<const RenderedError&>(invalid_query(r.error(), c.text).payload(0)).errors.front();
    EXPECT_EQ(got, c.want) << c.text;
  }
}

// What prints must read back as the same value.
TEST(Expression, TextReadsBack) {
  // The list mixes grouping that needs its parentheses, such as `(1 + 2) * 3`, with operators,
  // casts and ranges whose printed form may differ from what was typed.
  const char* texts[] = {
      "1 + 2 * 3",    "(1 + 2) * 3",    "2 ** 3 ** 2",  "-$x",          "!(a = b)",          "a <|3,EUCLIDEAN|> $q",
      "a <|2,10|> b", "a @1@ b",        "<int> $v",     "1..=10",       "1>..5",             "..5",
      "a ?? b ?: c",  "a NOT IN [1,2]", "a IS NOT b",   "<option<int | string>> $y",
  };
  for (const char* t : texts) {
    auto first = value(t);
    ASSERT_TRUE(first) << t << ": " << first.error().message();
    // Uses to_string and not shape, because shape's `range(in 1, ex 5)` form is for comparison and
    // is no query text for a range.
    auto again = value(first->to_string());
    ASSERT_TRUE(again) << t << " -> " << first->to_string() << ": " << again.error().message();
    // Compares the values, not the texts, so an operator may print under another spelling as long
    // as it reads back equal.
    EXPECT_EQ(*again, *first) << t << " -> " << first->to_string();
  }
}

TEST(Expression, DeepNestingFailsCleanly) {
  // No budget bounds operator nesting: the stack check does.
  for (const char* unit : {"!", "- ", "<int>"}) {
    std::string text;
    // The `<int>` unit makes a text of a million characters, which has to stay within the size
    // value() accepts; otherwise the size error would come before the depth error checked below.
    for (int i = 0; i < 200000; ++i) text += unit;
    text += "1";
    auto r = value(text);
    ASSERT_FALSE(r) << unit;
    // Looks for a part of the message, since the rest of it may depend on where in the text the
    // stack check stopped.
    EXPECT_NE(r.error().message().find("Exceeded query recursion depth limit"), std::string::npos) << unit;
  }
  std::string shallow;
  // Fifty levels must still parse, so a depth limit tightened too far fails here.
  for (int i = 0; i < 50; ++i) shallow += "!";
  EXPECT_TRUE(value(shallow + "1"));
}

}  // namespace
}  // namespace engine::syn
