#pragma once
// Commands on a fresh store: a connected client with the application's
// namespace and database, a dispatcher with the bodies under test, and the
// one reply of each call.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "app/page_test_env.h"
#include "app/projects.h"
#include "app/queries.h"
#include "app/settings.h"
#include "sdk/json/parse.h"
#include "sdk/sdk_test_env.h"

namespace app::test {

inline sdk::Marquee fresh_client(const std::string& path) {
  auto c = sdk::Marquee::connect(sdk::Endpoint::parse("rocksdb://" + path));
  EXPECT_TRUE(c) << sdk::test::msg(c);
  if (!c) return {};
  EXPECT_EQ(sdk::test::msg(c->use_ns_db("main", "main")), "ok");
  return std::move(*c);
}

struct CommandStore {
  sdk::test::TempDir dir;
  Page page{fresh_client(dir / "db")};

  // The reply of the command with the JSON text as its arguments (a bytes
  // payload when the text is no JSON).
  Reply call(std::string name, std::string_view args) {
    auto payload = sdk::json::parse(args);
    auto r = page.call(std::move(name), payload ? Payload(std::move(*payload)) : Payload(std::string()),
                       std::chrono::seconds(60));
    if (!r) {
      ADD_FAILURE() << "no reply";
      return {};
    }
    return *r;
  }
  // The reply's JSON text, with "error: " before a rejection.
  std::string text(std::string name, std::string_view args = "{}") {
    Reply r = call(std::move(name), args);
    return r.ok ? r.json.str() : "error: " + r.json.str();
  }
};

// A JSON string's text as the reply holds it.
inline std::string quoted(std::string_view s) { return string_json(s); }

}  // namespace app::test
