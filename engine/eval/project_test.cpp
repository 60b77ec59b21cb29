/*
 * Runs compute_fields on field lists parsed from real SELECT text and compares the printed output
 * with a table of expected values. project builds the query, context and document for one case,
 * and check compares its text with the expectation. The tests cover plain names, grouping, names
 * given as text and a missing document.
 */
#include "engine/eval/project.h"

#include <gtest/gtest.h>

#include "engine/eval/clauses_test_env.h"

namespace engine::eval {
namespace {

using namespace clause_testing;

constexpr const char* kRecord = "{a: {b: 1, c: 2}, x: 5, y: 6, name: 'n', list: [1, 2]}";

// One field list and its outcome; params holds value texts by parameter name, so a string
// parameter needs its own quotes inside the C++ string.
struct ProjectCase {
  const char* fields;
  const char* expected;  // a value text, or "error: " and the start of the message
  bool group = false;
  std::map<std::string, std::string> params = {};
};

// A null record becomes a null document pointer, not a document holding NONE, so that path of
// compute_fields is reached too.
std::string project(const ProjectCase& c, const char* record = kRecord) {
  Query q;
  const auto ctx = q.context(c.params);
  // "VALUE!" marks a VALUE form the parser does not read (several fields,
  // or `*`), as a table view may still hold it.
  const std::string_view f = c.fields;
  const bool forced = f.starts_with("VALUE! ");
  // The marker \"VALUE! \" is seven characters long, hence substr(7); the flag it asks for is set
  // on the parsed statement afterwards.
  sql::SelectStatement s = select("SELECT " + std::string(forced ? f.substr(7) : f) + " FROM t");
  if (forced) s.expr.value_only = true;
  const Doc doc{record ? val(record) : Value(), sql::Thing{"t", sql::Id(1)}};
  auto r = compute_fields(s.expr, ctx, q.opt, record ? &doc : nullptr, c.group);
  return text(r);
}

void check(const ProjectCase& c, const char* record = kRecord) {
  const std::string got = project(c, record);
  const std::string want = c.expected;
  // Only as much of the message as the case spells out is compared, so \"error: Parse error\"
  // accepts whatever detail follows. Other expectations go through canon first.
  if (want.starts_with("error: ")) EXPECT_EQ(got.substr(0, want.size()), want) << c.fields;
  else EXPECT_EQ(got, canon(want)) << c.fields;
}

// Fields are written in list order, so z ends as 6 when x and then y are named z. `*` is the
// starting value wherever it stands: \"x AS a, *\" still gives a: 5. The VALUE form counts only
// for a single field that is not `*`, so \"VALUE! x, y\" gives an object.
TEST(Fields, EachFieldIsWrittenAtItsName) {
  const ProjectCase cases[] = {
      {"*", kRecord},
      {"*, x AS y", "{a: {b: 1, c: 2}, x: 5, y: 5, name: 'n', list: [1, 2]}"},
      {"x AS a, *", "{a: 5, x: 5, y: 6, name: 'n', list: [1, 2]}"},
      {"a.b", "{a: {b: 1}}"},
      {"a.b AS x", "{x: 1}"},
      {"a.b AS x.y", "{x: {y: 1}}"},
      {"a.b, a.c", "{a: {b: 1, c: 2}}"},
      {"list[0]", "{list: 1}"},
      {"x AS z, y AS z", "{z: 6}"},
      {"missing", "{missing: NONE}"},
      {"'text'", "{text: 'text'}"},
      {"$p", "{p: 3}", false, {{"p", "3"}}},
      {"fn::ret(5) AS r", "{r: 5}"},
      {"fn::tick() AS t, fn::tick() AS u", "{t: 1, u: 2}"},
      {"VALUE x", "5"},
      {"VALUE a.b", "1"},
      {"VALUE! x, y", "{x: 5, y: 6}"},
      {"VALUE! *", kRecord},
      {"x, fn::nope() AS z", "error: There was a problem running the nope() function."},
  };
  for (const auto& c : cases) check(c);
}

// With group set, an aggregate call yields its evaluated first argument: math::sum(x) gives 5
// because x is 5, with no sum taken. Without group the call runs as usual.
TEST(Fields, AggregatesUnderGrouping) {
  const ProjectCase cases[] = {
      {"count()", "{count: 1}"},
      {"array::len(list)", "{\"array::len\": 2}"},
      {"count() AS n, math::sum(x) AS total", "{n: 1, total: 5}", true},
      {"math::sum(x)", "{\"math::sum\": 5}", true},
      {"math::max(fn::ret(9)) AS m", "{m: 9}", true},
      {"VALUE math::sum(x)", "5", true},
      // Only built-ins aggregate.
      {"fn::sum(x) AS s", "error: There was a problem running the sum() function.", true},
  };
  for (const auto& c : cases) check(c);
}

// type::fields pairs values with names up to the shorter list, so three names against two values
// write only p and q. Its alias is not used, while type::field writes at its alias when there is
// one.
TEST(Fields, FieldsNamedByText) {
  const ProjectCase cases[] = {
      {"type::field($f)", "{a: {b: 1}}", false, {{"f", "'a.b'"}}},
      {"type::field($f) AS z", "{z: 1}", false, {{"f", "'a.b'"}}},
      {"type::field('a.c')", "{a: {c: 2}}"},
      {"VALUE type::field('x')", "5"},
      {"type::fields(['a.b', 'x'])", "{a: {b: 1}, x: 5}"},
      {"type::fields($names) AS ignored", "{a: {c: 2}, y: 6}", false, {{"names", "['a.c', 'y']"}}},
      {"VALUE type::fields(['x', 'y'])", "[5, 6]"},
      // The call's result is looked at before its argument.
      {"type::fields('x')", "error: Incorrect arguments for function type::fields(). Argument 1 was the wrong type. Expected a array but found 'x'"},
      {"fn::type::fields('x')", "error: Cannot convert from ''x'' to 'Vec<Value>'"},
      {"fn::type::fields(['p', 'q', 'r'])", "{p: 1, q: 2}"},
      {"type::field('a..b')", "error: Parse error"},
  };
  for (const auto& c : cases) check(c);
}

// Text from a parameter is data: it names fields, positions and `*` only.
// The call runs before its text is looked at, so these are paths whose
// evaluation succeeds on the record.
TEST(Fields, TextFromParametersNamesPlainPathsOnly) {
  for (const char* t : {"a[WHERE b > 0]", "a[$i]", "a.{b, c}"}) {
    // to_string quotes the path text, so the parameter is read as a string and not as a path.
    const ProjectCase c{"type::field($f)", "error: Incorrect arguments for function type::field(). The path '", false,
                 {{"f", sql::Value(t).to_string()}}};
    check(c);
    // The plain name 'x' comes first, which shows that later names are checked as well.
    const ProjectCase many{"type::fields($f)", "error: Incorrect arguments for function type::fields(). The path '", false,
                    {{"f", "['x', " + sql::Value(t).to_string() + "]"}}};
    check(many);
  }
  const auto plain = text_path("a[0].*.b", true, "type::field");
  ASSERT_TRUE(plain) << plain.error().message();
  // The four parts are a, [0], * and b.
  EXPECT_EQ(plain->parts.size(), 4u);
}

// With no document, `*` gives NONE itself, while a named field is still written into a fresh
// object.
TEST(Fields, WithoutADocument) {
  check({"*", "NONE"}, nullptr);
  check({"x", "{x: NONE}"}, nullptr);
  check({"VALUE 3", "3"}, nullptr);
}

}  // namespace
}  // namespace engine::eval
