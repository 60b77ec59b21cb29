#include <gtest/gtest.h>

#include <pthread.h>

#include <string_view>

#include "base/stack.h"
#include "engine/sql/clause.h"
#include "engine/sql/statement/statement.h"

namespace engine::sql {

namespace sample {
Value block(std::size_t entries) {
  Block b;
  for (std::size_t i = 0; i < entries; ++i)
    b.entries.push_back(BlockEntry{BlockEntry::Value{Value(static_cast<std::int64_t>(i))}});
  return b;
}
Value future(std::size_t entries) {
  Future f;
  for (std::size_t i = 0; i < entries; ++i)
    f.block.entries.push_back(BlockEntry{BlockEntry::Value{Value(static_cast<std::int64_t>(i + 1))}});
  return f;
}
Value subquery(std::int64_t i) { return Subquery{Subquery::Value{Value(i)}}; }
Value query() { return Query{}; }
}  // namespace sample

namespace {

constexpr int kDeepStatements = 1'000'000;

// Payloads that hold statements nest as deeply as values: each form built
// `depth` levels deep by moves, then taken apart on a small stack.
Value deep_statements(std::string_view shape, int depth) {
  Value v(1);
  if (shape == "loops") {
    // Blocks held in place by loops, with no value between the levels.
    Block b;
    for (int i = 0; i < depth; ++i) {
      Block up;
      up.entries.push_back(BlockEntry{BlockEntry::Foreach{ForeachStatement{Param{"x"}, Value(1), std::move(b)}}});
      b = std::move(up);
    }
    return Value(std::move(b));
  }
  if (shape == "functions") {
    // Function bodies defined in function bodies, held in place the same way.
    Block b;
    for (int i = 0; i < depth; ++i) {
      DefineFunctionStatement f;
      f.block = std::move(b);
      Block up;
      up.entries.push_back(BlockEntry{BlockEntry::Define{DefineStatement{DefineStatement::Function{std::move(f)}}}});
      b = std::move(up);
    }
    return Value(std::move(b));
  }
  for (int i = 0; i < depth; ++i) {
    if (shape == "blocks") {
      Block b;
      b.entries.push_back(BlockEntry{BlockEntry::Value{std::move(v)}});
      v = Value(std::move(b));
    } else if (shape == "subqueries") {
      v = Value(Subquery{Subquery::Value{std::move(v)}});
    } else if (shape == "queries") {
      Query q;
      q.statements.push_back(Statement{Statement::Value{std::move(v)}});
      v = Value(std::move(q));
    } else if (shape == "futures") {
      Future f;
      f.block.entries.push_back(BlockEntry{BlockEntry::Value{std::move(v)}});
      v = Value(std::move(f));
    } else {  // conditions holding subqueries
      SelectStatement s;
      s.cond = Cond{std::move(v)};
      v = Value(Subquery{Subquery::Select{std::move(s)}});
    }
  }
  return v;
}

// Runs fn on a thread with a small stack.
void on_small_stack(void* (*fn)(void*)) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256u << 10);
  pthread_t th;
  ASSERT_EQ(pthread_create(&th, &attr, fn, nullptr), 0);
  pthread_attr_destroy(&attr);
  pthread_join(th, nullptr);
}

TEST(ValueDeep, DestroyingStatementPayloadsStartsNoThread) {
  static Value deep;
  for (std::string_view shape : {"blocks", "subqueries", "queries", "futures", "loops", "functions", "selects"}) {
    SCOPED_TRACE(shape);
    deep = deep_statements(shape, kDeepStatements);
    const std::uint64_t started = base::stack::threads_started();
    on_small_stack([](void*) -> void* { deep = Value(); return nullptr; });
    EXPECT_TRUE(deep.is_none());
    EXPECT_EQ(base::stack::threads_started(), started);
  }
}

// A query's own loop and function definition, no value above them, holding
// loops in loops and functions in functions.
TEST(ValueDeep, DestroyingDeepBodiesAtTheTopOfAQuery) {
  static Query q;
  Value loops = deep_statements("loops", kDeepStatements);
  q.statements.push_back(Statement{Statement::Foreach{
      ForeachStatement{Param{"x"}, Value(1), std::move(*loops.get_if<Block>())}}});
  Value functions = deep_statements("functions", kDeepStatements);
  DefineFunctionStatement f;
  f.block = std::move(*functions.get_if<Block>());
  q.statements.push_back(Statement{Statement::Define{DefineStatement{DefineStatement::Function{std::move(f)}}}});
  on_small_stack([](void*) -> void* { q = Query(); return nullptr; });
  EXPECT_TRUE(q.statements.empty());
}

}  // namespace
}  // namespace engine::sql
