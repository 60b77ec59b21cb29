#pragma once
// A started datastore in a scratch directory for the entry tests, with a
// session on namespace and database "test" and the responses as text.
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
#include "engine/ds/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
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
