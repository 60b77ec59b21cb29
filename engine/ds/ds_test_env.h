#pragma once
// A started datastore in a scratch directory for the entry tests, with a
// session on namespace and database "test" and the responses as text, and
// transactions of it the test holds open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cnf/settings.h"
#include "engine/dbs/executor.h"
#include "engine/dbs/statement.h"
#include "engine/ds/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/fmt.h"
#include "engine/sql/value.h"
#include "engine/syn/query.h"

namespace engine::ds::fixture {

using Lines = std::vector<std::string>;

inline std::string value_text(const sql::Value& v) {
  std::string s;
  sql::Out o(s);
  sql::fmt(o, v);
  return s;
}

// Each response as its value text or "error: " and its message; a failed
// query as the single line "failed: " and its message.
inline Lines lines(const Result<std::vector<dbs::StatementResponse>>& rs) {
  if (!rs) return {"failed: " + rs.error().message()};
  Lines out;
  for (const auto& r : *rs) out.push_back(r.result ? value_text(*r.result) : "error: " + r.result.error().message());
  return out;
}

struct Engine {
  kvs::rocksdb::test::TempDir dir;
  std::unique_ptr<Datastore> ds;
  ctx::Session session;

  // A store in the scratch directory, or at path.
  explicit Engine(const std::string& path = "") {
    auto r = Datastore::open(path.empty() ? dir / "db" : path);
    EXPECT_TRUE(r) << r.error().message();
    if (!r) return;
    ds = std::move(*r);
    EXPECT_TRUE(ds->check_storage_version());
    EXPECT_TRUE(ds->join_cluster());
    session.ns = "test";
    session.db = "test";
  }

  Lines run(const std::string& text, const ctx::Session* as = nullptr, const ctx::Variables* vars = nullptr) {
    auto q = syn::parse(text);
    EXPECT_TRUE(q) << text << ": " << (q ? "" : q.error().message());
    if (!q) return {};
    return lines(ds->process(std::move(*q), as ? *as : session, vars));
  }
};

// An engine whose every statement ends within the bound, however long it
// waits (the store's query timeout, kStatementBoundMs).
using kvs::rocksdb::test::kStatementBoundMs;
inline const std::string kStatementTimedOut = "error: The query was not executed because it exceeded the timeout";
struct BoundedEngine : Engine {
  explicit BoundedEngine(const std::string& path = "") : Engine(path) {
    if (ds) ds->set_query_timeout(base::time::Duration::from_millis(kStatementBoundMs));
  }
};

// Each statement of `text` run in the context, one after the other: its
// value text or "error: " and its message.
inline Lines run_each(const ctx::ContextPtr& ctx, const ctx::Options& opt, const std::string& text) {
  const auto q = syn::parse(text);
  EXPECT_TRUE(q) << text;
  if (!q) return {};
  Lines out;
  for (const auto& st : q->statements) {
    auto r = dbs::compute(st, ctx, opt, nullptr);
    out.push_back(r ? value_text(*r) : "error: " + r.error().message());
  }
  return out;
}

// A transaction of the datastore that the test holds open, with the
// statements' context: what they read is the snapshot it began with, and
// nothing is committed until the test says so. Cancelled at its end.
class Held {
 public:
  explicit Held(Engine& e, kvs::TransactionType type = kvs::TransactionType::Write) {
    tx_ = *e.ds->transaction(type, kvs::LockType::Optimistic);
    ctx::Context c = *ctx::Context::for_query(e.ds->parts());
    c.set_evaluator(dbs::evaluator());
    c.set_transaction(tx_);
    e.session.set_context_params(c);
    ctx_ = ctx::Context::freeze(std::move(c));
    opt_ = ctx::Options::new_for_session(e.ds->switches(), e.session);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { (void)tx_->cancel(); }

  // Each statement's value text or "error: " and its message.
  Lines run(const std::string& text) { return run_each(ctx_, opt_, text); }
  // The last statement's value text, or "error: " and the first failure,
  // after which nothing runs.
  std::string last(const std::string& text) {
    auto q = syn::parse(text);
    if (!q) return "parse: " + q.error().message();
    std::string out;
    for (const auto& st : q->statements) {
      auto r = dbs::compute(st, ctx_, opt_, nullptr);
      if (!r) return "error: " + r.error().message();
      out = value_text(*r);
    }
    return out;
  }
  void commit() { ASSERT_TRUE(tx_->commit()); }
  void cancel() { ASSERT_TRUE(tx_->cancel()); }
  kvs::Transaction& tx() const { return *tx_; }
  const ctx::ContextPtr& ctx() const { return ctx_; }
  const ctx::Options& opt() const { return opt_; }

 private:
  std::shared_ptr<kvs::Transaction> tx_;
  ctx::ContextPtr ctx_;
  ctx::Options opt_{.fast_paths = ctx::FastPaths::all()};
};

// The mapper directory is a setting, read once per process: every test of
// the binary shares this one, set before the first read. A test writes its
// files here under names of its own and removes them when it ends.
inline const std::filesystem::path& mapper_directory() {
  struct Directory {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("pinebox-mappers-" + std::to_string(::getpid()));
    Directory() {
      std::filesystem::remove_all(path);
      std::filesystem::create_directories(path);
      ::setenv(cnf::MAPPER_DIRECTORY.variable(), path.c_str(), 1);
    }
    ~Directory() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Directory d;
  return d.path;
}

// Every pair of the store as RocksDB's own ldb lists it.
inline std::map<std::vector<std::uint8_t>, std::vector<std::uint8_t>> ldb_scan(const std::string& db) {
  std::map<std::vector<std::uint8_t>, std::vector<std::uint8_t>> out;
  const std::string cmd = "/usr/bin/ldb --db=" + db + " --hex scan 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run /usr/bin/ldb (Debian rocksdb-tools)";
    return out;
  }
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  if (::pclose(p) != 0) ADD_FAILURE() << "ldb failed (Debian rocksdb-tools installed?): " << text;
  auto hex = [](std::string_view h) {
    std::vector<std::uint8_t> b;
    if (h.rfind("0x", 0) == 0) h.remove_prefix(2);
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
    return b;
  };
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    const std::size_t colon = line.find(" : ");
    if (colon == std::string_view::npos) continue;
    out[hex(line.substr(0, colon))] = hex(line.substr(colon + 3));
  }
  return out;
}

}  // namespace engine::ds::fixture
