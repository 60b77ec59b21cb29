/*
 * Checks path reads from end to end: values and paths written as text are parsed, read through
 * get(), and the answer or error is compared as text. A TestEnv stands in for the engine, with
 * parameters, records, edges and a future's result set by the test, and logs or counters that show
 * which calls the read made. Tables of cases cover the ordinary answers, while separate tests
 * cover errors, cancelling, order and very deep values. Cases in one table share their env, so its
 * logs grow from case to case unless a test clears them.
 */
#include <gtest/gtest.h>

#include "engine/sql/fmt.h"
#include "engine/sql/path_test_env.h"

namespace engine::sql::path_ops {
namespace {

using testing::path;
using testing::TestEnv;
using testing::text;
using testing::val;

using testing::with;
using testing::kFirst;
const Part kFlatten{Part::Flatten{}};
// Objects have no branch of their own for a start part, so this one drives read_object into its
// final branch, which answers NONE.
const Part kStart{Part::Start{Value(1)}};

// `value` is source text for val(), and `want` is the printed form of the answer, so 2.0 is
// expected as 2f and an object with spaces inside its braces.
struct ReadCase {
  const char* value;
  std::vector<Part> path;
  const char* want;
};

// Reads without a document, so a case that needs one has to call get() itself. EXPECT rather than
// ASSERT lets the later cases run after a mismatch, and the message names the value and path that
// failed.
void run_reads(const std::vector<ReadCase>& cases, TestEnv& env) {
  for (const auto& c : cases) {
    const Value v = val(c.value);
    EXPECT_EQ(text(get(v, env, nullptr, c.path)), c.want) << c.value << " along " << sql::to_string(Idiom(c.path));
  }
}

TEST(PathRead, PlainParts) {
  TestEnv env;
  env.params["one"] = Value(1);
  env.params["minus"] = Value(-1);
  env.params["f19"] = Value(1.9);
  env.params["fneg"] = Value(-2.5);
  // A float with no fraction does name an element: 1.0 picks index 1, the value 2, where 1.9 is
  // not cut down to 1.
  env.params["f1"] = Value(1.0);
  env.params["ten"] = Value(10);
  env.params["key"] = Value("b");
  // A record id works as an object key through its text, so this one finds the field 't:1'.
  env.params["rid"] = val("t:1");
  env.params["flag"] = Value(true);
  env.params["r13"] = val("1..3");
  // A range between strings cannot slice an array. The answer is NONE, not an error and not an
  // empty array.
  env.params["rbad"] = val("'a'..'c'");
  run_reads({
          {"{a: {b: 1}}", path("a.b"), "1"},
          {"{a: {b: 1}}", path("a.c"), "NONE"},
          {"{a: {b: 1}}", path("x.b"), "NONE"},
          {"{a: {b: 1}}", {}, "{ a: { b: 1 } }"},
          {"[]", {kFirst}, "NONE"},
          {"[1, 2, 3]", {kFirst}, "1"},
          {"[1, 2, 3]", path("[$]"), "3"},
          {"[1, 2, 3]", path("[5]"), "NONE"},
          {"[1, 2, 3]", path("[-1]"), "NONE"},
          {"[1, 2, 3]", path("[$one]"), "2"},
          {"[1, 2, 3]", path("[$minus]"), "NONE"},
          // A fraction or a negative float names no element.
          {"[1, 2, 3]", path("[$f19]"), "NONE"},
          {"[1, 2, 3]", path("[$fneg]"), "NONE"},
          {"[1, 2, 3]", path("[$f1]"), "2"},
          {"[1, 2, 3]", path("[$flag]"), "NONE"},
          {"[1, 2, 3, 4]", path("[$r13]"), "[2, 3]"},
          {"[1, 2, 3, 4]", path("[$rbad]"), "NONE"},
          {"[{a: 1}, {a: 2}, {b: 3}]", path("a"), "[1, 2, NONE]"},
          {"[[1, 2], [3]]", path("[*][0]"), "[1, 3]"},
          {"[[1, 2], [3]]", with({}, kFlatten, path("[0]")), "[1, 3]"},
          {"[{a: [1, 2]}, {a: [3]}]", path("a[*]"), "[[1, 2], [3]]"},
          {"{'1': 'x'}", path("[1]"), "'x'"},
          {"{a: 1, b: 2}", path("[*]"), "[1, 2]"},
          {"{a: {x: 1}, b: {x: 2}}", path("[*].x"), "[1, 2]"},
          {"{a: 1, b: 2}", path("[$key]"), "2"},
          {"{a: 1, b: 2}", path("[$one]"), "NONE"},
          {"{'t:1': 5}", path("[$rid]"), "5"},
          {"{a: 1}", {kFirst}, "NONE"},
          {"{a: 1}", path("[$]"), "NONE"},
          {"{a: 1}", path("[WHERE true]"), "NONE"},
          {"{a: 1}", {kStart}, "NONE"},
          {"{a: 1}", {kFlatten}, "NONE"},
          {"'abc'", path("x"), "NONE"},
          {"NONE", path("?.x"), "NONE"},
          {"NULL", path("?.x"), "NONE"},
          {"NULL", path("?"), "NULL"},
          {"{a: 1}", path("?.a"), "1"},
          {"[1, 2]", path("?[1]"), "2"},
          {"{a: 1, b: 2}", path(".{ a, c: b }"), "{ a: 1, c: 2 }"},
          {"{a: [1, 2], b: {c: 3, d: 4}}", path(".{ a: a, b.{ c } }"), "{ a: [1, 2], b: { c: 3 } }"},
          {"[{a: 1, b: 2}, {a: 3}]", path(".{ a }"), "[{ a: 1 }, { a: 3 }]"},
      },
      env);
}

TEST(PathRead, Geometries) {
  TestEnv env;
  // A point has `coordinates` but no `geometries`, which belongs to collections. An index on the
  // point itself finds nothing, yet `coordinates[1]` works because by then the value is a plain
  // array.
  run_reads({
          {"(1.5, 2)", path("type"), "'Point'"},
          {"(1.5, 2)", path("coordinates"), "[1.5f, 2f]"},
          {"(1.5, 2)", path("geometries"), "NONE"},
          {"(1.5, 2)", path("coordinates[1]"), "2f"},
          {"(1.5, 2)", path("[0]"), "NONE"},
          {"(1.5, 2)", path(".{ type }"), "{ type: 'Point' }"},
      },
      env);
}

TEST(PathRead, RecordsAreFollowed) {
  TestEnv env;
  // `next` holds a record id, so `next.name` fetches twice, first t:1 and then t:2.
  env.records["t:1"] = val("{id: t:1, name: 'one', next: t:2}");
  env.records["t:2"] = val("{id: t:2, name: 'two'}");
  // The list of fetches checked after this table follows the order of the cases, so adding, moving
  // or dropping a case that reads a record changes it. The cases on `id[0]` and `id.a` add no
  // fetch, because the key is already in the id, while `id.name` adds one.
  run_reads({
          {"t:1", path("name"), "'one'"},
          {"t:1", path("next.name"), "'two'"},
          {"t:9", path("name"), "NONE"},
          {"t:1", path("[*]"), "{ id: t:1, name: 'one', next: t:2 }"},
          {"t:1", path("?"), "t:1"},
          {"t:1", {}, "t:1"},
          {"{id: t:[1, 2]}", path("id[0]"), "1"},
          {"{id: t:{a: 5}}", path("id.a"), "5"},
          {"{id: t:[1, 2]}", path("id"), "t:[1, 2]"},
          {"{id: t:1}", path("id.name"), "'one'"},
          {"[t:1, t:2]", path("name"), "['one', 'two']"},
      },
      env);
  // Optional and methods stay on the id; an empty path reads nothing.
  EXPECT_EQ(env.records_read, (std::vector<std::string>{"t:1", "t:1", "t:2", "t:9", "t:1", "t:1", "t:1", "t:2"}));
}

TEST(PathRead, GraphSteps) {
  TestEnv env;
  env.records["p:1"] = val("{id: p:1, name: 'ann', age: 30}");
  env.records["p:2"] = val("{id: p:2, name: 'bob', age: 12}");
  env.records["p:3"] = val("{id: p:3, name: 'cy', age: 40}");
  // The order of the targets shows up in the answers. The edges form a loop, p:1 to p:3 and back
  // to p:1, so two steps from p:1 can arrive at p:1 again.
  env.edges["p:1"] = {"p:2", "p:3"};
  env.edges["p:2"] = {"p:3"};
  env.edges["p:3"] = {"p:1"};
  // From p:1 the age condition drops p:2 with 12 and keeps p:3 with 40. The object with an id
  // takes the step through its record id, and the one without an id answers NONE.
  run_reads({
          {"p:1", path("->knows"), "[p:2, p:3]"},
          {"p:1", path("->knows.name"), "['bob', 'cy']"},
          {"p:1", path("->knows->knows"), "[p:3, p:1]"},
          {"p:1", path("->(knows WHERE age > 18)"), "[p:3]"},
          {"[p:1, p:2]", path("->knows"), "[[p:2, p:3], [p:3]]"},
          // Only the steps before the last are flattened.
          {"[p:1, p:2]", path("->knows->knows"), "[[p:3], [p:1], [p:1]]"},
          {"{id: p:2, x: 1}", path("->knows"), "[p:3]"},
          {"{x: 1}", path("->knows"), "NONE"},
      },
      env);
}

TEST(PathRead, ConditionsSeeTheElement) {
  TestEnv env;
  // In the last case the condition is a bare list: [1] counts as true and [] as false, so just the
  // element with n = 1 is kept. No match at all gives [] and not NONE.
  run_reads({
          {"[{n: 1}, {n: 2}, {n: 3}]", path("[WHERE n >= 2]"), "[{ n: 2 }, { n: 3 }]"},
          {"[{n: 1}, {n: 2}, {n: 3}]", path("[WHERE n >= 2].n"), "[2, 3]"},
          {"[{n: 1}, {n: 2}, {n: 3}]", path("[WHERE n > 5]"), "[]"},
          {"[{n: 1}, {n: 2}, {n: 3}]", path("[WHERE n >= 2][0]"), "{ n: 2 }"},
          {"[1, 2, 3]", path("[WHERE $this > 1]"), "[2, 3]"},
          {"{a: [{n: 1, t: [1]}, {n: 2, t: []}]}", path("a[WHERE t].n"), "[1]"},
      },
      env);
  // The first failing condition ends the read.
  const Value v = val("[1, 2, 3]");
  // The error comes back in place of the array; elements kept before it are not returned.
  EXPECT_EQ(text(get(v, env, nullptr, path("[WHERE $boom]"))), "error: An error occurred: boom");
}

TEST(PathRead, MethodsAndTheirFallback) {
  TestEnv env;
  struct Case {
    const char* value;
    const char* path;
    const char* want;
    std::vector<std::string> called;
  };
  // The expected calls show that f is tried as a method even when the object holds a function
  // under that name. For {f: |$a: any| $a} that try fails and the field then returns 7; for {f: 3}
  // the field cannot be called, so the method's error stands.
  const Case cases[] = {
      {"[1, 2, 3]", ".len()", "3", {"len([1, 2, 3])"}},
      {"[1, 2, 3]", "[10].is_none()", "true", {"is_none(NONE)"}},
      // A key that names no element ends the read before the method.
      {"[1, 2, 3]", "[$ten].is_none()", "NONE", {}},
      {"'abc'", "x.is_none()", "true", {"is_none(NONE)"}},
      {"'abc'", "x.y.is_none()", "true", {"is_none(NONE)"}},
      {"{f: |$a: any| $a}", ".f(7)", "7", {"f({ f: |$a: any| $a })"}},
      {"{f: 3}", ".f(7)", "error: There was a problem running the f() function. no such method found for the Object type",
       {"f({ f: 3 })"}},
      {"{g: 3}", ".f(7)", "error: There was a problem running the f() function. no such method found for the Object type",
       {"f({ g: 3 })"}},
      {"[1, 2]", ".f()", "error: There was a problem running the f() function. no such method found for the Array type",
       {"f([1, 2])"}},
  };
  for (const auto& c : cases) {
    env.params["ten"] = Value(10);
    // The log is compared whole for each case, so calls left from the case before would break the
    // match.
    env.methods_called.clear();
    const Value v = val(c.value);
    EXPECT_EQ(text(get(v, env, nullptr, path(c.path))), c.want) << c.value << " " << c.path;
    EXPECT_EQ(env.methods_called, c.called) << c.value << " " << c.path;
  }
}

TEST(PathRead, DocumentAndFutures) {
  TestEnv env;
  env.records["r:1"] = val("{id: r:1, name: 'doc'}");
  // The document's value and its id differ, so the reads below show which one a document part
  // uses: they expect r:1, not { x: 1 }.
  const Doc doc{val("{x: 1}"), val("r:1").get<Thing>()};
  const Value none;
  const Part at{Part::Doc{}};
  EXPECT_EQ(text(get(none, env, nullptr, with({}, at))), "NONE");
  EXPECT_EQ(text(get(none, env, &doc, with({}, at))), "r:1");
  // The name is not in the document's own value. It comes from the stored record r:1, which the id
  // leads to.
  EXPECT_EQ(text(get(none, env, &doc, with({}, at, path(".name")))), "'doc'");

  const Value fut = val("<future> { 1 }");
  // The body says 1 but the env answers with this object, so reading 5 shows that the path went on
  // into the computed result.
  env.future_value = val("{a: 5}");
  EXPECT_EQ(text(get(fut, env, nullptr, path("a"))), "5");
  EXPECT_EQ(text(get(fut, env, nullptr, {})), fut.to_string());
  // Still one after two reads, because the empty path returned the future without computing it.
  EXPECT_EQ(env.futures_computed, 1);
  // Futures off for good: the future itself, never evaluated.
  env.futures = false;
  EXPECT_EQ(text(get(fut, env, nullptr, path("a"))), fut.to_string());
  EXPECT_EQ(env.futures_computed, 1);
}

TEST(PathRead, Failures) {
  TestEnv env;
  const Value v = val("{a: 1}");
  // 120 parts is the longest path this env accepts. The first part gives 1, the second finds
  // nothing in a number, and the read ends with NONE; one part more is refused before any is read.
  std::vector<Part> longest(120, Part{Part::Field{"a"}});
  EXPECT_EQ(text(get(v, env, nullptr, longest)), "NONE");
  longest.push_back(Part{Part::Field{"a"}});
  EXPECT_EQ(text(get(v, env, nullptr, longest)),
            "error: Reached excessive computation depth due to functions, subqueries, or futures");
  const std::vector<Part> repeat{Part{Part::RepeatRecurse{}}};
  EXPECT_EQ(text(get(v, env, nullptr, repeat)),
            "error: Tried to use a `@` repeat recurse symbol in a position where it is not supported");
  // The deadline is checked over the elements of a fan-out.
  env.cancel_at = 3;
  const Value many = val("[{a: 1}, {a: 2}, {a: 3}, {a: 4}]");
  EXPECT_EQ(text(get(many, env, nullptr, path("a"))),
            "error: The query was not executed due to a cancelled transaction");
}

TEST(PathRead, LongCollectionsKeepTheirOrder) {
  TestEnv env;
  Array ids;
  std::string want = "[";
  // The wanted text is built in the same loop as the ids, so an answer that swaps or loses any of
  // the thousand elements fails.
  for (int i = 0; i < 1000; ++i) {
    const std::string id = "t:" + std::to_string(i);
    env.records[id] = val("{name: " + std::to_string(i) + "}");
    ids.push_back(val(id));
    want += (i ? ", " : "") + std::to_string(i);
  }
  want += "]";
  EXPECT_EQ(text(get(Value(std::move(ids)), env, nullptr, path("name"))), want);
}

TEST(PathRead, DeepValues) {
  TestEnv env;
  // The path has one part however deep the arrays go, so the limit on path length plays no role
  // and the read must get through on stack alone. Each array level is kept, so the answer is
  // nested as deeply as the input.
  const Value arrays = testing::nest_arrays(testing::kDeep, val("{x: 1, y: 2}"));
  auto r = get(arrays, env, nullptr, path("x"));
  ASSERT_TRUE(r) << r.error().message();
  auto [depth, leaf] = testing::bottom(*r);
  EXPECT_EQ(depth, testing::kDeep);
  EXPECT_EQ(leaf->to_string(), "1");
  // An empty path copies the whole value.
  auto copy = get(arrays, env, nullptr, {});
  ASSERT_TRUE(copy);
  EXPECT_EQ(testing::bottom(*copy).first, testing::kDeep);

  // A path as long as the value: refused by the depth setting, and where the
  // setting allows it, read to the end or refused for want of stack.
  const Value objects = testing::nest_objects(testing::kDeep, "a", Value(7));
  const std::vector<Part> long_path(testing::kDeep, Part{Part::Field{"a"}});
  EXPECT_EQ(text(get(objects, env, nullptr, long_path)),
            "error: Reached excessive computation depth due to functions, subqueries, or futures");
  // The limit now equals the path's length, and only a longer path is refused, so the read starts
  // and the stack decides how it ends.
  env.depth_limit = testing::kDeep;
  const std::string got = text(get(objects, env, nullptr, long_path));
  EXPECT_TRUE(got == "7" || got == "error: Reached excessive computation depth due to functions, subqueries, or futures")
      << got;
}

}  // namespace
}  // namespace engine::sql::path_ops
