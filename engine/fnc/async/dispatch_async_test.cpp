// Names that route to the asynchronous dispatcher without being in its
// table fail as unknown functions, before any argument is looked at.
#include <gtest/gtest.h>

#include "engine/fnc/dispatch.h"

namespace engine::fnc {
namespace {

TEST(AsyncDispatch, UnlistedNamesOfItsFamiliesAreUnknown) {
  for (const char* name : {"http::fetch", "httpx", "search::nothing", "crypto::bcrypt::nope", "string::len",
                           "array::len", "sleepy"}) {
    Call c{name};
    std::vector<sql::Value> args;
    args.push_back(sql::Value(1));
    auto r = dispatch_builtin_async(c, std::move(args));
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message(),
              "There was a problem running the " + std::string(name) + "() function. no such builtin function found")
        << name;
  }
}

}  // namespace
}  // namespace engine::fnc
