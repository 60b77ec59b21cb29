/*
 * Pins the exact JSON of engine values, expressions and statements, mostly as tables of an input
 * and its expected text. Values built by hand go through the helper both, and query texts through
 * statement_json. Where the text and the tree must be seen apart, tests call json_write and
 * json_value directly; the two differ for single-precision floats, which the tree widens to
 * double. Further tests check redaction, shapes built without the parser, and nesting deep enough
 * to use up the stacks a walk may take.
 */
#include "sdk/json/write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "engine/sql/statement/statement.h"
#include "engine/sql/value.h"
#include "base/stack.h"
#include "engine/syn/query.h"
#include "sdk/json/write_test_env.h"

namespace engine::sql {
namespace {

using sdk::json::json_value;
using sdk::json::json_write;
using sdk::json::to_text;
using sdk::json::test::both;
using sdk::json::test::statement_json;

// The scale counts digits after the point, so dec(150, 2) is 1.50 and dec(5, 3) is 0.005. The sign
// flag is false, so the result is not negative.
Decimal dec(std::uint64_t mantissa, std::uint32_t scale) { return *Decimal::from_parts(mantissa, scale, false); }
// Midnight on 1 January of the given year plus nanos, so the rows vary just the year and the
// fraction.
Datetime at(std::int64_t year, std::uint32_t nanos) { return *Datetime::from_ymd_hms(year, 1, 1, 0, 0, 0, nanos); }

// Covers one or more shapes per kind of value. A kind without a payload is a bare string, such as
// "None"; one with a payload is an object whose single key names the kind.
TEST(JsonWrite, ValueKinds) {
  // The title goes in before the content, yet the expected text has content first: an Object is
  // written in key order, not in the order of insertion.
  Object titled;
  titled.emplace("title", Value("t"));
  titled.emplace("content", Value("c"));
  Object keyed;
  keyed.emplace("k", Value(Thing{"snippets", Id("k")}));
  // Decimals are strings so that trailing zeros survive. NaN and infinity have no JSON number and
  // become null. Fractions of a second take 0, 3, 6 or 9 digits, the fewest that lose nothing:
  // 1'000 nanoseconds give .000001. Years above 9999 get a plus sign. In the escape row, the space
  // after \x1f is needed, because the b that follows would otherwise be read as another hex digit.
  const struct {
    Value v;
    const char* json;
  } cases[] = {
      {Value(None{}), R"("None")"},
      {Value(Null{}), R"("Null")"},
      {Value(true), R"({"Bool":true})"},
      {Value(1), R"({"Number":{"Int":1}})"},
      {Value(std::numeric_limits<std::int64_t>::min()), R"({"Number":{"Int":-9223372036854775808}})"},
      {Value(1.0), R"({"Number":{"Float":1.0}})"},
      {Value(std::nan("")), R"({"Number":{"Float":null}})"},
      {Value(HUGE_VAL), R"({"Number":{"Float":null}})"},
      {Value(dec(150, 2)), R"({"Number":{"Decimal":"1.50"}})"},
      {Value(dec(5, 3)), R"({"Number":{"Decimal":"0.005"}})"},
      {Value(dec(0, 0)), R"({"Number":{"Decimal":"0"}})"},
      {Value(at(2024, 500'000'000)), R"({"Datetime":"2024-01-01T00:00:00.500Z"})"},
      {Value(at(2024, 1'000)), R"({"Datetime":"2024-01-01T00:00:00.000001Z"})"},
      {Value(at(2024, 7)), R"({"Datetime":"2024-01-01T00:00:00.000000007Z"})"},
      {Value(at(2024, 0)), R"({"Datetime":"2024-01-01T00:00:00Z"})"},
      {Value(at(10000, 0)), R"({"Datetime":"+10000-01-01T00:00:00Z"})"},
      {Value(at(-1, 0)), R"({"Datetime":"-0001-01-01T00:00:00Z"})"},
      {Value(Duration::from_secs(90)), R"({"Duration":{"secs":90,"nanos":0}})"},
      {Value(*Uuid::parse("0191B4C2-7A00-7000-8000-00000000ABCD")),
       R"({"Uuid":"0191b4c2-7a00-7000-8000-00000000abcd"})"},
      {Value("q\"l\nu\x01u\x1f b\b f\f é / \x7f \\"),
       "{\"Strand\":\"q\\\"l\\nu\\u0001u\\u001f b\\b f\\f \xc3\xa9 / \x7f \\\\\"}"},
      {Value(std::string_view("nul\0", 4)), R"({"Strand":"nul\u0000"})"},
      {Value(titled), R"({"Object":{"content":{"Strand":"c"},"title":{"Strand":"t"}}})"},
      {Value(Array{}), R"({"Array":[]})"},
      {Value(Object{}), R"({"Object":{}})"},
      {Value(Bytes{{0, 7, 255}}), R"({"Bytes":[0,7,255]})"},
      {Value(Thing{"snippets", Id(42)}), R"({"Thing":{"tb":"snippets","id":{"Number":42}}})"},
      {Value(Thing{"snippets", Id("k")}), R"({"Thing":{"tb":"snippets","id":{"String":"k"}}})"},
      {Value(keyed), R"({"Object":{"k":{"Thing":{"tb":"snippets","id":{"String":"k"}}}}})"},
      {Value(Thing{"t", Id(Gen::Rand)}), R"({"Thing":{"tb":"t","id":{"Generate":"Rand"}}})"},
      {Value(Thing{"t", Id(Array{Value(1)})}), R"({"Thing":{"tb":"t","id":{"Array":[{"Number":{"Int":1}}]}}})"},
      {Value(Thing{"t", Id(IdRange{Bound<Id>::included(Id(1)), Bound<Id>::unbounded()})}),
       R"({"Thing":{"tb":"t","id":{"Range":{"beg":{"Included":{"Number":1}},"end":"Unbounded"}}}})"},
      {Value(Param{"p"}), R"({"Param":"p"})"},
      {Value(Table{"t"}), R"({"Table":"t"})"},
      {Value(Mock{Mock::Count{"t", 3}}), R"({"Mock":{"Count":["t",3]}})"},
      {Value(Mock{Mock::Range{"t", 1, 5}}), R"({"Mock":{"Range":["t",1,5]}})"},
      {Value(*Regex::parse("a.b")), R"({"Regex":"a.b"})"},
      {Value(Constant::MathPi), R"({"Constant":"MathPi"})"},
      {Value(Constant::TimeEpoch), R"({"Constant":"TimeEpoch"})"},
      {Value(Geometry{Point{1, 2.5}}), R"({"Geometry":{"Point":{"x":1.0,"y":2.5}}})"},
      {Value(Range{Bound<Value>::excluded(Value(1)), Bound<Value>::unbounded()}),
       R"({"Range":{"beg":{"Excluded":{"Number":{"Int":1}}},"end":"Unbounded"}})"},
      {Value(Edges{Dir::In, Thing{"a", Id(1)}, {Table{"e"}}}),
       R"({"Edges":{"dir":"In","from":{"tb":"a","id":{"Number":1}},"what":["e"]}})"},
      {Value(Model{"m", "1.0", {}}), R"({"Model":{"name":"m","version":"1.0","args":[]}})"},
  };
  // The comparison is on whole strings, so key order and the absence of spaces are checked too.
  for (const auto& c : cases) EXPECT_EQ(both(c.v), c.json);
}

// The rows sit on both sides of the points where the layout changes. 1e15 is written in full and
// 1e16 with an exponent; 0.00001 is written in full and 9.5e-6 with an exponent. Whole numbers in
// full form end in .0, which keeps them apart from integers, and negative zero keeps its sign.
TEST(JsonWrite, Floats) {
  const struct {
    double f;
    const char* json;
  } cases[] = {
      {1e16, "1e16"},         {1e15, "1000000000000000.0"}, {0.00001, "0.00001"}, {9.5e-6, "9.5e-6"},
      {-2.5e300, "-2.5e300"}, {-0.0, "-0.0"},               {0.0, "0.0"},         {123.5, "123.5"},
      {1.5e-7, "1.5e-7"},     {0.1, "0.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(both(Value(c.f)), std::string(R"({"Number":{"Float":)") + c.json + "}}");
  // A single keeps its own shortest digits in the text; the tree widens it.
  std::string out;
  // The value nearest 1.2 in single precision is not the double 1.2. Shortest digits for a single
  // give 1.2, but the same value held as a double needs 1.2000000476837158.
  ASSERT_TRUE(json_write(out, 1.2f));
  EXPECT_EQ(out, "1.2");
  EXPECT_EQ(to_text(*json_value(1.2f)), "1.2000000476837158");
  // 0.75 is a sum of powers of two and so exact in both precisions, which is why widening adds no
  // digits.
  EXPECT_EQ(to_text(*json_value(0.75f)), "0.75");
  // out still holds 1.2 from the first write, so it is emptied to let the next check see the
  // second write alone.
  out.clear();
  ASSERT_TRUE(json_write(out, std::numeric_limits<float>::infinity()));
  EXPECT_EQ(out, "null");
  EXPECT_TRUE(json_value(std::nanf(""))->is_null());
}

// Expressions that hold code: closures, casts, operators, calls and blocks. A closure argument
// without a type is written as Any, and a custom function loses its fn:: prefix, so fn::f() gives
// the name f.
TEST(JsonWrite, CodeValues) {
  const struct {
    const char* query;
    const char* json;
  } cases[] = {
      {"|$x| $x", R"({"Closure":{"args":[["x","Any"]],"returns":null,"body":{"Param":"x"}}})"},
      {"<int> 1", R"({"Cast":["Int",{"Number":{"Int":1}}]})"},
      {"1 + 2",
       R"({"Expression":{"Binary":{"l":{"Number":{"Int":1}},"o":"Add","r":{"Number":{"Int":2}}}}})"},
      {"-$a", R"({"Expression":{"Unary":{"o":"Neg","v":{"Param":"a"}}}})"},
      {"math::max(1)", R"({"Function":{"Normal":["math::max",[{"Number":{"Int":1}}]]}})"},
      {"fn::f()", R"({"Function":{"Custom":["f",[]]}})"},
      {"<future> { 1 }", R"({"Future":[{"Value":{"Number":{"Int":1}}}]})"},
      {"{ BREAK; CONTINUE }", R"({"Block":[{"Break":null},{"Continue":null}]})"},
      {"(RETURN 1)", R"({"Subquery":{"Output":{"what":{"Number":{"Int":1}},"fetch":null}}})"},
  };
  // A bare expression parses as a statement of kind Value, so the wrapper is added here and the
  // rows show just the expression.
  for (const auto& c : cases) EXPECT_EQ(statement_json(c.query), std::string(R"({"Value":)") + c.json + "}")
      << c.query;
}

// Paths, kinds, operators and clauses as the parser builds them.
TEST(JsonWrite, PathsKindsAndOperators) {
  // The form of the source picks the variant. For the nearest-neighbour operator, one number gives
  // Knn with a null distance, a number and a distance name give Knn with both, and two numbers
  // give Ann. In the row with backticks, the query text holds two backslashes, the parser reads
  // them as one, and JSON escapes that one again, which makes two in the output.
  const struct {
    const char* query;
    const char* json;
  } cases[] = {
      {"a[0].*", R"({"Idiom":[{"Field":"a"},{"Index":{"Int":0}},"All"]})"},
      {"a->likes",
       R"({"Idiom":[{"Field":"a"},{"Graph":{"dir":"Out","expr":[["All"],false],"what":["likes"],"cond":null,)"
       R"("split":null,"group":null,"order":null,"limit":null,"start":null,"alias":null}}]})"},
      {"a.{3}", R"({"Idiom":[{"Field":"a"},{"Recurse":[{"Fixed":3},null]}]})"},
      {"a.{..}", R"({"Idiom":[{"Field":"a"},{"Recurse":[{"Range":[null,null]},null]}]})"},
      {"a.{ a.*, b: c }",
       R"({"Idiom":[{"Field":"a"},{"Destructure":[{"All":"a"},{"Aliased":["b",[{"Field":"c"}]]}]}]})"},
      {"a.len()", R"({"Idiom":[{"Field":"a"},{"Method":["len",[]]}]})"},
      {"a.`q\"b\\\\`", R"({"Idiom":[{"Field":"a"},{"Field":"q\"b\\"}]})"},
      {"<option<array<int,3>>> 1", R"({"Cast":[{"Option":{"Array":["Int",3]}},{"Number":{"Int":1}}]})"},
      {"<set> 1", R"({"Cast":[{"Set":["Any",null]},{"Number":{"Int":1}}]})"},
      {"<function> 1", R"({"Cast":[{"Function":[null,null]},{"Number":{"Int":1}}]})"},
      {"<{ b: int, a: string }> 1",
       R"({"Cast":[{"Literal":{"Object":{"a":"String","b":"Int"}}},{"Number":{"Int":1}}]})"},
      {"a <|10,MINKOWSKI 3|> b",
       R"({"Expression":{"Binary":{"l":{"Idiom":[{"Field":"a"}]},"o":{"Knn":[10,{"Minkowski":{"Int":3}}]},)"
       R"("r":{"Idiom":[{"Field":"b"}]}}}})"},
      {"a <|10|> b", R"({"Expression":{"Binary":{"l":{"Idiom":[{"Field":"a"}]},"o":{"Knn":[10,null]},)"
                     R"("r":{"Idiom":[{"Field":"b"}]}}}})"},
      {"a <|10,40|> b", R"({"Expression":{"Binary":{"l":{"Idiom":[{"Field":"a"}]},"o":{"Ann":[10,40]},)"
                        R"("r":{"Idiom":[{"Field":"b"}]}}}})"},
      {"a @@ b", R"({"Expression":{"Binary":{"l":{"Idiom":[{"Field":"a"}]},"o":{"Matches":null},)"
                 R"("r":{"Idiom":[{"Field":"b"}]}}}})"},
      {"a CONTAINSNONE b", R"({"Expression":{"Binary":{"l":{"Idiom":[{"Field":"a"}]},"o":"ContainNone",)"
                           R"("r":{"Idiom":[{"Field":"b"}]}}}})"},
  };
  // Expected texts split over several raw literals are joined by the compiler with nothing between
  // them, so each part must carry its own commas.
  for (const auto& c : cases) EXPECT_EQ(statement_json(c.query), std::string(R"({"Value":)") + c.json + "}")
      << c.query;
}

// Fields that the query leaves out are still written, as null or false. Adding, renaming or
// reordering a field of a statement therefore changes its row here, even if the query does not use
// it.
TEST(JsonWrite, Statements) {
  // Some results are easy to misread. DESC is direction false, and EXPLAIN FULL is explain true
  // while no EXPLAIN is null. RETURN NONE is the string "None", but no RETURN is null. ORDER BY
  // RAND() gives "Random" in place of a list of orders. INSERT writes a list of rows, each a list
  // of pairs of column path and value, hence the four opening brackets in a row.
  const struct {
    const char* query;
    const char* json;
  } cases[] = {
      {"BEGIN", R"({"Begin":null})"},
      {"COMMIT", R"({"Commit":null})"},
      {"NONE", R"({"Value":"None"})"},
      {"SELECT * FROM t",
       R"({"Select":{"expr":[["All"],false],"omit":null,"only":false,"what":[{"Table":"t"}],"with":null,)"
       R"("cond":null,"split":null,"group":null,"order":null,"limit":null,"start":null,"fetch":null,)"
       R"("version":null,"timeout":null,"parallel":false,"explain":null,"tempfiles":false}})"},
      {"SELECT VALUE a FROM t WITH NOINDEX ORDER BY a DESC TIMEOUT 2s EXPLAIN FULL",
       R"({"Select":{"expr":[[{"Single":{"expr":{"Idiom":[{"Field":"a"}]},"alias":null}}],true],"omit":null,)"
       R"("only":false,"what":[{"Table":"t"}],"with":"NoIndex","cond":null,"split":null,"group":null,)"
       R"("order":{"Order":[{"value":[{"Field":"a"}],"collate":false,"numeric":false,"direction":false}]},)"
       R"("limit":null,"start":null,"fetch":null,"version":null,"timeout":{"secs":2,"nanos":0},)"
       R"("parallel":false,"explain":true,"tempfiles":false}})"},
      {"SELECT * FROM t WITH INDEX i, j ORDER BY RAND()",
       R"({"Select":{"expr":[["All"],false],"omit":null,"only":false,"what":[{"Table":"t"}],)"
       R"("with":{"Index":["i","j"]},"cond":null,"split":null,"group":null,"order":"Random","limit":null,)"
       R"("start":null,"fetch":null,"version":null,"timeout":null,"parallel":false,"explain":null,"tempfiles":false}})"},
      {"INSERT INTO t (a, b) VALUES (1, 2)",
       R"({"Insert":{"into":{"Table":"t"},"data":{"ValuesExpression":[[[[{"Field":"a"}],{"Number":{"Int":1}}],)"
       R"([[{"Field":"b"}],{"Number":{"Int":2}}]]]},"ignore":false,"update":null,"output":null,"timeout":null,)"
       R"("parallel":false,"relation":false,"version":null}})"},
      {"UPDATE t SET a += 1 RETURN NONE",
       R"({"Update":{"only":false,"what":[{"Table":"t"}],"data":{"SetExpression":[[[{"Field":"a"}],"Inc",)"
       R"({"Number":{"Int":1}}]]},"cond":null,"output":"None","timeout":null,"parallel":false}})"},
      {"UPSERT t SET a += 1 RETURN NONE",
       R"({"Upsert":{"only":false,"what":[{"Table":"t"}],"data":{"SetExpression":[[[{"Field":"a"}],"Inc",)"
       R"({"Number":{"Int":1}}]]},"cond":null,"output":"None","timeout":null,"parallel":false}})"},
      {"IF a { 1 } ELSE IF b { 2 }",
       R"({"Ifelse":{"exprs":[[{"Idiom":[{"Field":"a"}]},{"Block":[{"Value":{"Number":{"Int":1}}}]}],)"
       R"([{"Idiom":[{"Field":"b"}]},{"Block":[{"Value":{"Number":{"Int":2}}}]}]],"close":null}})"},
      {"LET $x: int = 1", R"({"Set":{"name":"x","what":{"Number":{"Int":1}},"kind":"Int"}})"},
      {"FOR $x IN [] { }", R"({"Foreach":{"param":"x","range":{"Array":[]},"block":[]}})"},
      {"THROW 1", R"({"Throw":{"error":{"Number":{"Int":1}}}})"},
      {"INFO FOR ROOT", R"({"Info":{"Root":false}})"},
      {"INFO FOR DB", R"({"Info":{"Db":[false,null]}})"},
      {"INFO FOR USER u ON NAMESPACE", R"({"Info":{"User":["u","Ns",false]}})"},
      {"ANALYZE INDEX i ON t", R"({"Analyze":{"Idx":["t","i"]}})"},
      {"SHOW CHANGES FOR TABLE t SINCE 3", R"({"Show":{"table":"t","since":{"Versionstamp":3},"limit":null}})"},
      {"SLEEP 1s", R"({"Sleep":{"duration":{"secs":1,"nanos":0}}})"},
      {"USE NS x", R"({"Use":{"ns":"x","db":null}})"},
      {"OPTION IMPORT", R"({"Option":{"name":"IMPORT","what":true}})"},
      {"KILL $id", R"({"Kill":{"id":{"Param":"id"}}})"},
  };
  // The rows here give the whole statement with its outer key, unlike the expression tests, which
  // add the Value wrapper themselves.
  for (const auto& c : cases) EXPECT_EQ(statement_json(c.query), c.json) << c.query;
}

// Definitions show what the parser fills in when a clause is absent. The table row gets None for
// its four permissions while the function row gets Full, and the access row gets a token duration
// of 3600 seconds, one hour, though its query sets just the session.
TEST(JsonWrite, Definitions) {
  // Durations are written in seconds and nanoseconds, so 12h becomes 43200 and 1h becomes 3600. An
  // absent list is null, as with the tokenizers of the first analyzer row, and a given one is an
  // array. COMMENT NONE in an ALTER writes the same null as the fields the query does not touch.
  const struct {
    const char* query;
    const char* json;
  } cases[] = {
      {"DEFINE NAMESPACE ns",
       R"({"Define":{"Namespace":{"id":null,"name":"ns","comment":null,"if_not_exists":false,"overwrite":false}}})"},
      {"DEFINE DATABASE d CHANGEFEED 1h",
       R"({"Define":{"Database":{"id":null,"name":"d","comment":null,)"
       R"("changefeed":{"expiry":{"secs":3600,"nanos":0},"store_diff":false},"if_not_exists":false,"overwrite":false}}})"},
      {"DEFINE FUNCTION fn::f() { 1 }",
       R"({"Define":{"Function":{"name":"f","args":[],"block":[{"Value":{"Number":{"Int":1}}}],"comment":null,)"
       R"("permissions":"Full","if_not_exists":false,"overwrite":false,"returns":null}}})"},
      {"DEFINE TABLE t TYPE NORMAL",
       R"({"Define":{"Table":{"id":null,"name":"t","drop":false,"full":false,"view":null,)"
       R"("permissions":{"select":"None","create":"None","update":"None","delete":"None"},"changefeed":null,)"
       R"("comment":null,"if_not_exists":false,"kind":"Normal","overwrite":false,)"
       R"("cache_fields_ts":"00000000-0000-0000-0000-000000000000","cache_events_ts":"00000000-0000-0000-0000-000000000000",)"
       R"("cache_tables_ts":"00000000-0000-0000-0000-000000000000","cache_indexes_ts":"00000000-0000-0000-0000-000000000000",)"
       R"("cache_lives_ts":"00000000-0000-0000-0000-000000000000"}}})"},
      {"DEFINE FIELD a ON t PERMISSIONS FULL",
       R"({"Define":{"Field":{"name":[{"Field":"a"}],"what":"t","flex":false,"kind":null,"readonly":false,)"
       R"("value":null,"assert":null,"default":null,)"
       R"("permissions":{"select":"Full","create":"Full","update":"Full","delete":"Full"},"comment":null,)"
       R"("if_not_exists":false,"overwrite":false}}})"},
      {"DEFINE ANALYZER a FILTERS LOWERCASE, EDGENGRAM(3,10), SNOWBALL(ENGLISH)",
       R"({"Define":{"Analyzer":{"name":"a","function":null,"tokenizers":null,)"
       R"("filters":["Lowercase",{"EdgeNgram":[3,10]},{"Snowball":"English"}],"comment":null,)"
       R"("if_not_exists":false,"overwrite":false}}})"},
      {"DEFINE ANALYZER a TOKENIZERS BLANK",
       R"({"Define":{"Analyzer":{"name":"a","function":null,"tokenizers":["Blank"],"filters":null,"comment":null,)"
       R"("if_not_exists":false,"overwrite":false}}})"},
      {"DEFINE ACCESS a ON DATABASE TYPE JWT URL 'https://x/j' DURATION FOR SESSION 12h",
       R"({"Define":{"Access":{"name":"a","base":"Db","kind":{"Jwt":{"verify":{"Jwks":{"url":"https://x/j"}},)"
       R"("issue":null}},"authenticate":null,"duration":{"grant":null,"token":{"secs":3600,"nanos":0},)"
       R"("session":{"secs":43200,"nanos":0}},)"
       R"("comment":null,"if_not_exists":false,"overwrite":false}}})"},
      {"DEFINE CONFIG GRAPHQL TABLES INCLUDE a, b FUNCTIONS AUTO",
       R"({"Define":{"Config":{"inner":{"GraphQL":{"tables":{"Include":[{"name":"a"},{"name":"b"}]},)"
       R"("functions":"Auto"}},"if_not_exists":false,"overwrite":false}}})"},
      {"REMOVE NAMESPACE ns", R"({"Remove":{"Namespace":{"name":"ns","if_exists":false,"expunge":false}}})"},
      {"REMOVE FIELD a.b ON t", R"({"Remove":{"Field":{"name":[{"Field":"a"},{"Field":"b"}],"what":"t","if_exists":false}}})"},
      {"REBUILD INDEX i ON t", R"({"Rebuild":{"Index":{"name":"i","what":"t","if_exists":false}}})"},
      {"ALTER TABLE t COMMENT 'c'",
       R"({"Alter":{"Table":{"name":"t","if_exists":false,"drop":null,"full":null,"permissions":null,)"
       R"("changefeed":null,"comment":"c","kind":null}}})"},
      {"ALTER TABLE t COMMENT NONE",
       R"({"Alter":{"Table":{"name":"t","if_exists":false,"drop":null,"full":null,"permissions":null,)"
       R"("changefeed":null,"comment":null,"kind":null}}})"},
  };
  // The query is streamed on failure, since the expected text alone does not show which source
  // line produced it.
  for (const auto& c : cases) EXPECT_EQ(statement_json(c.query), c.json) << c.query;
}

// BM25's constants are singles: the text keeps their digits, the tree the
// widened doubles.
TEST(JsonWrite, SearchIndexScoring) {
  auto q = engine::syn::parse("DEFINE INDEX i ON t FIELDS a SEARCH ANALYZER az BM25(1.2,0.75)");
  ASSERT_TRUE(q) << q.error().message();
  // at throws on an empty list, so a parse that yields no statement fails the test instead of
  // reading past the end.
  const auto& s = q->statements.at(0);
  std::string text;
  ASSERT_TRUE(json_write(text, s));
  // The pattern stops after the scoring object, so the index fields that follow it are not fixed
  // here.
  EXPECT_NE(text.find(R"("index":{"Search":{"az":"az","hl":false,"sc":{"Bm":{"k1":1.2,"b":0.75}},)"), std::string::npos)
      << text;
  const std::string tree = to_text(*json_value(s));
  EXPECT_NE(tree.find(R"("sc":{"Bm":{"k1":1.2000000476837158,"b":0.75}})"), std::string::npos) << tree;
  // The widened 1.2 has 18 characters against 3, and 0.75 does not change, so the tree text must
  // be longer by exactly those 15 digits. A length that differs by more or less points to some
  // other field that the two forms write differently.
  EXPECT_EQ(tree.size(), text.size() + std::string("000000476837158").size());
}

// Secrets never reach the page: every redacted field is kRedacted in both
// forms, whatever the algorithm or kind.
TEST(JsonWrite, SecretsAreRedacted) {
  // Written out as a constant so that the rows below can search the output both for the whole hash
  // and for its last part.
  const std::string phc = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNo";
  // secrets lists the fragments that must not appear in the output. The password row also looks
  // for the $argon2 prefix, so a hash made from the password counts as a leak as much as the
  // password does.
  const struct {
    std::string query;
    std::vector<std::string> secrets;
  } cases[] = {
      {"DEFINE USER u ON ROOT PASSWORD 'pw-secret'", {"pw-secret", "$argon2"}},
      {"DEFINE USER u ON ROOT PASSHASH '" + phc + "'", {phc, "aGFzaGhhc2hoYXNo"}},
      {"DEFINE ACCESS a ON DB TYPE JWT ALGORITHM HS512 KEY 'key-secret'", {"key-secret"}},
      {"DEFINE ACCESS a ON DB TYPE RECORD WITH JWT ALGORITHM HS256 KEY 'record-secret'", {"record-secret"}},
  };
  for (const auto& c : cases) {
    auto q = engine::syn::parse(c.query);
    ASSERT_TRUE(q) << q.error().message();
    std::string text;
    ASSERT_TRUE(json_write(text, q->statements.at(0)));
    for (const auto& secret : c.secrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    // Finding no secret is not enough, because a writer that dropped the field would pass too. The
    // marker has to be present.
    EXPECT_NE(text.find(R"("[REDACTED]")"), std::string::npos) << text;
    // With the tree giving the same text, the searches above hold for both forms.
    EXPECT_EQ(to_text(*json_value(q->statements.at(0))), text);
  }
  const auto user = statement_json("DEFINE USER u ON ROOT PASSHASH '" + phc + "'");
  // Pins which fields are masked: hash and code are, while the roles stay readable. The query
  // names no role, so Viewer is the parser's default.
  EXPECT_NE(user.find(R"("hash":"[REDACTED]","code":"[REDACTED]","roles":["Viewer"])"), std::string::npos) << user;
  const auto jwt = statement_json("DEFINE ACCESS a ON DB TYPE JWT ALGORITHM HS512 KEY 'key-secret'");
  // The algorithm stays visible and just the key is masked. The pattern ends at the issue key, so
  // the value after it is left open.
  EXPECT_NE(jwt.find(R"("kind":{"Jwt":{"verify":{"Key":{"alg":"Hs512","key":"[REDACTED]"}},"issue":)"),
            std::string::npos)
      << jwt;

  // A bearer grant's key, as the grant is stored.
  AccessGrant grant;
  grant.id = "g1";
  grant.ac = "api";
  grant.subject = Subject{Subject::User{"u"}};
  // The grant is filled in by hand, as no query text in this test produces one.
  grant.grant = Grant{Grant::Bearer{GrantBearer{"g1", "surreal-bearer-key-secret"}}};
  const auto granted = both(grant);
  // Searches for the tail of the key and not the whole of it, so a key that was masked in part
  // would fail as well.
  EXPECT_EQ(granted.find("key-secret"), std::string::npos) << granted;
  EXPECT_NE(granted.find(R"("grant":{"Bearer":{"id":"g1","key":"[REDACTED]"}})"), std::string::npos) << granted;
}

// Shapes that no parsed text gives.
TEST(JsonWrite, BuiltShapes) {
  // Unset durations are null and keep their keys. 43200 seconds is 12 hours.
  AccessDuration d{std::nullopt, std::nullopt, Duration::from_secs(43200)};
  EXPECT_EQ(both(d), R"({"grant":null,"token":null,"session":{"secs":43200,"nanos":0}})");
  // Just ac and expired are set, so the expected text also pins the defaults: no base, revoked
  // false and a grace of zero, which is a full duration object and not null.
  AccessStatementPurge purge;
  purge.ac = "api";
  purge.expired = true;
  EXPECT_EQ(both(AccessStatement{AccessStatement::Purge{purge}}),
            R"({"Purge":{"ac":"api","base":null,"expired":true,"revoked":false,"grace":{"secs":0,"nanos":0}}})");
  // Variants with a payload nest one object per level, so the scope base becomes {"Sc":"s"} and
  // the record subject wraps the usual tb and id pair.
  AccessStatementGrant grant{"api", Base{Base::Sc{"s"}}, Subject{Subject::Record{Thing{"user", Id(1)}}}};
  EXPECT_EQ(both(AccessStatement{AccessStatement::Grant{grant}}),
            R"({"Grant":{"ac":"api","base":{"Sc":"s"},"subject":{"Record":{"tb":"user","id":{"Number":1}}}}})");
  AlterTableStatement unchanged{"t"};
  AlterTableStatement cleared{"t"};
  // changefeed is an optional inside an optional. This engages the outer one with an empty inner
  // one, meaning that the feed is to be removed; assigning nullopt would leave the outer one
  // empty, the same as unchanged.
  cleared.changefeed.emplace(std::nullopt);
  // Both states are written as null, so the JSON cannot tell a cleared field from an untouched
  // one. A reader that needs the difference must look at the statement itself.
  EXPECT_EQ(both(unchanged), both(cleared));
  // A resource is written as an array of id, kind and level, not as an object with named fields.
  // Level No has no payload and so is a bare string, while the Config kind carries one and is an
  // object.
  Auth auth{Actor{Resource{"r", ResourceKind{ResourceKind::Config{ConfigKind::GraphQL}}, Level{Level::No{}}},
                  {Role::Owner}}};
  EXPECT_EQ(both(auth), R"({"actor":{"res":["r",{"Config":"GraphQL"},"No"],"roles":["Owner"]}})");
  // Singles that are not finite become null in the text and in the tree, so here, unlike with 1.2,
  // widening makes no difference.
  Scoring bad{Scoring::Bm{std::numeric_limits<float>::infinity(), std::nanf("")}};
  EXPECT_EQ(both(bad), R"({"Bm":{"k1":null,"b":null}})");
  EXPECT_EQ(both(Scoring{Scoring::Vs{}}), R"("Vs")");
  EXPECT_EQ(both(Index{Index::Uniq{}}), R"("Uniq")");
  DefineAnalyzerStatement az;
  az.name = "az";
  // Engages the optional with an empty list. It is written as [], whereas filters, which was never
  // set, is written as null.
  az.tokenizers.emplace();
  EXPECT_EQ(both(az), R"({"name":"az","function":null,"tokenizers":[],"filters":null,"comment":null,)"
                      R"("if_not_exists":false,"overwrite":false})");
}

// Builds from the inside out: the loop wraps the value so far in a new one-element array. The
// result holds depth + 1 arrays, so nested_arrays(2) is [[[]]]. Working in a loop keeps the
// construction itself from using stack in proportion to depth.
Value nested_arrays(int depth) {
  Value v = Value(Array{});
  for (int i = 0; i < depth; ++i) {
    Array a;
    // Moving the inner value spares a copy of the whole tree at each step, which would make the
    // cost grow with the square of the depth.
    a.push_back(std::move(v));
    v = Value(std::move(a));
  }
  return v;
}

// Runs f on a small fresh stack beneath `taken` others, so that a walk may
// take only the fresh stacks that are left.
struct Descent {
  // Number of fresh stacks still to be entered before f is run.
  unsigned left;
  // Not owned. The function must outlive the whole descent and be set before descend is called.
  const std::function<void()>* f;
  // Turns false when a fresh stack could not be started at this level or at one below it.
  bool started = true;
};
// Takes a void pointer because run_fresh calls it again on the new stack. With left equal to 2 it
// enters two stacks in turn and runs f on the second one.
void descend(void* p) {
  auto* d = static_cast<Descent*>(p);
  if (d->left == 0) return (*d->f)();
  // Lives in this frame while the next stack runs, and its started flag is read back afterwards.
  Descent next{d->left - 1, d->f};
  // Asks for 1 MiB per stack. On failure f is never reached, and the flag is what tells the caller
  // so.
  if (!base::stack::run_fresh(&descend, &next, std::size_t(1) << 20)) d->started = false;
  d->started = d->started && next.started;
}

// Deep trees write in both forms and the tree is freed without recursion;
// where no stack is left both fail with the depth error.
TEST(JsonWrite, DeepValues) {
  {
    // The block frees this value and its tree before the next one, ten times as deep, is built.
    const Value deep = nested_arrays(100'000);
    std::string text;
    ASSERT_TRUE(json_write(text, deep));
    // One level, {"Array":[]}, is 12 characters, and 100'000 wraps around the innermost array make
    // 100'001 levels.
    EXPECT_EQ(text.size(), 100'001u * 12);
    auto tree = json_value(deep);
    ASSERT_TRUE(tree);
    EXPECT_EQ(to_text(*tree), text);
  }
  const Value deeper = nested_arrays(1'000'000);
  // Uses up all but one of the nested stacks that kMaxNested counts, which leaves too little room
  // for a walk a million levels deep. f is null for now and is set once the lambda exists.
  Descent d{base::stack::kMaxNested - 1, nullptr};
  // The ASSERT macros need a function that returns void, and a failing one leaves just this
  // lambda, so the check of d.started after the descent still runs.
  const std::function<void()> f = [&] {
    std::string text;
    auto w = json_write(text, deeper);
    ASSERT_FALSE(w);
    // Compares with the message of a freshly made depth error, so a change of wording does not
    // break the test but a different kind of failure does.
    EXPECT_EQ(w.error().message(), engine::err::Error(engine::err::ComputationDepthExceeded()).message());
    // The tree walk is tried on the same stack right after the text walk, so both meet the same
    // limit.
    auto t = json_value(deeper);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message(), w.error().message());
  };
  d.f = &f;
  descend(&d);
  // If a stack had failed to start, f would not have run and its checks would have passed
  // unnoticed.
  EXPECT_TRUE(d.started);
}

}  // namespace
}  // namespace engine::sql
