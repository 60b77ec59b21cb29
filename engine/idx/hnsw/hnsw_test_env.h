#pragma once
// Helpers of the HNSW tests: a store whose operations are counted, recorded
// and can be made to fail, RocksDB's ldb and Python as outside oracles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/idx/hnsw/flavor.h"
#include "engine/idx/trees/trees_test_env.h"
#include "engine/key/index.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/test_support.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/stored.h"

namespace engine::idx::hnsw::test {

using trees::test::hex;
using trees::test::run_python;

// Forwards to a real back end, recording each key operation as
// "set he 3", "del hl 1 2", "get hs" and failing the chosen one.
class RecordingBackend final : public kvs::test::ForwardingBackend {
 public:
  using Seen = std::function<Result<void>(const std::string&)>;
  RecordingBackend(std::unique_ptr<kvs::BackendTransaction> inner, Seen seen)
      : ForwardingBackend(std::move(inner)), seen_(std::move(seen)) {}

  static std::string describe(const char* op, const kvs::Key& k) {
    std::string out = op;
    auto be = [&](std::size_t at, int n) {
      std::uint64_t v = 0;
      for (int i = 0; i < n; ++i) v = (v << 8) | k[at + static_cast<std::size_t>(i)];
      return std::to_string(v);
    };
    const std::string_view sv(reinterpret_cast<const char*>(k.data()), k.size());
    if (auto at = sv.rfind("!he"); at != sv.npos && k.size() == at + 11) return out + " he " + be(at + 3, 8);
    if (auto at = sv.rfind("!hl"); at != sv.npos && k.size() == at + 9)
      return out + " hl " + be(at + 3, 2) + " " + be(at + 5, 4);
    if (sv.ends_with("!hs")) return out + " hs";
    if (sv.find("!hv") != sv.npos) return out + " hv";
    if (sv.find("!hi") != sv.npos) return out + " hi";
    if (sv.find("!hd") != sv.npos) return out + " hd";
    return out + " other";
  }

  Result<std::optional<kvs::Val>> get(kvs::Key k, kvs::Version v) override {
    if (auto e = seen_(describe("get", k)); !e) return fail(e.error());
    return inner_->get(std::move(k), v);
  }
  Result<void> set(kvs::Key k, kvs::ValIn val, kvs::Version v) override {
    if (auto e = seen_(describe("set", k)); !e) return fail(e.error());
    return inner_->set(std::move(k), std::move(val), v);
  }
  Result<void> del(kvs::Key k) override {
    if (auto e = seen_(describe("del", k)); !e) return fail(e.error());
    return inner_->del(std::move(k));
  }

 private:
  Seen seen_;
};

struct HnswStore {
  kvs::rocksdb::test::TempDir dir;
  std::optional<kvs::rocksdb::RocksdbDatastore> ds{*kvs::rocksdb::RocksdbDatastore::open(dir / "db")};
  std::shared_ptr<const key::IndexNames> names =
      std::make_shared<const key::IndexNames>(key::IndexNames{"n", "d", "t", "i"});
  int gets = 0, sets = 0, dels = 0;
  std::vector<std::string> ops;  // "get", "set", "del" in the order they reached the store
  std::vector<std::string> keys;  // the same with their keys: "set he 3"
  // The operation with this number (from 0, counting only `fail_op`) fails.
  std::string fail_op;
  int fail_at = -1;
  std::string fail_key;  // fails every operation with this description

  std::shared_ptr<kvs::Transaction> tx(bool write = true) {
    std::unique_ptr<kvs::BackendTransaction> back = ds->transaction(write, false);
    back = std::make_unique<RecordingBackend>(std::move(back), [this](const std::string& d) -> Result<void> {
      const std::string op = d.substr(0, 3);
      if (op == "get") ++gets;
      if (op == "set") ++sets;
      if (op == "del") ++dels;
      ops.push_back(op);
      keys.push_back(d);
      if (d == fail_key) return fail(err::Unreachable("injected"));
      if (op == fail_op && fail_at-- == 0) return fail(err::Unreachable("injected"));
      return {};
    });
    return std::make_shared<kvs::Transaction>(kvs::Transactor(std::move(back)));
  }
  // One transaction that changes a view over `flavor` (body(tx, view)),
  // whose layers and state are written once, at its end, and which the
  // graph then takes as its committed state.
  template <class Body>
  void round(HnswFlavor& flavor, Body&& body) {
    auto t = tx();
    ASSERT_TRUE(flavor.refresh_state(*t));
    HnswFlavor view(Overlay{}, flavor, t->snapshot_position());
    body(*t, view);
    ASSERT_TRUE(view.visit([&](auto& g) { return g.flush(*t); }));
    ASSERT_TRUE(t->commit());
    flavor.absorb(std::move(view), t->commit_position());
  }
  void reset_counts() {
    gets = sets = dels = 0;
    ops.clear();
    keys.clear();
  }
  // The recorded writes only.
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const auto& k : keys)
      if (!k.starts_with("get")) out.push_back(k);
    return out;
  }
  void fail_next(std::string op, int after = 0) {
    fail_op = std::move(op);
    fail_at = after;
  }

  // The store's keys and values through RocksDB's own tool, each line
  // "0xKEY : 0xVALUE"; closes the store first. A missing ldb fails.
  std::string ldb_scan() {
    ds.reset();
    std::string cmd = "ldb --db=" + (dir / "db") + " --hex scan 2>&1";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    if (p == nullptr) {
      ADD_FAILURE() << "cannot run ldb";
      return out;
    }
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (::pclose(p) != 0) ADD_FAILURE() << "ldb failed (Debian package rocksdb-tools): " << out;
    return out;
  }
};

inline sql::HnswParams params(std::uint8_t m, std::uint8_t m0, sql::Distance d = {sql::Distance::Euclidean{}},
                              std::uint16_t ef = 150) {
  sql::HnswParams p;
  p.dimension = 2;
  p.distance = std::move(d);
  p.m = m;
  p.m0 = m0;
  p.ef_construction = ef;
  p.ml = sql::Number(1.0 / std::log(std::max<double>(m, 2)));
  return p;
}

inline vector::Vector f64(std::vector<double> v) { return vector::Vector(std::move(v)); }

// Stores `v` as element `id`, cached too.
inline void put(kvs::Transaction& tx, HnswElements& elements, ElementId id, std::vector<double> v) {
  vector::Vector x = f64(std::move(v));
  const auto stored = x.to_stored();
  ASSERT_TRUE(elements.insert(tx, id, std::move(x), stored));
}

// Sets id's neighbours in the layer, in this order.
template <class S>
void link(HnswLayer<S>& layer, ElementId id, std::vector<ElementId> neighbours) {
  S s = layer.graph().new_set();
  for (ElementId n : neighbours) ASSERT_TRUE(s.insert(n));
  layer.change().set_node(id, std::move(s));
}

template <class S>
std::vector<ElementId> members(const S& s) {
  return std::vector<ElementId>(s.begin(), s.end());
}

}  // namespace engine::idx::hnsw::test
