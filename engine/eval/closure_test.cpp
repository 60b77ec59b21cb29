/*
 * Parses closures and their arguments from text, calls them through compute_closure and compares
 * the printed outcome with an expected text. The tables cover how arguments bind and how the
 * result is held to the return kind; the later tests cover what the body sees of the caller's
 * parameters and a call made through a parameter. A failure is compared as text too, so the
 * wording of the messages is part of what these tests fix.
 */
#include "engine/eval/closure.h"

#include <gtest/gtest.h>

#include "engine/eval/clauses_test_env.h"

namespace engine::eval {
namespace {

using namespace clause_testing;

// One call written as text. The arguments are parsed one by one, so a case can pass fewer or more
// of them than the closure declares.
struct ClosureCase {
  const char* closure;
  std::vector<const char*> args;
  const char* expected;  // a value text, or "error: " and the message
};

// Each call gets a fresh Query, with `caller` as the parameters bound around the closure.
// `expected` is not read here: the tests compare the returned text themselves.
std::string call(const ClosureCase& c, const std::map<std::string, std::string>& caller = {}) {
  Query q;
  const auto ctx = q.context(caller);
  const Value v = val(c.closure);
  const auto* closure = v.get_if<sql::Closure>();
  // A closure text that parses to another kind gives this fixed string, which matches no expected
  // value, so the case fails instead of dereferencing null.
  if (!closure) return "not a closure";
  std::vector<Value> args;
  for (const char* a : c.args) args.push_back(val(a));
  return text(compute_closure(*closure, ctx, q.opt, nullptr, std::move(args)));
}

// An expected value goes through canon so that its spelling in the table need not match the
// printed form; an error is compared to the letter.
std::string expect(const char* t) {
  const std::string s = t;
  return s.starts_with("error: ") ? s : canon(s);
}

// Where two arguments are wrong, as with 'x' and 2 for an int and a string, the message names $a:
// the first mismatch ends the binding. An omitted option before an omitted int is passed over, so
// there the message names $b.
TEST(Closure, ArgumentsBindToTheirParameters) {
  const ClosureCase cases[] = {
      {"|$a: int, $b: option<int>| [$a, $b]", {"1"}, "[1, NONE]"},
      {"|$a: int, $b: option<int>| [$a, $b]", {"1", "2"}, "[1, 2]"},
      {"|$a: int, $b: option<int>| [$a, $b]", {}, "error: Incorrect arguments for function ANONYMOUS(). Expected a value for $a"},
      {"|$a: int, $b: option<int>| [$a, $b]", {"'x'"},
       "error: Incorrect arguments for function ANONYMOUS(). Expected a value of type 'int' for argument $a"},
      // Arguments are checked, not converted.
      {"|$a: int| $a", {"'1'"},
       "error: Incorrect arguments for function ANONYMOUS(). Expected a value of type 'int' for argument $a"},
      {"|$a: int, $b: string| $a", {"'x'", "2"},
       "error: Incorrect arguments for function ANONYMOUS(). Expected a value of type 'int' for argument $a"},
      {"|$a: int, $b: string| $b", {"1", "2"},
       "error: Incorrect arguments for function ANONYMOUS(). Expected a value of type 'string' for argument $b"},
      {"|$a: array<int>| $a", {"[1, 'x']"},
       "error: Incorrect arguments for function ANONYMOUS(). Expected a value of type 'array<int>' for argument $a"},
      {"|$a: int| $a", {"1", "2", "3"}, "1"},
      {"|$a: number| $a", {"1.5"}, "1.5"},
      {"|$a| $a", {"{x: 1}"}, "{x: 1}"},
      {"|$value: int| $value", {"3"}, "3"},
      {"|$value: int| $value", {}, "error: Incorrect arguments for function ANONYMOUS(). Expected a value for $`value`"},
      {"|$a: option<int>, $b: int| $b", {}, "error: Incorrect arguments for function ANONYMOUS(). Expected a value for $b"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c), expect(c.expected)) << c.closure;
}

// The return check does not turn a number into a string: 1 against `string` is an error that
// quotes the value found.
TEST(Closure, TheResultIsCheckedAgainstTheReturnKind) {
  const ClosureCase cases[] = {
      {"|$a: any| -> int { $a }", {"5"}, "5"},
      {"|$a: any| -> int { $a }", {"'x'"},
       "error: There was a problem running the ANONYMOUS function. Expected this function to return a value of type "
       "int, but found 'x'"},
      {"|$a: any| -> option<string> { $a }", {"NONE"}, "NONE"},
      {"|$a: any| -> string { $a }", {"1"},
       "error: There was a problem running the ANONYMOUS function. Expected this function to return a value of type "
       "string, but found 1"},
      // A RETURN in the body gives the result, which is still checked.
      {"|$a: any| -> int { fn::ret($a) }", {"5"}, "5"},
      {"|$a: any| -> string { fn::ret($a) }", {"5"},
       "error: There was a problem running the ANONYMOUS function. Expected this function to return a value of type "
       "string, but found 5"},
      {"|| fn::ret(7)", {}, "7"},
      {"|| fn::nope()", {}, "error: There was a problem running the nope() function. no such function here"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c), expect(c.expected)) << c.closure;
}

TEST(Closure, TheBodySeesOnlyItsArgumentsAndTheSession) {
  // The caller binds three names, yet the body reads $c as NONE while $session and $auth come
  // through.
  const std::map<std::string, std::string> caller = {{"c", "'caller'"}, {"session", "{ns: 'n'}"}, {"auth", "'me'"}};
  EXPECT_EQ(call({"|| $c", {}, "NONE"}, caller), "NONE");
  EXPECT_EQ(call({"|| [$session, $auth]", {}, ""}, caller), canon("[{ns: 'n'}, 'me']"));
  // An argument shadows the caller's parameter of the same name.
  EXPECT_EQ(call({"|$c: string| $c", {"'mine'"}, ""}, caller), canon("'mine'"));
}

// A closure held in a parameter and called runs through the function call.
TEST(Closure, CalledFromAParameter) {
  Query q;
  const auto ctx = q.context({{"f", "|$x: int| [$x, $x]"}});
  // Here the evaluator reaches the closure by itself: $f(4) binds 4 to $x and gives [4, 4], and
  // $f() fails with the same message as a direct call.
  EXPECT_EQ(text(compute(val("$f(4)"), ctx, q.opt, nullptr)), canon("[4, 4]"));
  EXPECT_EQ(text(compute(val("$f()"), ctx, q.opt, nullptr)),
            "error: Incorrect arguments for function ANONYMOUS(). Expected a value for $x");
}

}  // namespace
}  // namespace engine::eval
