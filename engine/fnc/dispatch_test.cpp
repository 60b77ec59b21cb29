#include "engine/fnc/dispatch.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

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

// Every method names a function of the table (or is `chain`), and the
// tables have the sizes the language gives them.
TEST(MethodTables, CountsAndTargets) {
  std::map<std::string_view, int> n;
  std::set<std::string_view> names;
  for (const FunctionLine& l : function_lines()) names.insert(l.name);
  for (const MethodLine& m : method_lines()) {
    ++n[m.table];
    if (m.function.empty()) EXPECT_EQ(m.name, "chain");
    else EXPECT_TRUE(names.contains(m.function)) << m.table << "." << m.name << " -> " << m.function;
  }
  const std::map<std::string_view, int> want = {{"Number", 19}, {"String", 57}, {"Duration", 9}, {"Datetime", 19},
                                                {"Array", 78},  {"Object", 4},  {"Geometry", 7}, {"Bytes", 1},
                                                {"Record", 4},  {"General", 42}};
  EXPECT_EQ(n, want);
}

// The routing rule by name, for names in and out of the table.
TEST(FunctionTable, RoutingRule) {
  struct Case {
    const char* name;
    Route want;
  };
  const Case cases[] = {
      {"string::len", Route::Sync},          {"sleep", Route::Async},
      {"sleepy", Route::Sync},               {"array::map", Route::Async},
      {"record::exists", Route::Async},      {"crypto::argon2::compare", Route::Async},
      {"search::score", Route::Async},       {"crypto::md5", Route::Sync},
      {"httpx", Route::Async},               {"object::matches", Route::Sync},
      {"Array::map", Route::Sync},           {"type::field", Route::Async},
  };
  for (const Case& c : cases) EXPECT_EQ(route(c.name), c.want) << c.name;
}

// A call found by its name alone answers as the call sent by its route:
// the same value, or the same failure for a name outside the table.
TEST(FunctionTable, EitherRouteByName) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
  };
  const Case cases[] = {
      {"string::len", {"four"}},
      {"string::similarity::jaro", {"parse json", "json parse"}},
      {"array::len", {}},
      {"type::field", {}},
      {"sleepy", {"x"}},
      {"search::nothing", {}},
  };
  auto args_of = [](const Case& c) {
    std::vector<sql::Value> out;
    for (const char* a : c.args) out.emplace_back(std::string_view(a));
    return out;
  };
  for (const Case& c : cases) {
    Call routed{c.name};
    Call any{c.name};
    auto want = route(c.name) == Route::Async ? dispatch_builtin_async(routed, args_of(c))
                                               : dispatch_builtin(routed, args_of(c));
    auto got = dispatch_builtin_any(any, args_of(c));
    ASSERT_EQ(got.has_value(), want.has_value()) << c.name;
    if (want) EXPECT_EQ(*got, *want) << c.name;
    else EXPECT_EQ(got.error().message(), want.error().message()) << c.name;
  }
}

}  // namespace
}  // namespace engine::fnc
