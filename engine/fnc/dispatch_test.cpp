#include "engine/fnc/dispatch.h"

#include <gtest/gtest.h>

#include <map>

namespace engine::fnc {
namespace {

// The table lines and the routing rule agree, and the counts are those the
// language has: 310 synchronous and 37 asynchronous names.
TEST(FunctionTable, RoutesAndCounts) {
  std::map<Route, int> n;
  for (const FunctionLine& l : function_lines()) {
    ++n[l.route];
    EXPECT_EQ(route(l.name), l.route) << l.name;
  }
  EXPECT_EQ(n[Route::Sync], 310);
  EXPECT_EQ(n[Route::Async], 37);
}

}  // namespace
}  // namespace engine::fnc
