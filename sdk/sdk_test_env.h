#pragma once
// Shared helpers of the client's tests: scratch stores, a connected client,
// a stand-in engine that answers requests as a test says, and outside tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/ds/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/fmt.h"
#include "engine/sql/value.h"
#include "engine/syn/expr.h"
#include "engine/syn/query.h"
#include "sdk/local_engine.h"
#include "sdk/marquee.h"
#include "sdk/router.h"

namespace sdk::test {

using engine::kvs::rocksdb::test::TempDir;

template <class T>
std::string msg(const Result<T>& r) {
  return r ? "ok" : r.error().message();
}

inline std::string text(const engine::sql::Value& v) { return v.to_string(); }

inline std::string reply_text(const Result<engine::sql::Value>& r) {
  return r ? r->to_string() : "error: " + r.error().message();
}

// How many keys of the closed store at `path` hold the UUID's bytes.
inline int keys_holding(const std::string& path, const base::uuid::Uuid& id) {
  auto ds = engine::ds::Datastore::open(path);
  EXPECT_TRUE(ds);
  if (!ds) return -1;
  auto tx = (*ds)->transaction(engine::kvs::TransactionType::Read, engine::kvs::LockType::Optimistic);
  auto keys = (*tx)->keys(engine::kvs::Range{{0x00}, {0xFF}}, 1'000'000);
  EXPECT_TRUE(keys);
  (void)(*tx)->cancel();
  int n = 0;
  const auto& b = id.bytes();
  for (const auto& k : keys ? *keys : std::vector<engine::kvs::Key>{})
    if (std::search(k.begin(), k.end(), b.begin(), b.end()) != k.end()) ++n;
  return n;
}

inline engine::sql::Value value(std::string_view text) {
  auto v = engine::syn::value(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : engine::sql::Value();
}

// A connected client on a fresh store in the scratch directory, with
// namespace and database "test" selected.
struct Client {
  TempDir dir;
  std::string path = dir / "db";
  Marquee db;

  explicit Client(EndpointConfig config = {}, bool use = true) {
    auto ep = Endpoint::parse("rocksdb://" + path);
    if (ep) ep->config = std::move(config);
    auto c = Marquee::connect(std::move(ep));
    EXPECT_TRUE(c) << msg(c);
    if (c) db = std::move(*c);
    if (use) {
      EXPECT_EQ(msg(db.use_ns_db("test", "test")), "ok");
    }
  }
  const Router& router() const { return *db.router(); }

  // Runs a query through the Query kind; each result as text or "error: ".
  std::vector<std::string> run(std::string_view text_, engine::ctx::Variables vars = {}) {
    auto q = engine::syn::parse(text_);
    EXPECT_TRUE(q) << text_;
    if (!q) return {};
    auto r = router().execute_query(Request{request::Query{std::move(vars), std::move(*q)}});
    if (!r) return {"failed: " + r.error().message()};
    std::vector<std::string> out;
    for (const auto& [i, e] : r->results) out.push_back(e.result ? text(*e.result) : "error: " + e.result.error().message());
    return out;
  }
};

// A handle whose requests a test answers on a thread of its own: `answer`
// sees each request with its id and gives the reply.
struct FakeEngine {
  Marquee db;
  std::thread server;
  std::vector<std::int64_t> ids;

  explicit FakeEngine(std::function<Reply(Request&)> answer) {
    auto [tx, rx] = base::channel::unbounded<Route>();
    db.set_router(std::make_unique<Router>(std::move(tx), std::vector{RouterFeature::LiveQueries}));
    server = std::thread([this, rx = std::move(rx), answer = std::move(answer)] {
      while (auto r = rx.recv()) {
        ids.push_back(r->id);
        (void)r->reply.send(answer(r->command));
      }
    });
  }
  ~FakeEngine() {
    db = Marquee();
    server.join();
  }
};

// The output of a shell command, which must succeed.
inline std::string run_tool(const std::string& cmd) {
  std::FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run " << cmd;
    return {};
  }
  std::string out;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << cmd << " failed (is the tool installed?): " << out;
  return out;
}

}  // namespace sdk::test
