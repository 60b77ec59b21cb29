/*
 * Pins the exact diagnostic text of errors, handles and responses, in the one-line and the pretty
 * form. Errors are checked first against literal strings, then the table of interface error kinds
 * is compared row by row with a data file. The response tests run real queries through a test
 * client and replace the parts that vary between runs before comparing. A change to a debug method
 * therefore usually needs its expected text changed here as well.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "base/describe_debug.h"
#include "engine/iam/error.h"
#include "sdk/client.h"
#include "sdk/error.h"
#include "sdk/response.h"
#include "sdk/sdk_test_env.h"

namespace sdk {
namespace {

using namespace test;
namespace err = engine::err;

// Taking an Error makes engine and interface errors convert on the way in, which is why each
// expected text starts with Db( or Api(.
std::string text_of(const Error& e, bool pretty = false) { return base::debug_text(e, pretty); }

TEST(InterfaceErrorDebug, VariantsNestTheirErrors) {
  struct Case {
    Error e;
    std::string want;
  };
  // The rows cover kinds without fields, with unnamed fields and with named ones, as well as
  // errors that carry another error or a value inside them.
  const Case cases[] = {
      {err::QueryCancelled(), "Db(QueryCancelled)"},
      {api::ConnectionUninitialised(), "Api(ConnectionUninitialised)"},
      {api::NotLiveQuery(3), "Api(NotLiveQuery(3))"},
      {api::InsertOnEdges(), "Api(InsertOnEdges)"},
      {api::RecievedInvalidValue(), "Api(RecievedInvalidValue)"},
      {api::InvalidFuncTarget(true), "Api(InvalidFuncTarget(InvalidName))"},
      {api::InvalidFuncTarget(false), "Api(InvalidFuncTarget(InvalidWildcardFamily))"},
      {api::InvalidNetTarget("a b"), "Api(InvalidNetTarget(ParseNetTargetError))"},
      {api::DuplicateRequestId(std::int64_t{-4}), "Api(DuplicateRequestId(-4))"},
      {api::TableColonId("a:b"), "Api(TableColonId { table: \"a:b\" })"},
      {api::InvalidBindings(api::value_field(value("[1]"))), "Api(InvalidBindings(Array(Array([Number(Int(1))]))))"},
      {err::CorruptedVersionstampInKey(err::invalid_versionstamp()),
       "Db(CorruptedVersionstampInKey(invalid versionstamp))"},
      {engine::iam::into_error(engine::iam::Error{engine::iam::Error::NotAllowed{"a", "b", "c"}}),
       "Db(IamError(NotAllowed { actor: \"a\", action: \"b\", resource: \"c\" }))"},
      {engine::iam::into_error(engine::iam::Error{engine::iam::Error::InvalidRole{"boss"}}), "Db(IamError(InvalidRole(\"boss\")))"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.e), c.want);
  // In the pretty form each item of a tuple gets its own line, indented by four spaces and ended
  // by a comma, even when it is the only one.
  EXPECT_EQ(text_of(err::QueryCancelled(), true), "Db(\n    QueryCancelled,\n)");
  // The message is a separate text from the debug form: here it leaves out the actor, action and
  // resource that the debug form prints.
  EXPECT_EQ(Error(engine::iam::into_error(engine::iam::Error{engine::iam::Error::NotAllowed{"a", "b", "c"}})).message(),
            "IAM error: Not enough permissions to perform this action");
  EXPECT_EQ(Error(engine::iam::into_error(engine::iam::Error{engine::iam::Error::InvalidRole{"boss"}})).message(), "IAM error: Invalid role 'boss'");
}

// The interface errors against a table written down apart from the one the
// messages come from: number, name, shape and fields.
TEST(InterfaceErrorDebug, KindsMatchTheWrittenTable) {
  // Indexed by the numeric value of ApiFieldType, so the names must stand in the order of its
  // enumerators.
  constexpr std::string_view kTypes[] = {"Text", "I64", "U64", "Bool", "Payload", "NetTarget", "FuncTarget"};
  // Without the variable the path is taken from the working directory, so the test must then run
  // from the source root.
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/sdk/testdata/api_kinds.txt");
  ASSERT_TRUE(in) << "api_kinds.txt not found";
  std::string line;
  std::size_t rows = 0;
  while (std::getline(in, line)) {
    // Blank lines and comment lines are skipped before the row count, so they do not shift the
    // expected numbers.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::size_t n = 0;
    std::string name, shape, field;
    row >> n >> name >> shape;
    // Stops before the number is used as an index into kApiKinds.
    ASSERT_LT(n, std::size(kApiKinds)) << line;
    // Rows must be numbered from 0 in order; a gap or a repeated number fails because the counter
    // goes up by one for each row.
    EXPECT_EQ(n, rows++) << line;
    const ApiKindSpec& s = kApiKinds[n];
    EXPECT_EQ(s.name, name) << line;
    // The shape is worked out from the fields: none means unit, a first field without a name means
    // tuple, and anything else is a record. NotLiveQuery(3) is thus a tuple and TableColonId {
    // table: .. } a record.
    EXPECT_EQ(s.count == 0 ? "unit" : s.fields[0].name.empty() ? "tuple" : "record", shape) << line;
    std::size_t i = 0;
    for (; row >> field && i < s.count; ++i) {
      // A field is written as name:type, so table:Text splits into "table" and "Text". With
      // nothing before the colon the name is empty, as a tuple field needs. The type * accepts
      // whatever the spec has.
      const std::string type = field.substr(field.find(':') + 1);
      EXPECT_EQ(s.fields[i].name, field.substr(0, field.find(':'))) << line;
      if (type != "*") {
        EXPECT_EQ(kTypes[static_cast<int>(s.fields[i].type)], type) << line;
      }
    }
    EXPECT_EQ(i, s.count) << line;
  }
  // Catches kinds left out at the end of the data file, which the checks within the loop cannot
  // see.
  EXPECT_EQ(rows, std::size(kApiKinds));
}

TEST(ResponseDebug, HandlesAndStats) {
  EXPECT_EQ(base::debug_text(Marquee()),
            "Marquee { router: Once(<uninit>), engine: Marker<zodadazor::api::engine::any::Any> }");
  EXPECT_EQ(base::debug_text(Marquee(), true),
            "Marquee {\n    router: Once(\n        <uninit>,\n    ),\n"
            "    engine: Marker<zodadazor::api::engine::any::Any>,\n}");
  EXPECT_EQ(base::debug_text(Stats{base::time::Duration::from_nanos(1'500'000)}),
            "Stats { execution_time: Some(1.5ms) }");
  EXPECT_EQ(base::debug_text(Stats{}), "Stats { execution_time: None }");
  auto [tx, rx] = base::channel::unbounded<Route>();
  Marquee db;
  // No request has gone through this router, so last_id is still 0 in the text below, and the
  // features appear in the order given here.
  db.set_router(std::make_unique<Router>(std::move(tx), std::vector{RouterFeature::Backup, RouterFeature::LiveQueries}));
  EXPECT_EQ(base::debug_text(db),
            "Marquee { router: Once(Router { sender: Sender { .. }, last_id: 0, features: {Backup, LiveQueries} }), "
            "engine: Marker<zodadazor::api::engine::any::Any> }");
}

// The text of a query's whole response, with the id counter and the times,
// which differ from run to run, put in fixed form.
std::string normalised(const Response& r) {
  std::string t = base::debug_text(r);
  t = std::regex_replace(t, std::regex("last_id: [0-9]+"), "last_id: N");
  // The units are alternatives and not a character class because µ takes two bytes in UTF-8 and
  // the regex matches byte by byte. Some(1.5ms) becomes Some(T), while None stays as it is and
  // would show up in the comparison.
  t = std::regex_replace(t, std::regex("execution_time: Some\\([0-9.]+(ns|µs|ms|s)\\)"), "execution_time: Some(T)");
  // Stream ids are replaced wherever they stand, so two different ids in one text both become U.
  t = std::regex_replace(t, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"), "U");
  return t;
}

TEST(ResponseDebug, QueriesThroughTheClient) {
  Client c;
  // Used twice: as the response's own client and as the client inside the live query's stream.
  const std::string client =
      "Marquee { router: Once(Router { sender: Sender { .. }, last_id: N, features: {Backup, LiveQueries} }), "
      "engine: Marker<zodadazor::api::engine::any::Any> }";
  auto one = c.db.query("RETURN 1").await();
  ASSERT_TRUE(one) << msg(one);
  EXPECT_EQ(normalised(*one), "Response { client: " + client +
                                  ", results: {0: (Stats { execution_time: Some(T) }, Ok(Number(Int(1))))}, "
                                  "live_queries: {} }");
  auto thrown = c.db.query("THROW 'x'").await();
  // The query call itself succeeds although its statement throws; the error sits in that
  // statement's entry of the results.
  ASSERT_TRUE(thrown) << msg(thrown);
  EXPECT_NE(normalised(*thrown).find("Err(Db(Thrown(\"x\")))"), std::string::npos) << normalised(*thrown);
  auto live = c.db.query("LIVE SELECT * FROM t").await();
  ASSERT_TRUE(live) << msg(live);
  EXPECT_NE(normalised(*live).find("live_queries: {0: Ok(Stream { client: " + client +
                                   ", id: U, rx: Some(Receiver { .. }), "
                                   "response_type: Marker<zodadazor::api::value::Value> })} }"),
            std::string::npos)
      << normalised(*live);
  // The pretty form keeps each fixed text on one line.
  const std::string pretty = base::debug_text(*live, true);
  // Sixteen spaces are four levels: live_queries, its entry, the Ok tuple and the Stream's fields.
  // The receiver stands one level further in.
  EXPECT_NE(pretty.find("\n                rx: Some(\n                    Receiver { .. },\n"), std::string::npos)
      << pretty;
  // The same depth, reached through client, router and the Router inside Once. The copy within the
  // stream is indented further, so this matches the response's own client.
  EXPECT_NE(pretty.find("\n                sender: Sender { .. },\n"), std::string::npos) << pretty;
}

// The key writer refuses a NUL in a table name; the client goes on.
TEST(ResponseDebug, ANulTableNameFailsTheStatementAndTheClientLives) {
  Client c;
  engine::sql::Object vars;
  // The length is given because a string built from the literal alone would end at the NUL and
  // hold just "a". The name is bound as a variable and so reaches the statement without being
  // parsed as query text.
  vars.insert_or_assign("tb", engine::sql::Value(std::string("a\0b", 3)));
  auto r = c.db.query("CREATE type::thing($tb, 1)").bind(engine::sql::Value(std::move(vars))).await();
  ASSERT_TRUE(r) << msg(r);
  const QueryResult* first = r->results.find(0);
  ASSERT_TRUE(first);
  // The streamed text is evaluated only when the assertion fails, which is when the result does
  // hold a value to print.
  ASSERT_FALSE(first->result) << first->result->to_string();
  EXPECT_TRUE(first->result.error().is_db()) << first->result.error().message();
  // Runs on the same client, so it shows that the failed statement did not stop the engine behind
  // it.
  EXPECT_EQ(c.run("RETURN 2"), std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace sdk
