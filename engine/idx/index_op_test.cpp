#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/idx/index.h"
#include "engine/key/index.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/index_state.h"
#include "engine/rev/stored.h"
#include "engine/syn/expr.h"
#include "engine/syn/query.h"

namespace engine::idx {
namespace {

template <class T>
std::string message(const Result<T>& r) {
  return r ? std::string("ok") : r.error().message();
}

sql::Value val(std::string_view text) { return *syn::value(text); }
sql::Thing thing(std::string_view text) { return *val(text).get_if<sql::Thing>(); }

sql::DefineIndexStatement definition(std::string_view text) {
  auto q = syn::parse(text);
  const auto& d = *std::get<sql::Statement::Define>(q->statements.front().v).v;
  return std::get<sql::DefineStatement::Index>(d.v).v;
}

std::optional<Values> values(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto a = val(text).as_array();
  return Values(a.begin(), a.end());
}

// One transaction of a scratch store, with "test" / "test" selected.
class IndexOperationTest : public ::testing::Test {
 protected:
  IndexOperationTest() : ds_(*kvs::rocksdb::RocksdbDatastore::open(dir_ / "db")) {
    tx_ = std::make_shared<kvs::Transaction>(kvs::Transactor(ds_.transaction(true, false)));
    ctx::Context c = ctx::Context::background();
    c.set_transaction(tx_);
    ctx_ = ctx::Context::freeze(std::move(c));
    ctx::Session s;
    s.ns = "test";
    s.db = "test";
    opt_ = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, s);
  }

  Result<void> run(const sql::DefineIndexStatement& ix, std::string_view rid, std::string_view old_v,
                   std::string_view new_v) {
    const sql::Thing id = thing(rid);
    IndexOperation op{ctx_, opt_, ix, values(old_v), values(new_v), id};
    return op.compute();
  }

  // The record a unique entry names, or "none"; with `rid`, the entry
  // keyed by that record.
  std::string holder(const sql::DefineIndexStatement& ix, std::string_view combo, std::string_view rid = "") {
    std::optional<sql::Value> id;
    if (!rid.empty()) id = val(rid);
    auto k = key::index::entry("test", "test", ix.what, ix.name, val(combo).as_array(),
                               id ? &id->get<sql::Thing>().id : nullptr);
    auto v = tx_->get(std::move(k));
    if (!v || !*v) return "none";
    return sql::Value(*rev::from_stored_value<sql::Thing>(**v)).to_string();
  }

  kvs::rocksdb::test::TempDir dir_;
  kvs::rocksdb::RocksdbDatastore ds_;
  std::shared_ptr<kvs::Transaction> tx_;
  ctx::ContextPtr ctx_;
  ctx::Options opt_{.fast_paths = ctx::FastPaths::all()};
};

TEST_F(IndexOperationTest, UniqueEntriesBelongToOneRecord) {
  const auto ix = definition("DEFINE INDEX u ON t FIELDS a, b UNIQUE");
  ASSERT_TRUE(run(ix, "t:1", "", "['x', 'y']"));
  // Removing a combination another record holds leaves it alone.
  ASSERT_TRUE(run(ix, "t:2", "['x', 'y']", ""));
  EXPECT_EQ(holder(ix, "['x', 'y']"), "t:1");
  // (NONE, 'x') is not all NONE: written, and unique.
  ASSERT_TRUE(run(ix, "t:2", "", "[NONE, 'x']"));
  EXPECT_EQ(message(run(ix, "t:3", "", "[NONE, 'x']")),
            "Database index `u` already contains [NONE, 'x'], with record `t:2`");
  // The first clash in generation order is reported; the ones before stay.
  EXPECT_EQ(message(run(ix, "t:4", "", "[['p', 'x'], 'y']")),
            "Database index `u` already contains ['x', 'y'], with record `t:1`");
  EXPECT_EQ(holder(ix, "['p', 'y']"), "t:4");
  // Rewriting unchanged values removes and writes again.
  ASSERT_TRUE(run(ix, "t:1", "['x', 'y']", "['x', 'y']"));
  EXPECT_EQ(holder(ix, "['x', 'y']"), "t:1");
  // NONE and NULL alone are no value of the index: any number of records
  // hold them, each under an entry keyed by the record, which goes with it.
  ASSERT_TRUE(run(ix, "t:5", "", "[NONE, NULL]"));
  ASSERT_TRUE(run(ix, "t:6", "", "[NULL, NONE]"));
  ASSERT_TRUE(run(ix, "t:7", "", "[NONE, NULL]"));
  EXPECT_EQ(holder(ix, "[NONE, NULL]"), "none");
  EXPECT_EQ(holder(ix, "[NONE, NULL]", "t:5"), "t:5");
  EXPECT_EQ(holder(ix, "[NONE, NULL]", "t:7"), "t:7");
  ASSERT_TRUE(run(ix, "t:5", "[NONE, NULL]", ""));
  EXPECT_EQ(holder(ix, "[NONE, NULL]", "t:5"), "none");
  EXPECT_EQ(holder(ix, "[NONE, NULL]", "t:7"), "t:7");
  // Nothing to remove or add reads no scope.
  opt_.ns.reset();
  EXPECT_TRUE(run(ix, "t:8", "", ""));
  EXPECT_EQ(message(run(ix, "t:8", "", "[1, 2]")), "Specify a namespace to use");
}

// A full-text index is opened, so its analyzer must exist; the vector
// indexes check the vector's length.
TEST_F(IndexOperationTest, FullTextNeedsItsAnalyzerAndVectorIndexesCheckTheLength) {
  for (const auto& [text, want] : std::vector<std::pair<std::string, std::string>>{
           {"DEFINE INDEX s ON t FIELDS a SEARCH ANALYZER x BM25", "The analyzer 'x' does not exist"},
           {"DEFINE INDEX m ON t FIELDS a MTREE DIMENSION 2", "Incorrect vector dimension (1). Expected a vector of 2 dimension."},
           {"DEFINE INDEX h ON t FIELDS a HNSW DIMENSION 2", "Incorrect vector dimension (1). Expected a vector of 2 dimension."}}) {
    EXPECT_EQ(message(run(definition(text), "t:1", "", "[1]")), want);
  }
}

// A record's new vectors replace its old ones with one save of each layer
// they change, after both: the removal and the insertion each saved layer 0
// before.
TEST_F(IndexOperationTest, AnUpdatedVectorSavesEachLayerOnce) {
  const auto ix = definition("DEFINE INDEX h ON t FIELDS v HNSW DIMENSION 2 M 4 M0 8");
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(run(ix, "t:" + std::to_string(i), "", "[[" + std::to_string(i) + ", " + std::to_string(i % 3) + "]]"));
  const key::IndexNames names{"test", "test", "t", "h"};
  const auto state = [&] {
    auto v = tx_->get(*key::index::hs(names));
    EXPECT_TRUE(v && *v);
    return *rev::from_stored_value<rev::HnswState>(**v);
  };
  const rev::HnswState before = state();
  ASSERT_TRUE(run(ix, "t:5", "[[5, 2]]", "[[50, 1]]"));
  const rev::HnswState after = state();
  EXPECT_EQ(after.layer0.version, before.layer0.version + 1);
  // The new vector draws its own level, which may add layers above the old
  // ones; those are saved once, as their first version.
  ASSERT_GE(after.layers.size(), before.layers.size());
  for (std::size_t i = 0; i < after.layers.size(); ++i)
    EXPECT_LE(after.layers[i].version, (i < before.layers.size() ? before.layers[i].version : 0) + 1) << "layer " << i + 1;
  // Removed alone, or added alone, as before.
  ASSERT_TRUE(run(ix, "t:6", "[[6, 0]]", ""));
  EXPECT_EQ(state().layer0.version, after.layer0.version + 1);
}

}  // namespace
}  // namespace engine::idx
