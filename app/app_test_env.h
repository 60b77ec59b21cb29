#pragma once
// Shared helpers of the command tests: a fresh store behind the dispatcher,
// commands called by name with JSON arguments, and the printed lines caught.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/page_test_env.h"
#include "app/texts.h"
#include "base/resident_test_env.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "sdk/client.h"
#include "sdk/json/parse.h"
#include "sdk/router.h"

namespace app::test {

using engine::kvs::rocksdb::test::TempDir;

using base::test::kHeldAside;

// Standard output and error of this process, caught while it lives.
class Printed {
 public:
  Printed() : old_out_(std::cout.rdbuf(out_.rdbuf())), old_err_(std::cerr.rdbuf(err_.rdbuf())) {}
  ~Printed() {
    std::cout.rdbuf(old_out_);
    std::cerr.rdbuf(old_err_);
  }
  std::string out() const { return out_.str(); }
  std::string err() const { return err_.str(); }

 private:
  std::ostringstream out_, err_;
  std::streambuf* old_out_;
  std::streambuf* old_err_;
};

// The engine's query timeout in milliseconds, which ends every statement
// that has none of its own earlier, however long it waits.
struct Bounded {
  std::uint64_t ms = engine::kvs::rocksdb::test::kStatementBoundMs;
};

// A fresh store in namespace and database "main", behind the dispatcher.
class Store {
 public:
  Store() : Store(check_limits()) {}
  explicit Store(DispatcherLimits limits) : path_(dir_ / "main.db"), limits_(limits) { open(); }
  explicit Store(Bounded bound, DispatcherLimits limits = check_limits())
      : path_(dir_ / "main.db"), limits_(limits), bound_(bound) {
    open();
  }

  // Ends the engine, so that the store can be opened directly.
  void close() { page_.reset(); }
  // Opens it again, its statements bounded by `bound`.
  void reopen(Bounded bound) {
    close();
    bound_ = bound;
    open();
  }
  // With the fast paths `fast_paths_off` names off (engine::ctx::FastPath).
  void open(std::uint32_t fast_paths_off = 0) {
    auto endpoint = sdk::Endpoint::parse("rocksdb://" + path_);
    if (endpoint) endpoint->config.fast_paths_off = fast_paths_off;
    if (endpoint && bound_) endpoint->config.query_timeout = base::time::Duration::from_millis(bound_->ms);
    auto c = sdk::Marquee::connect(std::move(endpoint));
    EXPECT_TRUE(c) << (c ? "" : c.error().message());
    if (!c) return;
    EXPECT_TRUE(c->use_ns_db("main", "main"));
    page_ = std::make_unique<Page>(std::move(*c), limits_);
  }
  const std::string& path() const { return path_; }
  SharedClient& client() { return page_->client(); }

  // The command's reply: its JSON text, or "error: " and the rejection.
  std::string call(std::string name, std::string_view args = "{}") {
    auto payload = sdk::json::parse(args);
    EXPECT_TRUE(payload) << args;
    // A reply that never comes fails the test; a large snippet through the
    // search indexes takes over a minute under the sanitizers on busy cores.
    const auto r = page_->call(std::move(name), Payload(payload ? std::move(*payload) : sdk::json::Json()),
                               std::chrono::seconds(300));
    EXPECT_TRUE(r) << "no reply";
    if (!r) return "error: no reply";
    return r->ok ? r->json.str() : "error: " + r->json.str();
  }

  // Each statement's value as text, or "error: " and its message.
  std::vector<std::string> query(std::string_view text) {
    std::vector<std::string> out;
    auto resp = page_->query(text);
    EXPECT_TRUE(resp) << text << ": " << (resp ? "" : resp.error().message());
    if (!resp) return out;
    for (const auto& [i, r] : resp->results) out.push_back(r.result ? r.result->to_string() : "error: " + r.result.error().message());
    return out;
  }
  // The last statement's value itself; NONE, failing the test, where it
  // is an error.
  engine::sql::Value answer(std::string_view text) {
    auto resp = page_->query(text);
    EXPECT_TRUE(resp) << text << ": " << (resp ? "" : resp.error().message());
    if (!resp) return {};
    engine::sql::Value last;
    for (auto& [i, r] : resp->results) {
      EXPECT_TRUE(r.result) << text << ": " << (r.result ? "" : r.result.error().message());
      last = r.result ? std::move(*r.result) : engine::sql::Value();
    }
    return last;
  }
  // The last statement's value, which every statement before must reach.
  std::string value(std::string_view text) {
    auto all = query(text);
    for (std::size_t i = 0; i + 1 < all.size(); ++i) EXPECT_FALSE(all[i].starts_with("error: ")) << all[i];
    return all.empty() ? "" : all.back();
  }

  // How many requests the client has sent so far.
  std::int64_t requests() const {
    const auto* r = page_->client().detached_handle().router();
    const auto before = r->next_id();
    return before - counted_++;
  }
  // The commits the client's requests may have made so far
  // (sdk::Router::writes).
  std::int64_t writes() const { return page_->client().detached_handle().router()->writes(); }

 private:
  TempDir dir_;
  std::string path_;
  DispatcherLimits limits_;
  std::optional<Bounded> bound_;
  std::unique_ptr<Page> page_;
  mutable std::int64_t counted_ = 0;
};

// A store after the page's first start: the schema and the languages.
inline void seed(Store& s) {
  Printed quiet;
  EXPECT_EQ(s.call("init_db"), "null");
  EXPECT_EQ(s.call("initialize_languages"), "null");
}

}  // namespace app::test
