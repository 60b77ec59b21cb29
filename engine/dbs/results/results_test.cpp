/*
 * Tests the collector from outside: the cut made by start_limit on a plain in-memory collector,
 * and the kind that prepare chooses for each mix of clauses. Both run on a background context.
 */
#include "engine/dbs/results/results.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/doc/doc_test_env.h"

namespace engine::dbs::results {
namespace {

using doc::fixture::statement;
using doc::fixture::val;

// Wraps the rows in one array value so that a whole result compares as a single string.
std::string rows_text(std::vector<sql::Value> rows) { return sql::Value(sql::Array(std::move(rows))).to_string(); }

TEST(Results, StartLimitInMemory) {
  struct Case {
    std::optional<std::uint32_t> start, limit;
    const char* want;
  } cases[] = {
      {std::nullopt, std::nullopt, "['a', 'b', 'c', 'd', 'e', 'f', 'g']"},
      {2, 3, "['c', 'd', 'e']"},
      {10, std::nullopt, "[]"},
      {std::nullopt, 0, "[]"},
      {0, 2, "['a', 'b']"},
      {5, 10, "['f', 'g']"},
      {std::nullopt, 4294967295u, "['a', 'b', 'c', 'd', 'e', 'f', 'g']"},
  };
  // Each case pushes the same seven rows into a fresh collector. Start 2 with limit 3 keeps
  // indices 2 to 4, hence 'c' to 'e'; start 10 lies past the end and keeps none.
  for (const Case& c : cases) {
    Results r = Results::memory({});
    ctx::ContextPtr ctx = ctx::Context::freeze(ctx::Context::background());
    // A plain Memory push does not look at the statement, so any will do.
    sql::Statement st = statement("CREATE t");
    for (const char* s : {"'a'", "'b'", "'c'", "'d'", "'e'", "'f'", "'g'"})
      ASSERT_TRUE(r.push(ctx, ctx::Options{.fast_paths = ctx::FastPaths::all()}, doc::fixture::ref(st), val(s)));
    EXPECT_EQ(r.len(), 7u);
    ASSERT_TRUE(r.start_limit(c.start, c.limit));
    auto rows = r.take();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows_text(std::move(*rows)), c.want);
    auto again = r.take();
    EXPECT_TRUE(again && again->empty()) << "a second take is empty";
  }
}

// The context has no temporary directory, so the TEMPFILES cases show the clause being passed
// over. The GROUP cases show it winning over ORDER BY, PARALLEL and TEMPFILES.
TEST(Results, Prepare) {
  ctx::ContextPtr ctx = ctx::Context::freeze(ctx::Context::background());
  struct Case {
    const char* query;
    const char* want;  // the kind, or the error
  } cases[] = {
      {"CREATE t PARALLEL", "Memory"},
      {"DELETE t", "Memory"},
      {"SELECT * FROM t PARALLEL", "Memory"},
      {"SELECT * FROM t TEMPFILES", "Memory"},
      {"SELECT * FROM t GROUP BY a ORDER BY a", "Group"},
      {"SELECT * FROM t GROUP ALL ORDER BY a PARALLEL TEMPFILES", "Group"},
      {"SELECT * FROM t ORDER BY a", "MemoryOrdered"},
      {"SELECT * FROM t ORDER BY a TEMPFILES", "MemoryOrdered"},
      {"SELECT * FROM t ORDER BY RAND()", "MemoryRandom"},
  };
  for (const Case& c : cases) {
    sql::Statement st = statement(c.query);
    auto r = Results::prepare(ctx, doc::fixture::ref(st), ctx::FastPaths::all());
    // Kind and error share one string, so an unexpected failure prints its message in place of the
    // kind.
    EXPECT_EQ(r ? std::string(kind_name(r->kind())) : r.error().message(), c.want) << c.query;
  }
  // A default collector accepts a push without an error and still counts as empty.
  Results none;
  EXPECT_TRUE(none.is_empty());
  EXPECT_TRUE(none.push(ctx, ctx::Options{.fast_paths = ctx::FastPaths::all()}, doc::fixture::ref(statement("CREATE t")), val("1")));
  EXPECT_TRUE(none.is_empty()) << "None drops what is pushed";
}

}  // namespace
}  // namespace engine::dbs::results
