/*
 * Drives MTreeIndex over a real datastore, mostly with a new transaction and a newly opened index
 * for each record change, so that the checks see what was stored and not what a handle remembers.
 * One test compares the stored state byte for byte, read by the external ldb tool, another the
 * refusal of small capacities. The last one applies random changes to the index and to a plain map
 * side by side and compares the two.
 */
#include "engine/idx/mtree/index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>

#include "engine/ctx/context.h"
#include "engine/idx/mtree/mtree_test_env.h"
#include "engine/idx/trees/trees_test_env.h"
#include "engine/rev/stored.h"
#include "engine/sql/value.h"

namespace engine::idx::mtree {
namespace {

using test::error_of;

sql::Value number_list(const std::vector<int>& xs) {
  sql::Array a;
  for (int x : xs) a.push_back(sql::Value(sql::Number(x)));
  return sql::Value(std::move(a));
}

sql::MTreeParams params(std::uint16_t dimension, std::uint16_t capacity, sql::Distance d, sql::VectorType t) {
  sql::MTreeParams p;
  p.dimension = dimension;
  p.distance = std::move(d);
  p.vector_type = t;
  p.capacity = capacity;
  p.doc_ids_order = 100;
  p.doc_ids_cache = 100;
  p.mtree_cache = 100;
  return p;
}

struct IndexFixture {
  kvs::rocksdb::test::TempDir dir;
  // Optional, so that a test can close the database while `dir` still keeps its files.
  std::optional<kvs::rocksdb::RocksdbDatastore> ds{*kvs::rocksdb::RocksdbDatastore::open(dir / "db")};
  // Shared by all transactions of the fixture, so node caches carry over from one open to the next
  // and a stale one would show in the results.
  std::shared_ptr<ctx::IndexStores> stores = std::make_shared<ctx::IndexStores>();
  std::shared_ptr<const key::IndexNames> names =
      std::make_shared<const key::IndexNames>(key::IndexNames{"ns", "db", "tb", "ix"});
  sql::MTreeParams p = params(3, 2, test::euclidean(), sql::VectorType::F64);

  std::shared_ptr<kvs::Transaction> tx(bool write = true) {
    return std::make_shared<kvs::Transaction>(kvs::Transactor(ds->transaction(write, false)));
  }
  Result<MTreeIndex> open(kvs::Transaction& t, AccessMode mode = AccessMode::Write) {
    return MTreeIndex::make(stores, t, names, p, mode);
  }
  // One record change in one transaction, committed or cancelled.
  Result<void> change(const sql::Thing& rid, const std::vector<sql::Value>* before,
                      const std::vector<sql::Value>* after, bool commit = true) {
    auto t = tx();
    auto mt = TRY(open(*t));
    // For an update the old values go before the new ones come, all within one finish. An error
    // returns before the commit, so nothing of a failed change is stored.
    if (before) TRY(mt.remove_document(*t, rid, *before));
    if (after) TRY(mt.index_document(*t, rid, *after));
    TRY(mt.finish(*t));
    // finish has run even for a cancelled change, so cancelling has to undo written nodes and
    // state as well, not just skip them.
    return commit ? t->commit() : t->cancel();
  }
};

sql::Thing rid(int i) { return sql::Thing{"tb", sql::Id(i)}; }

TEST(MTreeIndex, DimensionsNullsAndTheStoredState) {
  IndexFixture f;
  const std::vector<sql::Value> short_v{number_list({1, 2})};
  EXPECT_EQ(error_of(f.change(rid(1), nullptr, &short_v)),
            "Incorrect vector dimension (2). Expected a vector of 3 dimension.");
  // NONE and NULL get a document id and leave the tree empty.
  const std::vector<sql::Value> empty{sql::Value(), sql::Value(sql::Null{})};
  ASSERT_TRUE(f.change(rid(2), nullptr, &empty));
  {
    auto t = f.tx(false);
    auto mt = f.open(*t, AccessMode::Read);
    ASSERT_TRUE(mt);
    EXPECT_EQ(mt->state().root, std::nullopt);
    // The one key is rid(2): the change of rid(1) failed on its dimension and was never committed.
    EXPECT_EQ(mt->statistics(*t)->keys_count, 1u);
    // No node changed, so finish returned before it wrote a state.
    EXPECT_FALSE(*t->get(key::index::vm(*f.names, std::nullopt)));
  }
  {
    auto t = f.tx();
    auto mt = f.open(*t);
    ASSERT_TRUE(mt);
    // rid(2) has a document id, so its values are looked at. For a record without one the removal
    // returns before it converts any vector, and the wrong length would go unnoticed.
    EXPECT_EQ(error_of(mt->remove_document(*t, rid(2), short_v)),
              "Incorrect vector dimension (2). Expected a vector of 3 dimension.");
    ASSERT_TRUE(t->cancel());
  }
  const std::vector<sql::Value> v{number_list({1, 2, 3})};
  ASSERT_TRUE(f.change(rid(3), nullptr, &v));
  // Doc ids only: the tree's state stays as it was.
  ASSERT_TRUE(f.change(rid(4), nullptr, &empty));
  // Removing a record without a document id does nothing.
  ASSERT_TRUE(f.change(rid(9), &v, nullptr));
  // Closes the database before the external tool opens the files.
  f.ds.reset();
  // Both temporary keys live until the end of the statement, so the pointer is valid while the
  // string is copied from it.
  const std::string state_key = trees::test::hex(std::string(
      reinterpret_cast<const char*>(key::index::vm(*f.names, std::nullopt)->data()),
      key::index::vm(*f.names, std::nullopt)->size()));
  // Standard error is joined to the output, so that the tool's own message is shown if it exits
  // with a failure.
  std::FILE* p = ::popen(("/usr/bin/ldb --db=" + std::string(f.dir / "db") + " --hex get 0x" + state_key + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr) << "cannot run /usr/bin/ldb (Debian rocksdb-tools)";
  std::string out;
  char buf[256];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << out;
  // Revision 2, capacity 2, root 0, next node 1, generation 1.
  EXPECT_EQ(out, "0x020201000101\n");
}

TEST(MTreeIndex, CapacityBelowTwoIsRefused) {
  IndexFixture f;
  f.p.capacity = 1;
  auto t = f.tx();
  EXPECT_EQ(error_of(f.open(*t)), "Capacity should be >= 2");
  // A stored state governs whatever the definition says.
  ASSERT_TRUE(t->set(key::index::vm(*f.names, std::nullopt), *rev::to_stored_value(rev::MState{1, std::nullopt, 0, 0})));
  // The definition is valid again, so the refusal now comes from the stored 1 alone. The open sees
  // it uncommitted, as it uses the same transaction.
  f.p.capacity = 40;
  EXPECT_EQ(error_of(f.open(*t)), "Capacity should be >= 2");
}

// Random inserts, updates and deletes, some cancelled, under each metric,
// element type and a range of capacities; after every commit the stored
// tree holds exactly the live pairs and keeps its invariants.
TEST(MTreeIndex, RandomChangesKeepTheTreeExact) {
  const sql::Distance kinds[] = {sql::Distance{sql::Distance::Euclidean{}}, sql::Distance{sql::Distance::Manhattan{}},
                                 sql::Distance{sql::Distance::Chebyshev{}},
                                 sql::Distance{sql::Distance::Minkowski{sql::Number(3)}},
                                 sql::Distance{sql::Distance::Cosine{}}};
  const sql::VectorType types[] = {sql::VectorType::F64, sql::VectorType::F32, sql::VectorType::I64,
                                   sql::VectorType::I32, sql::VectorType::I16};
  // A fixed seed: each run draws the same changes, so a failing round and step can be repeated.
  std::mt19937_64 rng(20261216);
  int round = 0;
  for (const auto& kind : kinds) {
    for (sql::VectorType type : types) {
      ++round;
      // Runs through 2 to 8: round 1 has capacity 3, round 6 has 8 and round 7 is back at 2.
      const std::uint16_t capacity = static_cast<std::uint16_t>(2 + round % 7);
      SCOPED_TRACE("round " + std::to_string(round) + " capacity " + std::to_string(capacity));
      IndexFixture f;
      f.p = params(2, capacity, kind, type);
      // A small pool, so that records share vectors; no zero vector, and
      // parallel ones for Cosine.
      std::vector<std::vector<int>> pool;
      for (int i = 0; i < 24; ++i) {
        std::vector<int> v{int(rng() % 9) - 4, int(rng() % 9) - 4};
        if (v[0] == 0 && v[1] == 0) v[0] = 1;
        pool.push_back(v);
      }
      pool.push_back({1, 1});
      pool.push_back({2, 2});
      pool.push_back({3, 3});
      std::map<int, std::vector<int>> live;
      auto values_of = [&](const std::vector<int>& v) { return std::vector<sql::Value>{number_list(v)}; };
      for (int step = 0; step < 120; ++step) {
        // 30 possible records over a pool of 27 vectors, so several documents often sit on one
        // vector.
        const int r = int(rng() % 30);
        const bool cancel = rng() % 6 == 0;
        auto it = live.find(r);
        std::optional<std::vector<sql::Value>> before, after;
        if (it != live.end()) before = values_of(it->second);
        std::optional<std::vector<int>> next;
        // A record that is not live is always inserted. A live one is updated two times in three,
        // perhaps to the vector it already has, and otherwise deleted.
        if (it == live.end() || rng() % 3 != 0) next = pool[rng() % pool.size()];
        if (next) after = values_of(*next);
        auto done = f.change(rid(r), before ? &*before : nullptr, after ? &*after : nullptr, !cancel);
        ASSERT_TRUE(done) << done.error().message();
        // The map follows committed changes only; after a cancelled one the tree must still match
        // the old map.
        if (!cancel) {
          if (next) live[r] = *next;
          else live.erase(r);
        }
        // The comparison runs at steps 9, 19 and so on up to 119, twelve times a round.
        if (step % 10 != 9) continue;
        auto t = f.tx(false);
        auto mt = f.open(*t, AccessMode::Read);
        ASSERT_TRUE(mt);
        // A multiset, so that a pair held twice in the tree counts as a difference.
        std::multiset<std::pair<std::string, DocId>> expected;
        for (const auto& [id, v] : live) {
          const Bytes doc_key = *rev::to_stored_value(rid(id));
          auto doc = mt->with_doc_ids([&](DocIds& d) { return d.lookup(*t, doc_key); });
          ASSERT_TRUE(doc && *doc);
          // Built with the index's element type, so that its text equals that of the vector in the
          // tree.
          auto sv = vector::Vector::make(type, 2, number_list(v));
          expected.emplace(std::move(*sv).hash().to_string(), **doc);
        }
        auto w = mt->with_tree([&](MTreeIndex::TreeAndStore& ts) { return test::walk(ts.tree, ts.store, *t); });
        ASSERT_EQ(w.broken, "") << "step " << step;
        ASSERT_EQ(w.pairs, expected) << "step " << step;
      }
      // Emptying the index record by record has to take the tree back to having no root. `live`
      // itself is left unchanged while it is iterated.
      for (const auto& [id, v] : live) {
        const auto before = values_of(v);
        ASSERT_TRUE(f.change(rid(id), &before, nullptr));
      }
      auto t = f.tx(false);
      auto mt = f.open(*t, AccessMode::Read);
      ASSERT_TRUE(mt);
      EXPECT_EQ(mt->state().root, std::nullopt);
    }
  }
}

}  // namespace
}  // namespace engine::idx::mtree
