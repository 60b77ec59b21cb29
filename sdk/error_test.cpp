/*
 * Checks the message texts of interface errors and the JSON form of both error layers. The JSON is
 * read back by a Python script, so the check does not rest on this library's own parser.
 */
#include "sdk/error.h"

#include <gtest/gtest.h>

#include "sdk/json/json.h"
#include "sdk/sdk_test_env.h"

namespace sdk {
namespace {

TEST(ApiError, MessagesFromTheTable) {
  struct Case {
    ApiError e;
    std::string message;
  };
  // The rows cover the ways a field is written: quoted with escapes, bare, as a signed or unsigned
  // number, as a bool that picks between two texts, and as a value payload. The plain int literals
  // are converted to the integer type the kind's table names.
  const Case cases[] = {
      {api::InvalidNsName("main"), "Invalid namespace name: \"main\""},
      {api::InvalidDbName("a\"b\n"), "Invalid database name: \"a\\\"b\\n\""},
      {api::NotLiveQuery(3), "Query statement 3 is not a live query"},
      {api::QueryIndexOutOfBounds(7), "Query statement 7 is out of bounds"},
      {api::VersionMismatch("3.0.0", ">=1.2.0, <3.0.0"),
       "server version `3.0.0` does not match the range supported by the client `>=1.2.0, <3.0.0`"},
      {api::TableColonId("a:b"),
       "Table name `a:b` contained a colon (:), this is dissallowed to avoid confusion with record-id's try "
       "`Table(\"a:b\")` instead."},
      {api::DuplicateRequestId(std::int64_t{-4}), "Duplicate request ID: -4"},
      {api::InvalidFuncTarget(true), "invalid function target name"},
      {api::InvalidFuncTarget(false),
       "invalid function target wildcard family, only first part of function can be wildcarded"},
      {api::FromValue(api::value_field(test::value("{ a: 1 }")), "expected the database to return nothing"),
       "Failed to convert `{ a: 1 }` to `T`: expected the database to return nothing"},
      {api::ConnectionUninitialised(), "Connection uninitialised"},
      {api::InternalError("sending into a closed channel"), "Internal error: sending into a closed channel"},
      {api::VersionsNotSupported("rocksdb"), "The 'rocksdb' engine does not support data versioning"},
  };
  // Wrapping in Error first also checks that the layer adds nothing to the message.
  for (const auto& c : cases) EXPECT_EQ(Error(c.e).message(), c.message) << c.e.name();
}

// Python's json reads the serialised form back as one key naming the layer.
TEST(Error, SerialisesAsOneKeyNamingItsLayer) {
  // The variable may share its name with the namespace, because a name before "::" is not looked
  // up among variables.
  const Error api = api::ConnectionUninitialised();
  const Error db = engine::err::InvalidParam("session");
  // The unpacking "(k, v), = d.items()" raises an exception unless the object has exactly one key,
  // so an extra key would spoil the output.
  const std::string program = "import json,sys\n"
                              "for line in sys.stdin:\n"
                              "    d = json.loads(line)\n"
                              "    (k, v), = d.items()\n"
                              "    print(k + '=' + v)\n";
  test::TempDir dir;
  const std::string input = dir / "in.txt";
  {
    std::FILE* f = std::fopen(input.c_str(), "w");
    ASSERT_TRUE(f);
    // The script takes one JSON text a line, and this order fixes the order of the expected
    // output.
    for (const Error* e : {&api, &db}) std::fprintf(f, "%s\n", json::to_text(e->to_json()).c_str());
    // Closing flushes the buffered text, which has to be in the file before the script reads it.
    std::fclose(f);
  }
  const std::string script = dir / "read.py";
  {
    std::FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(program.c_str(), f);
    std::fclose(f);
  }
  EXPECT_EQ(test::run_tool("python3 " + script + " < " + input),
            "Api=Connection uninitialised\nDb='session' is a protected variable and cannot be set\n");
}

}  // namespace
}  // namespace sdk
