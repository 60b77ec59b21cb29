// The closure loops as the evaluator sees them: one call per element, in
// order, stopping at the first error, at the deciding element, and at the
// statement's deadline or cancellation.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "engine/fnc/dispatch.h"
#include "engine/syn/expr.h"

namespace engine::fnc {
namespace {

using sql::Value;

// Answers each closure call by its number (from 1) and counts them.
struct CountingHost final : Host {
  // The parsed closure bodies are not run by this host: what a closure returns is decided here, so
  // a test can script an error or a cancellation at a chosen call.
  std::function<Result<Value>(int)> answer = [](int) -> Result<Value> { return Value(true); };
  int calls = 0;
  Result<Value> run(const sql::Function&) override { return answer(++calls); }
  // Computing a value is not counted, so calls covers only run and call.
  Result<Value> compute(const Value& v) override { return v.try_copy(); }
  Result<Value> call(const sql::Closure&, std::vector<Value>) override { return answer(++calls); }
};

Value parsed(std::string_view text) {
  auto v = syn::expr(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : Value();
}

// Owns everything a Call points to: context, options and host. It has to outlive the dispatch, and
// since host stays public a test can set the answers before the call and read the count after it.
struct Harness {
  CountingHost host;
  ctx::ContextPtr cx;
  ctx::Options opt{.fast_paths = ctx::FastPaths::all()};
  explicit Harness(ctx::Context c = ctx::Context::background()) : cx(ctx::Context::freeze(std::move(c))) {}
  Result<Value> call(std::string_view name, std::vector<Value> args) {
    Call c{name, &cx, &opt, nullptr, &host};
    return dispatch_builtin_async(c, std::move(args));
  }
};

// The array always has three elements, so a full run makes three closure calls, or two in
// array::reduce, which seeds itself from the first element.
std::vector<Value> array_and(std::string_view rest) {
  std::vector<Value> out;
  out.push_back(parsed("[1, 2, 3]"));
  out.push_back(parsed(rest));
  return out;
}

TEST(ArrayClosures, ErrorEndsTheLoopAtThatElement) {
  const char* const names[] = {"array::map", "array::filter", "array::reduce", "array::filter_index", "array::all"};
  for (const char* name : names) {
    Harness r;
    // The first answer must be true: false would end array::all after one call, before the error
    // could come up. In array::reduce the second call handles the third element.
    r.host.answer = [](int n) -> Result<Value> {
      if (n == 2) return fail(err::Thrown("second"));
      return Value(true);
    };
    auto v = r.call(name, array_and("|$a, $b| $a"));
    ASSERT_FALSE(v) << name;
    EXPECT_EQ(v.error().message(), "An error occurred: second") << name;
    EXPECT_EQ(r.host.calls, 2) << name;
  }
  // Run apart from the others because array::fold takes a starting value between the array and the
  // closure.
  Harness fold;
  fold.host.answer = [](int n) -> Result<Value> { return n == 2 ? Result<Value>(fail(err::Thrown("x"))) : Value(0); };
  std::vector<Value> args = array_and("0");
  args.push_back(parsed("|$a, $b| $a"));
  EXPECT_FALSE(fold.call("array::fold", std::move(args)));
  EXPECT_EQ(fold.host.calls, 2);
}

TEST(ArrayClosures, DecidingElementEndsTheLoop) {
  struct Case {
    const char* name;
    bool answer;
    const char* result;
    int calls;
  };
  // The answer is fixed per row. A deciding answer stops after one call, so array::find gives the
  // first element, 1, and array::index_of its position, 0. With any answer the filters visit all
  // three elements, as does array::any when every answer is false.
  const Case cases[] = {
      {"array::any", true, "true", 1},        {"array::some", true, "true", 1},
      {"array::includes", true, "true", 1},   {"array::all", false, "false", 1},
      {"array::every", false, "false", 1},    {"array::find", true, "1", 1},
      {"array::index_of", true, "0", 1},      {"array::any", false, "false", 3},
      {"array::filter", true, "[1, 2, 3]", 3}, {"array::filter_index", false, "[]", 3},
  };
  for (const Case& k : cases) {
    Harness r;
    r.host.answer = [&](int) -> Result<Value> { return Value(k.answer); };
    auto v = r.call(k.name, array_and("|$v| $v"));
    ASSERT_TRUE(v) << k.name << ": " << v.error().message();
    EXPECT_EQ(v->to_string(), k.result) << k.name;
    EXPECT_EQ(r.host.calls, k.calls) << k.name;
  }
}

// Equality and truth modes call nothing.
TEST(ArrayClosures, ValueChecksCallNothing) {
  Harness r;
  EXPECT_EQ(r.call("array::filter", array_and("2"))->to_string(), "[2]");
  std::vector<Value> one;
  // With no second argument the elements' own truth decides, and here it is the 3 that makes the
  // result true.
  one.push_back(parsed("[0, '', 3]"));
  EXPECT_EQ(r.call("array::any", std::move(one))->to_string(), "true");
  EXPECT_EQ(r.host.calls, 0);
}

TEST(ArrayClosures, CancellationStopsBeforeTheNextCall) {
  const char* const names[] = {"array::map", "array::filter", "array::any", "array::reduce"};
  for (const char* name : names) {
    ctx::Context c = ctx::Context::background();
    // The flag is fetched before the context is moved into the harness, and still reaches the
    // running query afterwards.
    auto flag = c.cancellation();
    Harness r(std::move(c));
    r.host.answer = [&](int) -> Result<Value> {
      // Set during the first call, which itself still completes; the check before the second call
      // then ends the loop, hence a count of 1. The answer is false because true would let
      // array::any finish successfully.
      flag->store(true);
      return Value(false);
    };
    auto v = r.call(name, array_and("|$a, $b| $a"));
    ASSERT_FALSE(v) << name;
    EXPECT_EQ(v.error().message(), err::QueryCancelled().message()) << name;
    EXPECT_EQ(r.host.calls, 1) << name;
  }
}

TEST(ArrayClosures, PassedDeadlineCallsNothing) {
  ctx::Context c = ctx::Context::background();
  ASSERT_TRUE(c.add_timeout(base::time::Duration::from_millis(1)));
  // Sleeping well past the 1 ms timeout makes sure the deadline has gone by before the dispatch
  // starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Harness r(std::move(c));
  std::vector<Value> args = array_and("0");
  args.push_back(parsed("|$a, $b| $a"));
  auto v = r.call("array::fold", std::move(args));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), err::QueryTimedout().message());
  // Zero calls shows that the deadline is checked ahead of the first call too, not just between
  // calls.
  EXPECT_EQ(r.host.calls, 0);
}

}  // namespace
}  // namespace engine::fnc
