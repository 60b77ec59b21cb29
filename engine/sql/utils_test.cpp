/*
 * Checks the text forms of values, kinds, identifiers and errors, and the small conversions that
 * build or take apart values. Most tests are tables that pair an input with its exact expected
 * text or parts, so a change of one quote or space in the output fails here. The rest call a
 * conversion once on input it accepts and once on input it refuses, and compare the error's
 * message or kind. The short helpers at the top build dates and path parts for the tables; the
 * tests share no mutable state of their own.
 */
#include <gtest/gtest.h>

#include "engine/sql/number_test_env.h"

#include <cmath>

#include "base/describe_debug.h"
#include "engine/sql/clause.h"
#include "engine/sql/escape.h"
#include "engine/sql/fmt.h"
#include "engine/sql/payload.h"
#include "engine/sql/value.h"

namespace engine::sql {
namespace {

using fixture::dec;
// The result is dereferenced unchecked, so `s` must be a valid RFC 3339 time.
Datetime at(std::string_view s) { return *Datetime::parse_rfc3339(s); }
using fixture::dur;
Part field(std::string n) { return Part{Part::Field{std::move(n)}}; }
Part index(std::int64_t i) { return Part{Part::Index{Number(i)}}; }

// Pins the printed form of a value, where quoting keeps kinds apart: the text id "123" prints in
// brackets, because a bare user:123 would read as a numeric id. Durations split into the largest
// units first, so 400 days print as 1y5w, that is 365 + 35 days.
TEST(ValueText, Table) {
  Uuid u = *Uuid::parse("abababab-abab-abab-abab-abababababab");
  // An excluded end prints as a plain "..5", whereas an included end needs "..=5" and an excluded
  // start "1>..".
  const Bound<Id> five = Bound<Id>::excluded(Id(5));
  struct Case {
    Value v;
    std::string_view want;
  } cases[] = {
      {Value(), "NONE"},
      {Value(Null{}), "NULL"},
      {Value(1.0), "1f"},
      {Value(dec("1.50")), "1.50dec"},
      {Value("a'b"), "\"a'b\""},
      {Value("a\\b"), "'a\\\\b'"},
      {Value(dur(0)), "0ns"},
      {Value(dur(90)), "1m30s"},
      {Value(dur(1, 500'000'000)), "1s500ms"},
      {Value(dur(400 * 86400)), "1y5w"},
      {Value(dur(0, 1001)), "1\u00b5s1ns"},
      {Value(at("2024-01-01T00:00:00.001Z")), "d'2024-01-01T00:00:00.001Z'"},
      {Value(u), "u'abababab-abab-abab-abab-abababababab'"},
      {Value(Array{}), "[]"},
      {Value(Array{Value(1), Value(Array{Value(2), Value(3)})}), "[1, [2, 3]]"},
      {Value(Object{}), "{  }"},
      {Value(Object{{"a b", Value(1)}, {"x", Value(true)}}), "{ \"a b\": 1, x: true }"},
      {Value(Bytes{}), "encoding::base64::decode(\"\")"},
      {Value(Bytes{{0}}), "encoding::base64::decode(\"AA\")"},
      {Value(Thing{"user", Id(-3)}), "user:-3"},
      {Value(Thing{"user", Id("123")}), "user:\u27e8123\u27e9"},
      {Value(Thing{"a-b", Id("x1")}), "\u27e8a-b\u27e9:x1"},
      {Value(Thing{"t", Id(IdRange{Bound<Id>::included(Id(1)), five})}), "t:1..5"},
      {Value(Thing{"t", Id(IdRange{Bound<Id>::excluded(Id(1)), Bound<Id>::included(Id(5))})}), "t:1>..=5"},
      {Value(Thing{"t", Id(IdRange{Bound<Id>::unbounded(), Bound<Id>::unbounded()})}), "t:.."},
      {Value(Param{"x"}), "$x"},
      {Value(Table{"select"}), "`select`"},
      {Value(Mock{Mock::Range{"t", 1, 3}}), "|t:1..3|"},
      {Value(Regex{"a/b", nullptr}), "/a\\/b/"},
      {Value(Range{Bound<Value>::included(Value(Thing{"t", Id(1)})), Bound<Value>::excluded(Value(Param{"p"}))}),
       "(t:1)..$p"},
      {Value(Edges{Dir::Out, Thing{"p", Id("one")}, {}}), "p:one->?"},
      {Value(Edges{Dir::Both, Thing{"p", Id("one")}, {Table{"a"}, Table{"b"}}}), "p:one<->(a, b)"},
      {Value(Expression{Expression::Unary{Operator{Operator::Neg{}}, Value(Param{"x"})}}), "-$x"},
      {Value(Expression{Expression::Binary{Value(1), Operator{Operator::Knn{3, Distance{Distance::Euclidean{}}}}, Value(2)}}),
       "1 <|3,EUCLIDEAN|> 2"},
      {Value(Constant::MathFrac1Pi), "math::FRAC_1_PI"},
      {Value(Function{Function::Custom{"f", {Value(1), Value(2)}}}), "fn::f(1, 2)"},
      {Value(Cast{Kind{Kind::Option{make_box<Kind>(Kind{Kind::Either{{Kind{Kind::Int{}}, Kind{Kind::String{}}}}})}},
                  Value(1)}),
       "<option<int | string>> 1"},
      {Value(Geometry{Point{1, 2.5}}), "(1, 2.5)"},
      {Value(Geometry{Line{{Point{0, 0}, Point{1, 1}}}}), "{ type: 'LineString', coordinates: [[0, 0], [1, 1]] }"},
      {Value(Idiom({field("value"), field("value"), Part{Part::All{}}, index(2)})), "`value`.`value`[*][2]"},
      {Value(Model{"m", "1.0", {Value(1), Value(2)}}), "ml::m<1.0>(1,2)"},
  };
  // The debug text names the payload's kind, which helps when a failing case prints much like its
  // expected text.
  for (const auto& c : cases) EXPECT_EQ(c.v.to_string(), c.want) << base::debug_text(c.v);
}

// Defaults are dropped from the text only when nothing after them is printed: a set of any without
// a size is "set", but a size of 5 brings the element kind back as "set<any, 5>".
TEST(KindText, Table) {
  // Wraps one alternative in a Kind, so nested kinds in the table stay readable.
  auto k = [](auto x) { return Kind{std::move(x)}; };
  struct Case {
    Kind kind;
    std::string_view want;
  } cases[] = {
      {k(Kind::Set{make_box<Kind>(k(Kind::Any{})), std::nullopt}), "set"},
      {k(Kind::Set{make_box<Kind>(k(Kind::Any{})), 5}), "set<any, 5>"},
      {k(Kind::Array{make_box<Kind>(k(Kind::String{})), std::nullopt}), "array<string>"},
      {k(Kind::Record{}), "record"},
      {k(Kind::Record{{Table{"user"}, Table{"select"}}}), "record<user | `select`>"},
      {k(Kind::Literal{make_box<Literal>(Literal{Literal::Object{}})}), "{  }"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_string(c.kind), c.want);
}

TEST(Escape, Table) {
  EXPECT_EQ(escape::escape_rid(""), "\u27e8\u27e9");
  // A leading digit is fine in a record id as long as a letter follows, while ident_text below
  // quotes the same text.
  EXPECT_EQ(escape::escape_rid("1abc"), "1abc");
  // The closing bracket inside the id gets a backslash, since it would otherwise end the quoted id
  // early.
  EXPECT_EQ(escape::escape_rid("a\u27e9b"), "\u27e8a\\\u27e9b\u27e9");
  // Reserved words are matched without regard to case but only as whole words, so "selection"
  // stays bare.
  EXPECT_EQ(escape::ident_text("Select"), "`Select`");
  EXPECT_EQ(escape::ident_text("selection"), "selection");
  EXPECT_EQ(escape::ident_text("1abc"), "`1abc`");
  EXPECT_EQ(escape::ident_text("a`b"), "`a\\`b`");
  EXPECT_EQ(escape::quote_object_key(""), "\"\"");
  // The input holds both kinds of quote, so double quotes enclose it: the single quote stays as it
  // is, while the double quote and the backslash are escaped.
  EXPECT_EQ(escape::quote_str("'\"\\"), "\"'\\\"\\\\\"");
}

TEST(RawString, Table) {
  Uuid u = *Uuid::parse("abababab-abab-abab-abab-abababababab");
  const Datetime day = at("2024-01-01T00:00:00Z");
  EXPECT_EQ(Value("a'b").as_raw_string(), "a'b");
  // Fractions print in groups, not trimmed to the last digit: 1500 ns needs nine digits, 250 ms
  // needs three, and a whole second has no fraction.
  EXPECT_EQ(Value(*day.checked_add(dur(0, 1500))).as_raw_string(), "2024-01-01T00:00:00.000001500Z");
  EXPECT_EQ(Value(*day.checked_add(dur(0, 250'000'000))).as_raw_string(), "2024-01-01T00:00:00.250Z");
  EXPECT_EQ(Value(day).as_raw_string(), "2024-01-01T00:00:00Z");
  EXPECT_EQ(Value(u).as_raw_string(), "abababab-abab-abab-abab-abababababab");
  EXPECT_EQ(Value().as_raw_string(), "NONE");
  Value s("moved");
  // A call on an expiring value must give the same full text as one on a value that is kept.
  EXPECT_EQ(std::move(s).as_raw_string(), "moved");
  EXPECT_EQ((Thing{"note", Id("x1")}).to_string(), "note:x1");
}

TEST(ObjectRid, Table) {
  // Text that looks like a record id is still text, so no id is found.
  EXPECT_FALSE((Object{{"id", Value("note:1")}}).rid());
  EXPECT_FALSE(Object{}.rid());
  auto r = (Object{{"id", Value(Thing{"note", Id(1)})}}).rid();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Thing{"note", Id(1)}));
  // Listed out of order on purpose: the map sorts its keys, and the object must print a before b.
  std::map<std::string_view, Value> m{{"b", Value(2)}, {"a", Value(1)}};
  Object o = Object::from_map(std::move(m));
  EXPECT_EQ(Value(o).to_string(), "{ a: 1, b: 2 }");
}

TEST(PatchPath, Table) {
  // Leading slashes are dropped however many there are, but a trailing one adds an empty field. A
  // path that is not text goes through its raw text, so the number 7 gives the index 7.
  struct Case {
    Value path;
    std::vector<Part> want;
  } cases[] = {
      {Value("/a/b"), {field("a"), field("b")}},
      {Value("a.b"), {field("a"), field("b")}},
      {Value("//a/b"), {field("a"), field("b")}},
      {Value("/items/-1"), {field("items"), index(-1)}},
      {Value("/a/"), {field("a"), field("")}},
      {Value("/"), {field("")}},
      {Value("+"), {field("+")}},
      {Value("99999999999999999999"), {field("99999999999999999999")}},
      {Value(7), {index(7)}},
  };
  for (const auto& c : cases) {
    auto got = idiom_from_patch_path(c.path);
    // Compared as values, so an index of -1 and a field named "-1" would differ.
    EXPECT_EQ(Value(Idiom(got)), Value(Idiom(c.want))) << c.path.to_string();
  }
}

TEST(IdRangeBounds, RefusesNestedRanges) {
  auto ok = IdRange::try_from_bounds(Bound<Id>::unbounded(), Bound<Id>::excluded(Id(5)));
  ASSERT_TRUE(ok);
  // Built directly, without try_from_bounds, because an Id can hold a range; only its use as a
  // bound is refused.
  Id nested(IdRange{Bound<Id>::unbounded(), Bound<Id>::unbounded()});
  auto bad = IdRange::try_from_bounds(Bound<Id>::included(nested), Bound<Id>::unbounded());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Found range for the Record ID but this is not a valid id");
}

TEST(Ulid, TextIds) {
  const Id a = Id::ulid(), b = Id::ulid();
  // std::get throws for another alternative, so this also checks that the id is held as text.
  const auto& s = std::get<std::string>(a.v);
  // A ULID has 128 bits at five bits a character, which takes 26 characters.
  EXPECT_EQ(s.size(), 26u);
  // The base 32 alphabet of ULIDs leaves out I, L, O and U.
  EXPECT_EQ(s.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST(FunctionAggregate, ReplacesFirstArgument) {
  Function f{Function::Normal{"count", {Value("a"), Value("b")}}};
  auto g = f.aggregate(Value("v"));
  ASSERT_TRUE(g);
  EXPECT_EQ(Value(*g).to_string(), "count('v', 'b')");
  // The original must keep its first argument, as `aggregate` works on a copy.
  EXPECT_EQ(Value(f).to_string(), "count('a', 'b')");
  // With no argument to replace, the value becomes the only one.
  auto h = Function{Function::Normal{"count", {}}}.aggregate(Value(1));
  ASSERT_TRUE(h);
  EXPECT_EQ(Value(*h).to_string(), "count(1)");
  auto bad = Function{Function::Custom{"f", {}}}.aggregate(Value(1));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "The database encountered unreachable logic: engine/sql/function:95: Encountered a non-aggregate "
            "function: Custom(\"f\", [])");
}

TEST(Constants, Values) {
  const Value inf = compute_constant(Constant::MathInf);
  ASSERT_TRUE(inf.is_number());
  EXPECT_TRUE(inf.as_number().is_float());
  EXPECT_TRUE(std::isinf(inf.as_number().as_float()));
  EXPECT_EQ(compute_constant(Constant::TimeEpoch).as_raw_string(), "1970-01-01T00:00:00Z");
  // Exact comparison of doubles holds here because the same literal is returned without any
  // arithmetic.
  EXPECT_EQ(compute_constant(Constant::MathFracPi3).as_number().as_float(), 1.0471975511965979);
  EXPECT_EQ(compute_constant(Constant::MathTau).to_string(), "6.283185307179586f");
  // Names are looked up by the enumerator's position, so this fails if the name table and the
  // enumeration fall out of step before or at this entry.
  EXPECT_EQ(constant_name(Constant::MathLog210), "math::LOG2_10");
}

TEST(AddDuration, CarriesOrFailsOutsideTheRange) {
  // One second carries through minute, hour, day, month and year.
  EXPECT_EQ(Value(*add_duration(at("2024-12-31T23:59:59Z"), dur(1))).as_raw_string(), "2025-01-01T00:00:00Z");
  auto over = add_duration(at("2024-12-31T23:59:59Z"), dur(9'223'372'036'854'775, 808'000'000));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind(), err::Kind::TimestampOverflow);
  // Only the start is compared; the texts of the duration and the date follow it.
  EXPECT_TRUE(over.error().message().starts_with("Timestamp arithmetic error: cannot add the duration "));
  // A single nanosecond past the largest date already fails instead of wrapping or clamping.
  EXPECT_FALSE(add_duration(Datetime::max(), dur(0, 1)));
}

TEST(RecursionPlans, FindTheRepeatPoint) {
  const Part repeat{Part::RepeatRecurse{}};
  EXPECT_TRUE(std::holds_alternative<RecursionPlan::Repeat>(repeat.recursion_plan()->v));
  // Recurse starts a recursion but is no repeat point itself, so it has no plan, like ordinary
  // parts.
  for (const Part& p : {field("a"), index(1), Part{Part::All{}},
                        Part{Part::Recurse{Recurse{Recurse::Fixed{2}}, std::nullopt}}})
    EXPECT_FALSE(p.recursion_plan());

  using D = DestructurePart;
  const D first{D::Field{"a"}};
  const D second{D::Aliased{"b", Idiom({field("x"), field("y"), repeat, field("z")})}};
  const D third{D::Aliased{"c", Idiom({repeat})}};
  // Both `second` and `third` lead to a repeat. The search stops at `second`, so the plan is for
  // "b", and `third` stays among the two remaining parts with its own repeat untouched.
  auto plan = Part{Part::Destructure{{first, second, third}}}.recursion_plan();
  ASSERT_TRUE(plan);
  const auto& d = std::get<RecursionPlan::Destructure>(plan->v);
  EXPECT_EQ(d.field, "b");
  ASSERT_EQ(d.parts.size(), 2u);
  EXPECT_EQ(d.parts[0].name(), "a");
  EXPECT_EQ(d.parts[1].name(), "c");
  EXPECT_EQ(to_string(Idiom(d.path)), "x.y");
  EXPECT_TRUE(std::holds_alternative<RecursionPlan::Repeat>(d.plan->v));
  EXPECT_EQ(to_string(Idiom(d.after)), "z");

  // Two levels give two plans: the outer one steps into f, and its inner plan is the destructure
  // for "c", which in turn holds the repeat.
  auto nested = Part{Part::Destructure{{D{D::Destructure{"f", {third}}}}}}.recursion_plan();
  ASSERT_TRUE(nested);
  const auto& n = std::get<RecursionPlan::Destructure>(nested->v);
  EXPECT_EQ(to_string(Idiom(n.path)), "f");
  EXPECT_TRUE(n.after.empty());
  EXPECT_TRUE(std::holds_alternative<RecursionPlan::Destructure>(n.plan->v));

  const std::vector<Part> none{field("a"), index(0)};
  EXPECT_FALSE(find_recursion_plan(none));
  // Kept in a named vector because the result refers to its elements; a temporary would be gone
  // before the checks below.
  const std::vector<Part> parts{Part{Part::Destructure{{second}}}, field("q")};
  auto found = find_recursion_plan(parts);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->before.empty());
  // The plan sits at index 0, so nothing comes before it and only q comes after.
  EXPECT_EQ(found->after.size(), 1u);
}

TEST(Payload, MessagesCarryValueText) {
  // The message shows the value as it prints in a query, so text keeps its quotes.
  EXPECT_EQ(err::CoerceTo(payload(Value("x")), "int").message(), "Expected a int but found 'x'");
  const Error e = err::CoerceTo(payload(Value(Array{Value(1)})), "string");
  EXPECT_EQ(e.message(), "Expected a string but found [1]");
  // The debug form shows the payload's structure instead, down to the kind of number inside the
  // array.
  EXPECT_EQ(e.debug(), "CoerceTo { from: Array(Array([Number(Int(1))])), into: \"string\" }");
}

}  // namespace
}  // namespace engine::sql
