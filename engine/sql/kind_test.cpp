/*
 * Checks coercion, casts and the text of kinds by comparing rendered strings. Small builders make
 * kinds and values; a table of cases goes through run, which feeds each value to coerce_to or to
 * the local convert wrapper and compares the text from outcome with the expected one. Because
 * errors are compared by their full message, a case pins the refused value and the kind text along
 * with the failure itself. The last tests look inside the error and nest kinds deeply.
 */
#include "engine/sql/kind.h"

#include <gtest/gtest.h>

#include "engine/sql/number_test_env.h"

#include <cmath>

#include "engine/sql/fmt.h"
#include "engine/syn/record_id.h"

namespace engine::sql {
namespace {

// Serves both ways of building a kind: k<Kind::Int>() names the alternative and default-constructs
// it, while k(Kind::Option{...}) deduces it from the argument.
template <class T>
Kind k(T x = {}) {
  return Kind{std::move(x)};
}
Kind any() { return k<Kind::Any>(); }
Kind int_() { return k<Kind::Int>(); }
Kind float_() { return k<Kind::Float>(); }
Kind str() { return k<Kind::String>(); }
Box<Kind> box(Kind x) { return make_box<Kind>(std::move(x)); }
Kind opt(Kind x) { return k(Kind::Option{box(std::move(x))}); }
Kind either(std::vector<Kind> ks) { return k(Kind::Either{std::move(ks)}); }
// Without a max the length is unlimited. The set builder below follows the same convention.
Kind arr(Kind x, std::optional<std::uint64_t> max = {}) { return k(Kind::Array{box(std::move(x)), max}); }
Kind set(Kind x, std::optional<std::uint64_t> max = {}) { return k(Kind::Set{box(std::move(x)), max}); }
// An empty list gives the plain record kind, which names no table.
Kind record(std::vector<std::string> tbs) {
  Kind::Record r;
  for (auto& t : tbs) r.tables.push_back(Table{t});
  return k(std::move(r));
}
Kind geometry(std::vector<std::string> types) { return k(Kind::Geometry{std::move(types)}); }
Kind lit(Literal l) { return k(Kind::Literal{make_box<Literal>(std::move(l))}); }
Kind lit_object(std::map<std::string, Kind, std::less<>> fields) { return lit(Literal{Literal::Object{std::move(fields)}}); }

// Elements convert implicitly to Value, so a list such as {1, "a"} mixes an integer and a string.
Value arrv(std::vector<Value> v) { return Value(Array(std::move(v))); }
// Expected texts list the keys in sorted order, whatever the order given here: t then s prints as
// { s: 'z', t: 'y' }.
Value obj(std::vector<std::pair<std::string, Value>> es) {
  Object o;
  for (auto& [key, v] : es) o.emplace(key, std::move(v));
  return Value(std::move(o));
}
Value thing(std::string tb, std::int64_t id) { return Value(Thing{std::move(tb), Id(id)}); }
Value range(Bound<Value> b, Bound<Value> e) { return Value(Range{std::move(b), std::move(e)}); }
// The text must parse, since the result is dereferenced directly; the same holds for uuid below.
Value dt(std::string_view text) { return Value(*Datetime::parse_rfc3339(text)); }
Value uuid(std::string_view text) { return Value(*Uuid::parse(text)); }
Value point(double x, double y) { return Value(Geometry{Point{x, y}}); }
// Holds one point, which is enough to tell its variant from a plain point in the geometry cases.
Value multipoint() { return Value(Geometry{MultiPoint{{Point{1, 2}}}}); }
using fixture::dec;

// The result's text, or "! " and the error message.
std::string outcome(Result<Value> r) {
  // A string value prints inside quotes, so a successful result cannot be mistaken for the "! "
  // form of an error.
  if (r) return r->to_string();
  return "! " + r.error().message();
}

// Owns its value, because run moves it into the function under test.
struct Case {
  Value v;
  Kind kind;
  std::string want;
};

// Casts with the parser's readers, as the engine makes them.
Result<Value> convert(Value v, const Kind& kind) { return convert_to(std::move(v), kind, syn::cast_readers()); }

// Takes a plain function pointer, so coerce_to fits as it is, while convert_to needs the wrapper
// above to supply its third argument.
void run(std::vector<Case> cases, Result<Value> (*f)(Value, const Kind&)) {
  for (auto& c : cases) {
    // The description is built before the call, since the value is moved away by it and could no
    // longer be printed on a failure.
    const std::string in = c.v.to_string() + " as " + to_string(c.kind);
    EXPECT_EQ(outcome(f(std::move(c.v), c.kind)), c.want) << in;
  }
}

// The rendered text is part of the error messages, so a change here also changes the refusals
// expected further down. An unbounded array of any shortens to "array", but a bound brings the
// element kind back, as in array<any, 3>. A table name with a hyphen is quoted in backticks, and
// object fields print in map order, n before t.
TEST(KindText, RendersEveryForm) {
  // Carries an argument and a return kind to show that neither appears in the text, which is just
  // "function".
  Kind::Function fn{std::vector<Kind>{int_()}, box(str())};
  const std::pair<Kind, std::string_view> cases[] = {
      {any(), "any"},
      {k<Kind::Datetime>(), "datetime"},
      {opt(int_()), "option<int>"},
      {either({float_(), int_()}), "float | int"},
      {arr(any()), "array"},
      {set(any()), "set"},
      {arr(any(), 3), "array<any, 3>"},
      {set(int_()), "set<int>"},
      {arr(opt(str()), 2), "array<option<string>, 2>"},
      {record({}), "record"},
      {record({"a", "b"}), "record<a | b>"},
      {record({"my-table"}), "record<`my-table`>"},
      {geometry({}), "geometry"},
      {geometry({"point", "multipolygon"}), "geometry<point | multipolygon>"},
      {k(std::move(fn)), "function"},
      {k<Kind::Range>(), "range"},
      {lit(Literal{Literal::String{"a"}}), "'a'"},
      {lit(Literal{Literal::Number{Number(1.5)}}), "1.5f"},
      {lit(Literal{Literal::Array{{int_(), str()}}}), "[int, string]"},
      {lit_object({{"a", int_()}, {"b", opt(str())}}), "{ a: int, b: option<string> }"},
      {lit(Literal{Literal::DiscriminatedObject{"t", {{{"t", lit(Literal{Literal::String{"x"}})}},
                                                         {{"t", lit(Literal{Literal::String{"y"}})}, {"n", int_()}}}}}),
       "{ t: 'x' } | { n: int, t: 'y' }"},
  };
  for (const auto& [kind, want] : cases) EXPECT_EQ(to_string(kind), want);
}

// Coercion changes the representation of a value but does not parse text, so '12' is refused as an
// int although the number 3.0 passes. NONE fits any and option kinds, whereas NULL is refused by
// an option.
TEST(Coerce, ScalarKinds) {
  // Floats and decimals differ at the integer limits. The float 1e20 has no fraction and is
  // clamped to 9223372036854775807, while the decimal 9223372036854775808, one past that limit, is
  // refused; infinity and NaN are refused too. The float 0.1 becomes 0.1dec, not its long binary
  // expansion. A datetime turned into a string is moved to UTC: 12:00:00.5 at +01:00 gives
  // 11:00:00.500Z. Uuid text comes out in lower case.
  run({
          {Value(), any(), "NONE"},
          {Value(), opt(int_()), "NONE"},
          {Value(), int_(), "! Expected a int but found NONE"},
          {Value(Null{}), opt(int_()), "! Expected a option<int> but found NULL"},
          {Value(Null{}), k<Kind::Null>(), "NULL"},
          {Value(3.0), int_(), "3"},
          {Value(-0.0), int_(), "0"},
          {Value(3.5), int_(), "! Expected a int but found 3.5f"},
          {Value(std::nan("")), int_(), "! Expected a int but found NaN"},
          {Value(HUGE_VAL), int_(), "! Expected a int but found 1e999f"},
          {Value(1e20), int_(), "9223372036854775807"},
          {Value(-1e20), int_(), "-9223372036854775808"},
          {dec("3.00"), int_(), "3"},
          {dec("3.5"), int_(), "! Expected a int but found 3.5dec"},
          {dec("9223372036854775808"), int_(), "! Expected a int but found 9223372036854775808dec"},
          {Value(1), float_(), "1f"},
          {dec("0.5"), float_(), "0.5f"},
          {Value(1), k<Kind::Decimal>(), "1dec"},
          {Value(0.1), k<Kind::Decimal>(), "0.1dec"},
          {Value(std::nan("")), k<Kind::Decimal>(), "! Expected a decimal but found NaN"},
          {Value(1e30), k<Kind::Decimal>(), "! Expected a decimal but found 1000000000000000000000000000000f"},
          {Value(2), k<Kind::Number>(), "2"},
          {Value("12"), int_(), "! Expected a int but found '12'"},
          {Value("true"), k<Kind::Bool>(), "! Expected a bool but found 'true'"},
          {dt("2024-02-29T12:00:00.5+01:00"), str(), "'2024-02-29T11:00:00.500Z'"},
          {dt("2024-02-29T12:00:00Z"), str(), "'2024-02-29T12:00:00Z'"},
          {uuid("0190D2A4-B0F4-7C4E-9A3B-1D2E3F405060"), str(), "'0190d2a4-b0f4-7c4e-9a3b-1d2e3f405060'"},
          {Value(1), str(), "! Expected a string but found 1"},
          {Value("u"), k<Kind::Uuid>(), "! Expected a uuid but found 'u'"},
          {point(1, 2), k<Kind::Point>(), "(1, 2)"},
          {multipoint(), k<Kind::Point>(), "! Expected a point but found { type: 'MultiPoint', coordinates: [[1, 2]] }"},
      },
      coerce_to);
}

// Table names match by exact case, so User:1 does not fit record<user | post>. For geometries the
// listed word must name the value's own variant, except "feature", which also takes a multipoint.
TEST(Coerce, RecordsAndGeometries) {
  run({
          {thing("user", 1), record({"user", "post"}), "user:1"},
          {thing("User", 1), record({"user", "post"}), "! Expected a record<user | post> but found User:1"},
          {Value("user:1"), record({}), "! Expected a record but found 'user:1'"},
          {multipoint(), geometry({"feature"}), "{ type: 'MultiPoint', coordinates: [[1, 2]] }"},
          {multipoint(), geometry({"point"}),
           "! Expected a geometry<point> but found { type: 'MultiPoint', coordinates: [[1, 2]] }"},
          {multipoint(), geometry({"point", "multipoint"}), "{ type: 'MultiPoint', coordinates: [[1, 2]] }"},
      },
      coerce_to);
  // These entry points receive no kind, so their errors carry the bare word instead of a table or
  // geometry list.
  EXPECT_EQ(coerce_to_record(Value(1)).error().message(), "Expected a record but found 1");
  EXPECT_EQ(coerce_to_geometry(Value(1)).error().message(), "Expected a geometry but found 1");
  EXPECT_EQ(coerce_to_record(thing("a", 2))->to_string(), "a:2");
}

// Covers how refusals and length errors travel out of nested kinds. A refusal carries the
// innermost refused element but names the outermost kind: in [[1, 'a']] the value reported is 'a'
// and the kind array<array<int>>.
TEST(Coerce, CompositeKinds) {
  // The order of an either matters: 5 becomes 5f under float | int and stays 5 under int | float.
  // An empty either refuses the value, and its empty text leaves two blanks in the message. An
  // array alternative works on a copy, so after 'a' is refused the next alternative still sees the
  // whole [1, 'a']. A length error is no refusal and ends the search, which is why [1, 2, 3] fails
  // against array<int, 2> | any. Elements are tested before the length, so [1, 'a', 3] with a max
  // of 1 reports 'a'.
  run({
          {Value(5), either({float_(), int_()}), "5f"},
          {Value(5), either({int_(), float_()}), "5"},
          {Value(5), either({}), "! Expected a  but found 5"},
          {Value(Null{}), either({int_(), k<Kind::Null>()}), "NULL"},
          {arrv({1, 1, 2}), set(int_()), "[1, 2]"},
          {arrv({1, 1, 2}), set(int_(), 2), "[1, 2]"},
          // Repeats that only appear after coercion are removed too.
          {arrv({1, 1.0, 2}), set(float_(), 2), "[1f, 2f]"},
          {arrv({1, 2, 3}), arr(int_(), 2), "! Expected a array<int, 2> but the array had 3 items"},
          {arrv({1, 2, 3}), set(int_(), 2), "! Expected a set<int, 2> but the array had 3 items"},
          {arrv({1, "a"}), arr(int_()), "! Expected a array<int> but found 'a'"},
          {arrv({1, "a", 3}), arr(int_(), 1), "! Expected a array<int, 1> but found 'a'"},
          {arrv({arrv({1, "a"})}), arr(arr(int_())), "! Expected a array<array<int>> but found 'a'"},
          {Value(1), arr(int_()), "! Expected a array<int> but found 1"},
          {arrv({1, "a"}), either({arr(int_()), str()}), "! Expected a array<int> | string but found [1, 'a']"},
          {arrv({1, "a"}), either({arr(int_()), any()}), "[1, 'a']"},
          {arrv({1, 2, 3}), either({arr(int_(), 2), any()}), "! Expected a array<int, 2> but the array had 3 items"},
          {arrv({1, 2.0}), opt(arr(int_())), "[1, 2]"},
          {Value(), opt(arr(int_())), "NONE"},
      },
      coerce_to);
}

// Literals test the value and hand it back unconverted, unlike the other kinds: a 1 in a field
// declared float remains 1.
TEST(Coerce, LiteralKinds) {
  // Field a is required and b may be absent, so one and two entries can both be valid; { a: 1, c:
  // 1 } has a fitting count but an unknown key.
  const Kind ab = lit_object({{"a", int_()}, {"b", opt(str())}});
  // The value of t tells the two shapes apart: x goes with n and y with s. A value with t: 'y' and
  // n therefore fits neither, and one without t is refused as well.
  const Kind tagged = lit(Literal{Literal::DiscriminatedObject{
      "t", {{{"t", lit(Literal{Literal::String{"x"}})}, {"n", int_()}},
            {{"t", lit(Literal{Literal::String{"y"}})}, {"s", str()}}}}});
  // Number literals compare by numeric value across representations, so 1f and 1.0dec both match
  // the literal 1, while the text '1' does not. An array literal is matched by position and
  // length, so [1] fails against [int, string].
  run({
          {obj({{"a", 1}}), ab, "{ a: 1 }"},
          {obj({{"a", 1}, {"b", "x"}}), ab, "{ a: 1, b: 'x' }"},
          {obj({{"a", 1}, {"b", "x"}, {"c", 1}}), ab, "! Expected a { a: int, b: option<string> } but found { a: 1, b: 'x', c: 1 }"},
          // An unnamed key is refused even when the entry count fits.
          {obj({{"a", 1}, {"c", 1}}), ab, "! Expected a { a: int, b: option<string> } but found { a: 1, c: 1 }"},
          {obj({{"b", "x"}}), ab, "! Expected a { a: int, b: option<string> } but found { b: 'x' }"},
          // Only any and option kinds may be missing; an either holding an option may not.
          {obj({}), lit_object({{"a", any()}}), "{  }"},
          {obj({}), lit_object({{"a", either({int_(), opt(str())})}}), "! Expected a { a: int | option<string> } but found {  }"},
          // Accepted values keep their own representation.
          {obj({{"a", 1}}), lit_object({{"a", float_()}}), "{ a: 1 }"},
          {Value(1.0), lit(Literal{Literal::Number{Number(1)}}), "1f"},
          {dec("1.0"), lit(Literal{Literal::Number{Number(1)}}), "1.0dec"},
          {Value("1"), lit(Literal{Literal::Number{Number(1)}}), "! Expected a 1 but found '1'"},
          {Value("a"), lit(Literal{Literal::String{"a"}}), "'a'"},
          {Value(Duration::from_secs(90)), lit(Literal{Literal::Duration{Duration::from_secs(90)}}), "1m30s"},
          {arrv({1, "a"}), lit(Literal{Literal::Array{{int_(), str()}}}), "[1, 'a']"},
          {arrv({1}), lit(Literal{Literal::Array{{int_(), str()}}}), "! Expected a [int, string] but found [1]"},
          {obj({{"t", "y"}, {"s", "z"}}), tagged, "{ s: 'z', t: 'y' }"},
          {obj({{"t", "y"}, {"n", 1}}), tagged, "! Expected a { n: int, t: 'x' } | { s: string, t: 'y' } but found { n: 1, t: 'y' }"},
          {obj({{"n", 1}}), tagged, "! Expected a { n: int, t: 'x' } | { s: string, t: 'y' } but found { n: 1 }"},
      },
      coerce_to);
}

// A cast first admits what coercion does and then reads text or applies a looser pairing. Messages
// say "cannot convert" here, which sets them apart from those of coercion.
TEST(Convert, TextAndLoosePairs) {
  // Number text must be consumed whole: a sign is allowed, a blank on either side is not, and
  // overflow is refused instead of clamped. The number kind keeps '12' an int and reads '1.5' as a
  // float. String casts render most values as text but refuse NONE, NULL and bytes. An array of
  // two numbers makes a point, and two elements make a half-open range, yet text does not make a
  // range or an object. Text is not parsed for a literal either, so '1' does not match the literal
  // 1.
  run({
          {Value("12"), int_(), "12"},
          {Value("+12"), int_(), "12"},
          {Value(" 12"), int_(), "! Expected a int but cannot convert ' 12' into a int"},
          {Value("12 "), int_(), "! Expected a int but cannot convert '12 ' into a int"},
          {Value("-"), int_(), "! Expected a int but cannot convert '-' into a int"},
          {Value("9223372036854775808"), int_(), "! Expected a int but cannot convert '9223372036854775808' into a int"},
          {Value("1.5"), int_(), "! Expected a int but cannot convert '1.5' into a int"},
          {Value(1.9), int_(), "! Expected a int but cannot convert 1.9f into a int"},
          {Value("1.5"), float_(), "1.5f"},
          {Value("-0"), float_(), "-0f"},
          {Value("-0"), k<Kind::Decimal>(), "-0dec"},
          {Value("1.5"), k<Kind::Number>(), "1.5f"},
          {Value("12"), k<Kind::Number>(), "12"},
          {Value("1.5"), k<Kind::Decimal>(), "1.5dec"},
          {Value("nan"), float_(), "NaN"},
          {Value("NaN"), float_(), "NaN"},
          {Value("inf"), float_(), "1e999f"},
          {Value("true"), k<Kind::Bool>(), "true"},
          {Value("false"), k<Kind::Bool>(), "false"},
          {Value("TRUE"), k<Kind::Bool>(), "! Expected a bool but cannot convert 'TRUE' into a bool"},
          {Value(1), k<Kind::Bool>(), "! Expected a bool but cannot convert 1 into a bool"},
          {Value("hé"), k<Kind::Bytes>(), Value(Bytes{{'h', 0xC3, 0xA9}}).to_string()},
          {Value(), str(), "! Expected a string but cannot convert NONE into a string"},
          {Value(Null{}), str(), "! Expected a string but cannot convert NULL into a string"},
          {Value(Bytes{{1}}), str(), "! Expected a string but cannot convert " + Value(Bytes{{1}}).to_string() + " into a string"},
          {arrv({1, "a"}), str(), "\"[1, 'a']\""},
          {Value(1.5), str(), "'1.5f'"},
          {Value("s"), str(), "'s'"},
          {arrv({1, 2}), k<Kind::Point>(), "(1, 2)"},
          {arrv({1, 2, 3}), k<Kind::Point>(), "! Expected a point but cannot convert [1, 2, 3] into a point"},
          {arrv({"1", "2"}), k<Kind::Point>(), "! Expected a point but cannot convert ['1', '2'] into a point"},
          {arrv({1, "a"}), k<Kind::Range>(), "1..'a'"},
          {Value("1..2"), k<Kind::Range>(), "! Expected a range but cannot convert '1..2' into a range"},
          {Value("{}"), k<Kind::Object>(), "! Expected a object but cannot convert '{}' into a object"},
          {Value(1), k<Kind::Duration>(), "! Expected a duration but cannot convert 1 into a duration"},
          {Value("1h30m"), k<Kind::Duration>(), "1h30m"},
          {Value("1h30m x"), k<Kind::Duration>(), "! Expected a duration but cannot convert '1h30m x' into a duration"},
          // A duration is read as the one token of a query: blanks around it
          // are skipped, an unclosed comment is not.
          {Value(" 1_0s\t-- note"), k<Kind::Duration>(), "10s"},
          {Value("/* a */1us/* b */"), k<Kind::Duration>(), "1µs"},
          {Value("1s /* open"), k<Kind::Duration>(),
           "! Expected a duration but cannot convert '1s /* open' into a duration"},
          {Value("1s\u00a0"), k<Kind::Duration>(),
           "! Expected a duration but cannot convert '1s\u00a0' into a duration"},
          {Value("-1s"), k<Kind::Duration>(), "! Expected a duration but cannot convert '-1s' into a duration"},
          {Value("18446744073709551616ns"), k<Kind::Duration>(),
           "! Expected a duration but cannot convert '18446744073709551616ns' into a duration"},
          {Value(" 2024-01-02"), k<Kind::Datetime>(),
           "! Expected a datetime but cannot convert ' 2024-01-02' into a datetime"},
          {Value("2024-01-02T03:04:05Z"), k<Kind::Datetime>(), "d'2024-01-02T03:04:05Z'"},
          {Value("2024-01-02T03:04:05Zx"), k<Kind::Datetime>(),
           "! Expected a datetime but cannot convert '2024-01-02T03:04:05Zx' into a datetime"},
          {Value("{0190d2a4-b0f4-7c4e-9a3b-1d2e3f405060}"), k<Kind::Uuid>(), "u'0190d2a4-b0f4-7c4e-9a3b-1d2e3f405060'"},
          {Value("1"), lit(Literal{Literal::Number{Number(1)}}), "! Expected a 1 but cannot convert '1' into a 1"},
          {Value(Null{}), opt(int_()), "! Expected a option<int> but cannot convert NULL into a option<int>"},
          {Value(), opt(int_()), "NONE"},
          {Value("5"), either({k<Kind::Bool>(), int_()}), "5"},
          {Value("x"), either({k<Kind::Bool>(), int_()}), "! Expected a bool | int but cannot convert 'x' into a bool | int"},
      },
      convert);
}

// Array casts expand integer ranges first and then treat the result like an ordinary array, so
// element conversion and the length check apply to it: 1..4 gives three items and fails a max of
// 2.
TEST(Convert, SetsArraysAndRanges) {
  // Shorthands for the bound forms; an excluded start begins one later, so exc(1) to inc(4) spans
  // 2, 3, 4.
  auto inc = [](Value v) { return Bound<Value>::included(std::move(v)); };
  auto exc = [](Value v) { return Bound<Value>::excluded(std::move(v)); };
  auto unb = [] { return Bound<Value>::unbounded(); };
  // The pair ending at 9223372036854775807 covers an included end that has no successor in 64
  // bits, so a loop that steps past the end would overflow. A start above the end gives an empty
  // array, not an error. An open bound on either side is reported as too big, and a bound of
  // another type is named by its kind. In a set, 1 and '1' become equal after conversion and count
  // once against the max.
  run({
          {range(inc(1), exc(4)), arr(int_()), "[1, 2, 3]"},
          {range(exc(1), inc(4)), arr(any()), "[2, 3, 4]"},
          {range(inc(4), exc(1)), arr(any()), "[]"},
          {range(inc(9223372036854775806), inc(9223372036854775807)), arr(any()),
           "[9223372036854775806, 9223372036854775807]"},
          {range(inc(1), exc(4)), arr(int_(), 2), "! Expected a array<int, 2> but the array had 3 items"},
          {range(inc(1.5), exc(4)), arr(int_()), "! Expected a range value of 'int', but found 'float'"},
          {range(inc(1), exc("a")), arr(int_()), "! Expected a range value of 'int', but found 'string'"},
          {range(inc(1), unb()), arr(int_()), "! The range cannot exceed a size of 1048576 for this operation"},
          {range(unb(), exc(0)), arr(int_()), "! The range cannot exceed a size of 1048576 for this operation"},
          {arrv({1, 2, 3}), arr(int_(), 2), "! Expected a array<int, 2> but the array had 3 items"},
          {arrv({"1", "2"}), arr(int_()), "[1, 2]"},
          {arrv({"1", "x"}), arr(int_()), "! Expected a array<int> but cannot convert 'x' into a array<int>"},
          // Elements equal only after conversion are merged in a set.
          {arrv({1, "1"}), set(int_()), "[1]"},
          {arrv({1, "1", 2}), set(int_(), 2), "[1, 2]"},
          {Value("[1]"), arr(int_()), "! Expected a array<int> but cannot convert '[1]' into a array<int>"},
          {arrv({1, "a"}), either({arr(int_()), str()}), "\"[1, 'a']\""},
      },
      convert);
}

// Record text is parsed as a whole and then checked against the listed tables. When the table does
// not fit, the error shows the original text 'user:1' and not the record read from it, so the
// parse must not replace the value before acceptance.
TEST(Convert, Records) {
  run({
          {thing("user", 1), record({"user"}), "user:1"},
          {thing("post", 1), record({"user"}), "! Expected a record<user> but cannot convert post:1 into a record<user>"},
          {Value(1), record({}), "! Expected a record but cannot convert 1 into a record"},
          {Value("not a record"), record({}), "! Expected a record but cannot convert 'not a record' into a record"},
          {Value("user:1"), record({}), "user:1"},
          {Value("user:1"), record({"post", "user"}), "user:1"},
          {Value("user:1"), record({"post"}), "! Expected a record<post> but cannot convert 'user:1' into a record<post>"},
          {Value("user:1 x"), record({}), "! Expected a record but cannot convert 'user:1 x' into a record"},
          {Value("user:1..5"), record({"user"}), "user:1..5"},
      },
      convert);
  // Without a kind argument the message falls back to the word "record", matching what convert_to
  // reports for an empty table list.
  EXPECT_EQ(convert_to_record(Value(1), syn::cast_readers()).error().message(),
            "Expected a record but cannot convert 1 into a record");
  EXPECT_EQ(convert_to_record(Value("user:1"), syn::cast_readers())->to_string(), "user:1");
  // Without the parser's reader record text is refused like any mismatch.
  EXPECT_EQ(outcome(convert_to(Value("user:1"), record({}), {})),
            "! Expected a record but cannot convert 'user:1' into a record");
  EXPECT_EQ(convert_to_record(Value("user:1"), {}).error().message(),
            "Expected a record but cannot convert 'user:1' into a record");
  EXPECT_EQ(convert_to_geometry(Value("x")).error().message(),
            "Expected a geometry but cannot convert 'x' into a geometry");
}

// These routines take no kind, so the word in the message is fixed by the routine itself. The uuid
// case also shows that 32 digits without hyphens are accepted and printed in hyphenated form.
TEST(Convert, SingleKindRoutinesNameTheirShortWord) {
  EXPECT_EQ(outcome(convert_to_int(Value("x"))), "! Expected a int but cannot convert 'x' into a int");
  EXPECT_EQ(outcome(convert_to_array(Value(1))), "! Expected a array but cannot convert 1 into a array");
  EXPECT_EQ(outcome(convert_to_uuid(Value("0190d2a4b0f47c4e9a3b1d2e3f405060"))), "u'0190d2a4-b0f4-7c4e-9a3b-1d2e3f405060'");
}

// The error keeps the refused value apart from its message, so a caller can get at it. Here the
// element 1 passes, the nested [2] is no int, and [2] is what the error holds.
TEST(Coerce, RefusedValueTravelsInTheError) {
  auto r = coerce_to(arrv({1, arrv({2})}), arr(int_()));
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().kind(), err::Kind::CoerceTo);
  std::string from;
  // Payload 0 is the value and text 1 is the kind of the outermost call, so their order is part of
  // what this test fixes.
  r.error().payload(0).fmt(from);
  EXPECT_EQ(from, "[2]");
  EXPECT_EQ(r.error().text(1), "array<int>");
}

// Nests far deeper than plain recursion could be trusted to handle on one stack, and runs
// coercion, copying, comparison and, at the end of the scope, destruction over that depth.
TEST(Coerce, DeepKindsDoNotOverflowTheStack) {
  Kind kind = int_();
  Value v(1);
  // Kind and value gain one level per round, so they match at the end. Both are moved into their
  // new wrapper; copying them would repeat the whole tree built so far each time.
  for (int i = 0; i < 20000; ++i) {
    kind = arr(std::move(kind));
    Array a;
    a.push_back(std::move(v));
    v = Value(std::move(a));
  }
  auto r = coerce_to(std::move(v), kind);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_array());
  // The copy is a separate tree of the same depth, so the comparison has to walk down both.
  Kind copy = kind;
  EXPECT_TRUE(copy.eq(kind));
}

}  // namespace
}  // namespace engine::sql
