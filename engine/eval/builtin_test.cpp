// Built-in calls and methods as a query evaluates them: routing, argument
// counts and kinds, the method tables and their fallback, the type
// conversions, and the capability check before any argument runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/eval/eval_test_util.h"
#include "engine/fnc/dispatch.h"

namespace engine::eval {
namespace {

using testing::Env;

// One row: an expression as query text, and the text that evaluating it must show. A failure shows
// as "error: " and its message, so values and errors share one table.
struct BuiltinCase {
  const char* in;
  const char* want;
};

// A want ending in ": " is the start of an error whose rest is another
// library's text.
void check_all(std::span<const BuiltinCase> cases, Env& env) {
  // The rows share the caller's env, so a parameter bound before the call is visible to each of
  // them. The checks are EXPECT, not ASSERT: a failing row is reported with its expression and the
  // rest still run.
  for (const BuiltinCase& c : cases) {
    const std::string got = env.show(c.in);
    const std::string_view want = c.want;
    // A complete message must not end in ": ", or its row would be compared as a prefix and accept
    // any tail. When got is shorter than want, substr stops at its end and the comparison fails
    // without throwing.
    if (want.ends_with(": ")) EXPECT_EQ(got.substr(0, want.size()), want) << c.in;
    else EXPECT_EQ(got, want) << c.in;
  }
}

// The rows pin which complaint wins when a call is wrong in two ways. array::insert(1) has too few
// arguments and a wrong first one, and the kind is reported; array::insert([1]) has a good first
// one, so the count is. http::post() is refused for its count, while http::get with a valid count
// gets as far as the message that requests are not enabled. Moving a count check across a
// conversion changes these texts.
TEST(BuiltinCalls, CountAndKindMessages) {
  // The wants are exact, down to "a array" and "a i64", whose article does not adapt to the word.
  // For a typed array the element at fault is quoted, not the array: math::sum([1, '2']) reports
  // '2'. An explicit NONE is not an omitted argument, so array::slice([1], NONE) fails on argument
  // 2. For duration::from::weeks, a week is 604800 seconds: 30500568904943 weeks still fit in 64
  // unsigned bits as seconds, and one more week, the row's number, does not.
  const BuiltinCase cases[] = {
      {"string::len()", "error: Incorrect arguments for function string::len(). Expected 1 argument."},
      {"string::len('a', 'b')", "error: Incorrect arguments for function string::len(). Expected 1 argument."},
      {"string::len(123)",
       "error: Incorrect arguments for function string::len(). Argument 1 was the wrong type. Expected a string but "
       "found 123"},
      {"string::len(NONE)",
       "error: Incorrect arguments for function string::len(). Argument 1 was the wrong type. Expected a string but "
       "found NONE"},
      {"time::now(1)", "error: Incorrect arguments for function time::now(). Expected no arguments."},
      {"count(1, 2)", "error: Incorrect arguments for function count(). Expected 0 or 1 arguments."},
      {"count()", "1"},
      {"count([1, 0, 'a', ''])", "2"},
      {"bytes::len('abc')",
       "error: Incorrect arguments for function bytes::len(). Argument 1 was the wrong type. Expected a bytes but "
       "found 'abc'"},
      {"object::len([])",
       "error: Incorrect arguments for function object::len(). Argument 1 was the wrong type. Expected a object but "
       "found []"},
      // Optional arguments: conversion before the count, some reported bare.
      {"string::is::datetime('a', 5)", "error: Expected a string but found 5"},
      {"array::fill([1], 1, NONE)", "error: Expected a i64 but found NONE"},
      {"array::fill([1], 1, 2, 3, 4)", "error: Incorrect arguments for function array::fill(). Expected 2, 3 or 4 arguments."},
      {"array::slice([1], NONE)",
       "error: Incorrect arguments for function array::slice(). Argument 2 was the wrong type. Expected a i64 but "
       "found NONE"},
      {"array::insert([1])", "error: Incorrect arguments for function array::insert(). Expected 2 or 3 arguments."},
      {"array::insert(1)",
       "error: Incorrect arguments for function array::insert(). Argument 1 was the wrong type. Expected a array but "
       "found 1"},
      {"rand::float(1)", "error: Incorrect arguments for function rand::float(). Expected 0 or 2 arguments."},
      {"rand::float('a')",
       "error: Incorrect arguments for function rand::float(). Argument 1 was the wrong type. Expected a f64 but "
       "found 'a'"},
      {"rand::string(1, 2, 3)", "error: Incorrect arguments for function rand::string(). Expected 0, 1, or 2 arguments."},
      {"string::slice('a', 1, 2, 3)", "error: Incorrect arguments for function string::slice(). Expected 1, 2, or 3 arguments."},
      {"math::fixed(1, 2.5)",
       "error: Incorrect arguments for function math::fixed(). Argument 2 was the wrong type. Expected a i64 but "
       "found 2.5f"},
      {"math::top([3, 1], 1.5)",
       "error: Incorrect arguments for function math::top(). Argument 2 was the wrong type. Expected a i64 but found "
       "1.5f"},
      {"math::sum([1, '2'])",
       "error: Incorrect arguments for function math::sum(). Argument 1 was the wrong type. Expected a array<number> "
       "but found '2'"},
      {"time::max([d'2021-01-01T00:00:00Z', '2021-01-01'])",
       "error: Incorrect arguments for function time::max(). Argument 1 was the wrong type. Expected a "
       "array<datetime> but found '2021-01-01'"},
      {"geo::hash::encode((1, 2), 'x')", "error: Expected a u64 but found 'x'"},
      {"array::concat([1], 2, 3)",
       "error: Incorrect arguments for function array::concat(). Argument 2 was the wrong type. Expected a array but "
       "found 2"},
      {"array::concat()", "error: Incorrect arguments for function array::concat(). Expected at least one argument"},
      {"array::map([1], 5)",
       "error: Incorrect arguments for function array::map(). Argument 2 was the wrong type. Expected a function but "
       "found 5"},
      {"array::fold('abc', 0, 5)",
       "error: Incorrect arguments for function array::fold(). Argument 1 was the wrong type. Expected a array but "
       "found 'abc'"},
      {"string::matches('abc', '[')",
       "error: Incorrect arguments for function string::matches(). Argument 2 was the wrong type. Invalid regular "
       "expression: "},
      {"string::matches('abc', 1)",
       "error: Incorrect arguments for function string::matches(). Argument 2 was the wrong type. Expected a regex "
       "but found 1"},
      // A negative count or duration is refused, not read as 2^64 - 1.
      {"duration::from::secs(-1)",
       "error: Incorrect arguments for function duration::from::secs(). Argument 1 was the wrong type. Expected a u64 "
       "but found -1"},
      {"string::repeat('a', -1)",
       "error: Incorrect arguments for function string::repeat(). Argument 2 was the wrong type. Expected a u64 but "
       "found -1"},
      {"duration::from::weeks(30500568904944)", "error: Failed to compute: \"duration::from::weeks\", as the operation results in an arithmetic overflow."},
      {"http::get('https://example.com')", "error: Remote HTTP request functions are not enabled"},
      {"http::post()", "error: Incorrect arguments for function http::post(). Expected 1, 2, or 3 arguments."},
      {"crypto::argon2::generate()", "error: Incorrect arguments for function crypto::argon2::generate(). Expected 1 argument."},
      {"crypto::bcrypt::compare('a', 1)",
       "error: Incorrect arguments for function crypto::bcrypt::compare(). Argument 2 was the wrong type. Expected a "
       "string but found 1"},
  };
  Env env;
  check_all(cases, env);
}

// Indexes count from 0, and negative ones from the end: in a three-element array -1 is the last
// element and -4 lies outside, which gives NONE. The third argument of array::slice is a length
// when positive, so 1, 2 on [1, 2, 3, 4, 5] gives [2, 3]; a negative one stops that far before the
// end, so 1, -1 gives [2, 3, 4]. A start of -9 is clamped to the beginning, and a start of 9 gives
// an empty array.
TEST(BuiltinCalls, InlineBodies) {
  // array::difference pairs off duplicates one by one: [1, 2, 2] against [2, 3] loses one 2 from
  // each side and keeps the other, giving [1, 2, 3]. array::complement drops both 2s instead.
  // array::transpose skips the gaps of short rows and treats a plain value as a row of one.
  // math::abs of the smallest integer returns it unchanged, as 2^63 does not fit in a signed
  // 64-bit integer. Geohash 'u' covers longitude 0 to 45 and latitude 45 to 90, so it decodes to
  // the centre, (22.5, 67.5).
  const BuiltinCase cases[] = {
      {"type::is::int(1.0)", "false"},
      {"type::is::number(1.0)", "true"},
      {"type::is::none(NONE)", "true"},
      {"type::is::null(NONE)", "false"},
      {"type::is::collection([])", "false"},
      {"duration::days(1d23h)", "1"},
      {"duration::millis(1s500ms)", "1500"},
      {"duration::years(365d)", "1"},
      {"duration::from::millis(1500)", "1s500ms"},
      {"array::at([1, 2, 3], -1)", "3"},
      {"array::at([1, 2, 3], 3)", "NONE"},
      {"array::at([1, 2, 3], -4)", "NONE"},
      {"array::append([1], [2])", "[1, [2]]"},
      {"array::pop([])", "NONE"},
      {"array::slice([1, 2, 3, 4, 5], 1)", "[2, 3, 4, 5]"},
      {"array::slice([1, 2, 3, 4, 5], -2)", "[4, 5]"},
      {"array::slice([1, 2, 3, 4, 5], 1, 2)", "[2, 3]"},
      {"array::slice([1, 2, 3, 4, 5], 1, -1)", "[2, 3, 4]"},
      {"array::slice([1, 2, 3, 4, 5], 9)", "[]"},
      {"array::slice([1, 2, 3, 4, 5], -9)", "[1, 2, 3, 4, 5]"},
      {"array::difference([1, 2, 2], [2, 3])", "[1, 2, 3]"},
      {"array::intersect([1, 2, 2], [2])", "[2]"},
      {"array::complement([1, 2, 2], [2])", "[1]"},
      {"array::transpose([[1, 2], [3]])", "[[1, 3], [2]]"},
      {"array::transpose([1, [2, 3]])", "[[1, 2], [3]]"},
      {"math::abs(-9223372036854775807 - 1)", "-9223372036854775808"},
      {"math::abs(-7.5)", "7.5f"},
      {"math::fixed(2.345dec, 2)", "2.34dec"},
      {"math::fixed(7, 3)", "7"},
      {"math::fixed(1, 0)", "error: Incorrect arguments for function math::fixed(). The second argument must be an integer greater than 0."},
      {"not('')", "true"},
      {"not('false')", "false"},
      {"time::max([])", "NONE"},
      {"geo::hash::decode(5)", "NONE"},
      {"geo::hash::decode('')", "(0, 0)"},
      {"geo::hash::decode('u')", "(22.5, 67.5)"},
      {"geo::hash::decode('A')", "error: Incorrect arguments for function geo::hash::decode(). Invalid geohash character 'A'"},
      {"string::is::ascii('')", "true"},
      {"string::is::ascii('é')", "false"},
      {"record::id(person:42)", "42"},
      {"meta::tb(person:42)", "'person'"},
      {"rand::enum()", "NONE"},
      {"rand::enum([])", "NONE"},
      {"rand::enum([7])", "7"},
      {"rand::enum('a')", "'a'"},
      {"value::diff({ a: 1 }, { a: 2 })", "[{ op: 'replace', path: '/a', value: 2 }]"},
      {"value::patch({ a: 1 }, [{ op: 'remove', path: '/a' }])", "{  }"},
  };
  Env env;
  check_all(cases, env);
  // The choice is random, so this call cannot be a table row with one want. Either value passes,
  // and the repeats give a wrong pick more chances to show; the loop does not require that both
  // values turn up.
  for (int i = 0; i < 20; ++i) {
    const std::string got = env.show("rand::enum(1, 2)");
    EXPECT_TRUE(got == "1" || got == "2") << got;
  }
}

// Conversions refuse what they would have to alter, with one exception here: type::int(3.5) is an
// error, but type::int(1e30) is clamped to 2^63 - 1. The string '9223372036854775808', which is
// 2^63, is refused rather than clamped. Underscores are accepted by type::decimal and refused by
// type::int. type::number keeps the kind the text is written in, so '42' gives an integer and
// '42.0' a float.
TEST(BuiltinCalls, TypeConversions) {
  // A record id keeps its kind: type::thing with 1 gives person:1, while '1' and the float 1.0
  // both give a string id, shown in brackets as person:⟨1⟩. Given a record as the id, type::thing
  // takes just its id part, so 'user' with person:7 is user:7. type::record with a second argument
  // checks the table instead of replacing it, so 'person:1' with 'user' fails. type::is::record
  // does not parse strings, and it compares table names by case.
  const BuiltinCase cases[] = {
      {"type::bool('true')", "true"},
      {"type::bool('True')", "error: Expected a bool but cannot convert 'True' into a bool"},
      {"type::bool(1)", "error: Expected a bool but cannot convert 1 into a bool"},
      {"type::int(3.0)", "3"},
      {"type::int(3.5)", "error: Expected a int but cannot convert 3.5f into a int"},
      {"type::int(1e30)", "9223372036854775807"},
      {"type::int('-12')", "-12"},
      {"type::int('+7')", "7"},
      {"type::int('1_000')", "error: Expected a int but cannot convert '1_000' into a int"},
      {"type::int('9223372036854775808')", "error: Expected a int but cannot convert '9223372036854775808' into a int"},
      {"type::int(2.00dec)", "2"},
      {"type::float('1e3')", "1000f"},
      {"type::float('.5')", "0.5f"},
      {"type::number('42')", "42"},
      {"type::number('42.0')", "42f"},
      {"type::decimal('1_000.50')", "1000.50dec"},
      {"type::string(true)", "'true'"},
      {"type::string(NONE)", "error: Expected a string but cannot convert NONE into a string"},
      {"type::point([1, 2])", "(1, 2)"},
      {"type::point([1, 2, 3])", "error: Expected a point but cannot convert [1, 2, 3] into a point"},
      {"type::range([1, 5])", "1..5"},
      {"type::array(1..4)", "[1, 2, 3]"},
      {"type::array(1..=4)", "[1, 2, 3, 4]"},
      {"type::uuid('{0190d2a8-ff3f-7b4c-a4a7-5a3f0f6c1e2d}')", "u'0190d2a8-ff3f-7b4c-a4a7-5a3f0f6c1e2d'"},
      {"type::record('person:1')", "person:1"},
      {"type::record('person:1', 'person')", "person:1"},
      {"type::record('person:1', 'user')", "error: Expected a record but cannot convert 'person:1' into a record"},
      {"type::record('1', 'person')", "error: Expected a record but cannot convert '1' into a record"},
      {"type::record('person:1', '')", "error: Found  for the Record ID but this is not a valid table name"},
      {"type::record('person:1', 5)",
       "error: Incorrect arguments for function type::record(). The second argument must be a table name or a string."},
      {"type::thing('person', 1)", "person:1"},
      {"type::thing('person', '1')", "person:⟨1⟩"},
      {"type::thing('person', 1.0)", "person:⟨1⟩"},
      {"type::thing('person', [1, 2])", "person:[1, 2]"},
      {"type::thing('user', person:7)", "user:7"},
      {"type::thing('person', '')", "error: Found  for the Record ID but this is not a valid id"},
      {"type::thing('', '')", "error: Found  for the Record ID but this is not a valid table name"},
      {"type::thing('person', 1.5..2)", "error: Found float for the Record ID but this is not a valid id"},
      {"type::table(person:1)", "person"},
      {"type::table('person')", "person"},
      {"type::is::record(person:1, 'person')", "true"},
      {"type::is::record(person:1, 'Person')", "false"},
      {"type::is::record('person:1')", "false"},
      {"type::is::record(person:1, 5)", "error: Expected a string but found 5"},
      // The method forms run the same conversions.
      {"'12'.to_int()", "12"},
      {"$t.to_string()", "'true'"},
  };
  Env env;
  // The second argument is source text, so this binds the boolean true and not a string; the
  // to_string row depends on that.
  env.let("t", "true");
  check_all(cases, env);
}

// The receiver counts as argument 1. Hence [1].add() reports that 2 arguments are expected, [1, 2,
// 3].len(1) that 1 is, and a bad operand of [1].concat(2) is argument 2. Messages carry the bare
// method name, len() and not array::len(). Lookup goes by the receiver's kind and is
// case-sensitive: LEN is unknown to arrays, and sqrt is not a method of an int.
TEST(Methods, TablesAndFallback) {
  // The duration methods give totals, not components: 1d2h is 26 hours. chain passes the receiver
  // as the closure's one argument, so a closure that also declares $y: int fails inside its own
  // call, and the message names ANONYMOUS() instead of chain(). A parameter that was never set
  // acts as a receiver of kind none.
  const BuiltinCase cases[] = {
      {"[1, 2, 3].len()", "3"},
      {"[1, 2, 3].len(1)", "error: Incorrect arguments for function len(). Expected 1 argument."},
      {"[1].add()", "error: Incorrect arguments for function add(). Expected 2 arguments."},
      {"[1, 2].LEN()", "error: There was a problem running the LEN() function. no such method found for the array type"},
      {"(16).sqrt()", "error: There was a problem running the sqrt() function. no such method found for the int type"},
      {"(2.5).nope()", "error: There was a problem running the nope() function. no such method found for the float type"},
      {"(-7).abs()", "7"},
      {"(-7).abs(1)", "error: Incorrect arguments for function abs(). Expected 1 argument."},
      {"[1, 2].is_array()", "true"},
      {"$r.table()", "'person'"},
      {"$r.tb()", "'person'"},
      {"$r.id()", "1"},
      {"$r.foo()", "error: There was a problem running the foo() function. no such method found for the record type"},
      {"{}.len()", "0"},
      {"$u.nope()", "error: There was a problem running the nope() function. no such method found for the uuid type"},
      {"$unset.nope()", "error: There was a problem running the nope() function. no such method found for the none type"},
      {"(1d2h).hours()", "26"},
      {"(1d2h).days()", "1"},
      {"(1, 2).hash_decode()", "NONE"},
      {"(5).chain(|$x| $x * 2)", "10"},
      {"(5).chain(2)",
       "error: Incorrect arguments for function chain(). Argument 2 was the wrong type. Expected a function but found "
       "2"},
      {"(5).chain()", "error: Incorrect arguments for function chain(). Expected 2 arguments."},
      {"(5).chain(|$x, $y: int| $x)", "error: Incorrect arguments for function ANONYMOUS(). Expected a value for $y"},
      {"{ a: 1 }.diff({ a: 1 })", "[]"},
      {"(1).diff()", "error: Incorrect arguments for function diff(). Expected 2 arguments."},
      {"[1, 2].vector_normalize(1)", "error: Incorrect arguments for function vector_normalize(). Expected 1 argument."},
      {"['a'].vector_normalize()",
       "error: Incorrect arguments for function vector_normalize(). Argument 1 was the wrong type. Expected a "
       "array<number> but found 'a'"},
      {"[1].concat(2)",
       "error: Incorrect arguments for function concat(). Argument 2 was the wrong type. Expected a array but found "
       "2"},
      {"[1].map('x')",
       "error: Incorrect arguments for function map(). Argument 2 was the wrong type. Expected a function but found "
       "'x'"},
  };
  Env env;
  // Bound as a record rather than a string, so the method is looked up among those of records;
  // $r.table() and $r.tb() both give 'person'.
  env.let("r", "person:1");
  env.let("u", "u'0190d2a8-ff3f-7b4c-a4a7-5a3f0f6c1e2d'");
  check_all(cases, env);
}

// A callee that is not a closure is refused before its arguments are evaluated, with the kind name
// that fnc::kindof gives it. For a record that name is 'incorrect type', although the method
// errors call the same value a record. The object::matches row fixes the text for a name no
// dispatcher knows, the text that EveryNameIsRouted searches for.
TEST(Calls, AnonymousScriptAndUnknown) {
  const BuiltinCase cases[] = {
      {"$f()", "error: There was a problem running the ANONYMOUS() function. 'none' is not a function"},
      {"$five()", "error: There was a problem running the ANONYMOUS() function. 'int' is not a function"},
      {"$rec()", "error: There was a problem running the ANONYMOUS() function. 'incorrect type' is not a function"},
      {"$double(4)", "8"},
      {"object::matches({}, {})",
       "error: There was a problem running the object::matches() function. no such builtin function found"},
  };
  Env env;
  // $f is left without a binding on purpose: the lookup finds nothing, the callee stays a default
  // Value, and the error says 'none'.
  env.let("five", "5");
  env.let("rec", "person:1");
  env.let("double", "|$x: int| $x * 2");
  check_all(cases, env);
}

// A refused call evaluates none of its arguments: the failing one never runs.
TEST(Calls, CapabilitiesComeBeforeArguments) {
  // The names in deny are either a family, such as string, or one full name, such as string::len.
  // Stored functions are matched under the fn family.
  struct Row {
    std::set<std::string> deny;
    const char* in;
    const char* want;
  };
  // The string::lowercase row is the control: its deny list does not cover string::len, so the
  // argument is evaluated and fn::fail() ends the call with its own error. Without it, the refusal
  // rows could pass even if fn::fail() never ran anywhere. The http::get row shows the refusal and
  // not the "not enabled" text, so the check also precedes the dispatcher.
  const Row rows[] = {
      {{"string"}, "string::len(fn::fail())", "error: Function 'string::len' is not allowed to be executed"},
      {{"string::len"}, "string::len(fn::fail())", "error: Function 'string::len' is not allowed to be executed"},
      {{"string::lowercase"}, "string::len('abc' + fn::fail())", "error: An error occurred: called"},
      {{"fn"}, "fn::x(fn::fail())", "error: Function 'fn::x' is not allowed to be executed"},
      {{"count"}, "count()", "error: Function 'count' is not allowed to be executed"},
      {{"http"}, "http::get('x')", "error: Function 'http::get' is not allowed to be executed"},
  };
  for (const Row& r : rows) {
    // A new Env for each row keeps the deny list and the evaluator's call count of one row out of
    // the next.
    Env env;
    // Capabilities are set on a child while it is still mutable. freeze takes it by move, so they
    // have to be in place before that, and env.ctx must be replaced before show runs.
    ctx::Context c = ctx::Context::child(env.ctx);
    ctx::Capabilities caps = ctx::Capabilities::new_default();
    auto deny = std::make_shared<ctx::Targets>();
    deny->state = ctx::Targets::State::Some;
    deny->listed = r.deny;
    // Replaces the denied functions alone; the other settings stay as new_default made them, so a
    // refusal comes from the row's own list.
    caps.deny_funcs = deny;
    c.set_capabilities(std::make_shared<const ctx::Capabilities>(caps));
    env.ctx = ctx::Context::freeze(std::move(c));
    EXPECT_EQ(env.show(r.in), r.want) << r.in;
    // Derived from the wanted text, so a new refusal row must contain "not allowed" to get the
    // check below. The control row does not contain it, since its argument has to run.
    const bool refused = std::string_view(r.want).find("not allowed") != std::string_view::npos;
    if (refused) {
      // Stored functions are run by the evaluator, so a count of zero shows that neither
      // fn::fail() nor the refused fn::x reached it. The message alone would not show work done
      // before the refusal.
      EXPECT_EQ(env.evaluator->calls, 0) << r.in << ": an argument ran";
    }
  }
}

// Every name of the table reaches a dispatcher that knows it.
TEST(Calls, EveryNameIsRouted) {
  // The names come from the function table itself, so a name added there is tested without a
  // change here.
  Env env;
  for (const fnc::FunctionLine& l : fnc::function_lines()) {
    // Calling without arguments is enough: many names answer with a count error, as string::len()
    // does, and that already proves a dispatcher recognised them. Whatever the call shows is
    // accepted, value or error, except the text for an unknown name.
    const std::string got = env.show(std::string(l.name) + "()");
    EXPECT_THAT(got, ::testing::Not(::testing::HasSubstr("no such builtin function found"))) << l.name;
  }
}

}  // namespace
}  // namespace engine::eval
