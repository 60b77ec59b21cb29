#pragma once
// Commands on a fresh store: a connected client with the application's
// namespace and database, a dispatcher with the bodies under test, and the
// one reply of each call.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "app/projects.h"
#include "app/queries.h"
#include "app/settings.h"
#include "sdk/json/parse.h"
#include "sdk/sdk_test_env.h"

namespace app::test {

inline std::shared_ptr<SharedClient> fresh_client(const std::string& path) {
  auto c = sdk::Marquee::connect(sdk::Endpoint::parse("rocksdb://" + path));
  EXPECT_TRUE(c) << sdk::test::msg(c);
  if (!c) return nullptr;
  EXPECT_EQ(sdk::test::msg(c->use_ns_db("main", "main")), "ok");
  return std::make_shared<SharedClient>(std::move(*c));
}

struct CommandStore {
  sdk::test::TempDir dir;
  std::shared_ptr<SharedClient> client = fresh_client(dir / "db");
  Dispatcher dispatcher{client};

  // The reply of the command with the JSON text as its arguments.
  Reply call(std::string name, std::string_view args) {
    auto payload = sdk::json::parse(args);
    EXPECT_TRUE(payload) << args;
    auto promise = std::make_shared<std::promise<Reply>>();
    auto reply = promise->get_future();
    Invocation inv{std::move(name), payload ? Payload(std::move(*payload)) : Payload(std::string()),
                   Responder([promise](Reply r) { promise->set_value(std::move(r)); })};
    EXPECT_TRUE(dispatcher.invoke_handler(inv));
    if (reply.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "no reply";
      return {};
    }
    return reply.get();
  }
  // The reply's JSON text, with "error: " before a rejection.
  std::string text(std::string name, std::string_view args = "{}") {
    Reply r = call(std::move(name), args);
    return r.ok ? r.json : "error: " + r.json;
  }
};

// A JSON string's text as the reply holds it.
inline std::string quoted(std::string_view s) { return string_json(s); }

}  // namespace app::test
