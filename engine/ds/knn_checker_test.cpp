// Nearest-neighbour searches of vector indexes with the rest of a condition
// checked on their candidates: what they read of the store, and what the
// checkers keep between checks.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/dbs/executor.h"
#include "engine/ds/ds_test_env.h"
#include "engine/idx/hnsw/ids64.h"
#include "engine/idx/hnsw/index.h"
#include "engine/idx/mtree/index.h"
#include "engine/idx/planner/checker.h"
#include "engine/idx/planner/executor.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/test_support.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/define.h"
#include "engine/syn/expr.h"

namespace engine::ds::knn_checker_test {

using fixture::Engine;
using idx::planner::KnnResults;

// Forwards to a real back end and counts the reads of each record key.
class CountingBackend final : public kvs::test::ForwardingBackend {
 public:
  CountingBackend(std::unique_ptr<kvs::BackendTransaction> inner, std::map<std::string, int>& reads)
      : ForwardingBackend(std::move(inner)), reads_(reads) {}

  Result<std::optional<kvs::Val>> get(kvs::Key k, kvs::Version v) override {
    const std::string s(k.begin(), k.end());
    // A record key of table doc: "/*test\0*test\0*doc\0*" and its id.
    const std::string prefix("/*test\0*test\0*doc\0*", 19);
    if (s.starts_with(prefix)) ++reads_[s.substr(prefix.size())];
    if (s.find("!vm") != std::string::npos && s.size() > s.find("!vm") + 3) ++reads_["node"];
    return inner_->get(std::move(k), v);
  }

 private:
  std::map<std::string, int>& reads_;
};

// Records doc:1 … doc:8 at [1, 2, 2 + n] (distance n - 1 from [1, 2, 3]),
// category x for the odd ones, doc:9 (y) beside doc:1, in an M-tree of capacity 2 (a deep tree),
// and in an HNSW index, and an empty table with an index of its own; then the store is reopened
// under a counting back end.
struct Searches {
  Engine e;
  std::optional<kvs::rocksdb::RocksdbDatastore> store;
  std::map<std::string, int> reads;
  std::shared_ptr<kvs::Transaction> tx;
  ctx::ContextPtr ctx;
  ctx::Options opt{.fast_paths = ctx::FastPaths::all()};

  Searches() {
    std::string q = "DEFINE INDEX mt ON doc FIELDS v MTREE DIMENSION 3 CAPACITY 2;"
                    "DEFINE INDEX me ON empty FIELDS v MTREE DIMENSION 3;"
                    "DEFINE INDEX hv ON doc FIELDS v HNSW DIMENSION 3;";
    for (int n = 1; n <= 8; ++n)
      q += "CREATE doc:" + std::to_string(n) + " SET v = [1, 2, " + std::to_string(2 + n) + "], category = '" +
           (n % 2 ? "x" : "y") + "';";
    // Two records of one vector: one object, both documents checked.
    q += "CREATE doc:9 SET v = [1, 2, 3], category = 'y';";
    for (const std::string& line : e.run(q)) EXPECT_FALSE(line.starts_with("error")) << line;
    e.ds.reset();
    store.emplace(*kvs::rocksdb::RocksdbDatastore::open(e.dir / "db"));
    tx = std::make_shared<kvs::Transaction>(
        kvs::Transactor(std::make_unique<CountingBackend>(store->transaction(false, false), reads)));
    ctx::Context c = ctx::Context::background();
    c.set_transaction(tx);
    c.set_index_stores(std::make_shared<ctx::IndexStores>());
    c.set_evaluator(dbs::evaluator());
    ctx = ctx::Context::freeze(std::move(c));
    opt = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, e.session);
  }
  ~Searches() { (void)tx->cancel(); }

  idx::mtree::MTreeIndex open(const std::string& tb, const std::string& ix) {
    auto def = *tx->get_tb_index("test", "test", tb, ix);
    auto names = std::make_shared<const key::IndexNames>(key::IndexNames{"test", "test", tb, ix});
    return *idx::mtree::MTreeIndex::make(ctx->index_stores(), *tx, names,
                                         std::get<sql::Index::MTree>(def->index.v).v, idx::AccessMode::Read);
  }

  static std::optional<sql::Cond> cond(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return sql::Cond{*syn::value(text)};
  }
};

std::string ids(const Result<KnnResults>& r) {
  if (!r) return "error: " + r.error().message();
  std::string out;
  for (const auto& e : *r) out += (out.empty() ? "" : " ") + e.rid->to_string() + (e.value ? "+" : "");
  return out;
}

TEST(KnnChecker, MTreeSearchReadsEachCandidateOnceAndNoRecordWithoutACondition) {
  Searches s;
  idx::mtree::MTreeIndex index = s.open("doc", "mt");
  const std::vector<sql::Number> q{1, 2, 3};
  struct Case {
    const char* cond;
    std::uint32_t k;
    const char* found;  // "+": the entry carries the record read for its check
    bool reads_records;
  } cases[] = {
      {"category = 'x'", 3, "doc:1+ doc:3+ doc:5+", true},
      {"category = 'x'", 9, "doc:1+ doc:3+ doc:5+ doc:7+", true},
      {"", 3, "doc:1 doc:9 doc:2", false},
      {"true", 3, "doc:1 doc:9 doc:2", false},
      // A RETURN gives the condition its value.
      {"{ RETURN category = 'y'; }", 2, "doc:9+ doc:2+", true},
      {"category = 'x'", 0, "", false},
  };
  for (const Case& c : cases) {
    s.reads.clear();
    auto r = idx::planner::QueryExecutor::mtree_knn_result(s.ctx, s.opt, index, q, c.k, Searches::cond(c.cond));
    EXPECT_EQ(ids(r), c.found) << c.cond;
    int records = 0;
    for (const auto& [key, n] : s.reads) {
      if (key == "node") continue;
      ++records;
      EXPECT_EQ(n, 1) << c.cond << ": record read " << n << " times";
    }
    EXPECT_EQ(records > 0, c.reads_records) << c.cond;
  }
  // An empty index: no node is read.
  idx::mtree::MTreeIndex empty = s.open("empty", "me");
  s.reads.clear();
  EXPECT_EQ(ids(idx::planner::QueryExecutor::mtree_knn_result(s.ctx, s.opt, empty, q, 3, std::nullopt)), "");
  EXPECT_TRUE(s.reads.empty());
  // A query vector of another length.
  EXPECT_EQ(ids(idx::planner::QueryExecutor::mtree_knn_result(s.ctx, s.opt, index, std::vector<sql::Number>{1, 2}, 3,
                                                              std::nullopt)),
            "error: Incorrect vector dimension (2). Expected a vector of 3 dimension.");
}

TEST(KnnChecker, MTreeSearchReleasesTheCandidatesItEvicts) {
  Searches s;
  idx::mtree::MTreeIndex index = s.open("doc", "mt");
  idx::planner::MTreeChecker checker = idx::planner::MTreeChecker::make(s.ctx, s.opt, Searches::cond("id != NONE"));
  auto v = index.query_vector(std::vector<sql::Number>{1, 2, 20});
  ASSERT_TRUE(v);
  auto docs = index.knn_search(*s.tx, *v, 2, checker);
  ASSERT_TRUE(docs) << docs.error().message();
  ASSERT_EQ(docs->size(), 2u);
  // Every document passed; those the result dropped on the way were
  // forgotten, so only the two kept are still remembered.
  EXPECT_EQ(checker.cached(), 2u);
  EXPECT_EQ(ids(checker.resolve_results(*s.tx, index, *docs)), "doc:8+ doc:7+");
  EXPECT_EQ(checker.cached(), 0u);
}

// An HNSW element's documents are all checked, the element passing when
// one does; a verdict the search evicted is gone from the result.
TEST(KnnChecker, HnswCheckerChecksEveryDocumentOfAnElement) {
  Searches s;
  auto def = *s.tx->get_tb_index("test", "test", "doc", "hv");
  auto index = idx::hnsw::HnswIndex::get_or_create(*s.ctx->index_stores(), *s.ctx, s.opt, *def,
                                                   std::get<sql::Index::Hnsw>(def->index.v).v);
  ASSERT_TRUE(index) << index.error().message();
  const std::vector<sql::Number> q{1, 2, 3};
  s.reads.clear();
  EXPECT_EQ(ids(idx::planner::QueryExecutor::hnsw_knn_result(s.ctx, s.opt, **index, q, 3, 40,
                                                             Searches::cond("category = 'x'"))),
            "doc:1+ doc:3+ doc:5+");
  for (const auto& [key, n] : s.reads) EXPECT_TRUE(key == "node" || n == 1) << n << " reads of one record";
  EXPECT_EQ(ids(idx::planner::QueryExecutor::hnsw_knn_result(s.ctx, s.opt, **index, std::vector<sql::Number>{1}, 3,
                                                             40, std::nullopt)),
            "error: Incorrect vector dimension (1). Expected a vector of 3 dimension.");

  // Document ids follow the order of creation: doc:n has n - 1.
  auto held = (*index)->lock_for_search(*s.tx, idx::hnsw::HnswIndex::Reads::Shared);
  ASSERT_TRUE(held);
  idx::planner::HnswChecker checker(s.ctx, s.opt, Searches::cond("category = 'x'"));
  rev::Ids64 element = idx::hnsw::ids64::empty();
  idx::hnsw::ids64::insert(element, 1);
  idx::hnsw::ids64::insert(element, 2);
  auto passed = checker.check_docs(*s.tx, (*index)->docs(), element);
  ASSERT_TRUE(passed) << passed.error().message();
  EXPECT_TRUE(*passed);
  rev::Ids64 evicted = idx::hnsw::ids64::empty();
  idx::hnsw::ids64::insert(evicted, 2);
  checker.expire_ids(evicted);
  EXPECT_EQ(ids(checker.resolve_results(*s.tx, (*index)->docs(), {{1, 1.0}, {2, 2.0}})), "");
  idx::planner::HnswChecker plain(s.ctx, s.opt, std::nullopt);
  EXPECT_FALSE(plain.conditional());
  EXPECT_EQ(ids(plain.resolve_results(*s.tx, (*index)->docs(), {{1, 1.0}, {2, 2.0}})), "doc:2 doc:3");
}

// Verdicts are remembered per document; an expired one is checked again,
// and only documents remembered as passing are results.
TEST(KnnChecker, ConditionCheckerRemembersUntilExpired) {
  Searches s;
  idx::planner::ConditionChecker c(s.ctx, s.opt, *Searches::cond("category = 'x'"));
  auto rid = [](int n) -> Result<std::optional<sql::Thing>> {
    if (n == 0) return std::optional<sql::Thing>();
    return std::optional<sql::Thing>(sql::Thing{"doc", sql::Id(std::int64_t{n})});
  };
  for (int n : {1, 2, 3, 0, 1}) {
    auto r = c.check(static_cast<idx::DocId>(n), [&] { return rid(n); });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, n % 2 == 1) << n;
  }
  // doc:1, doc:2 and doc:3 read once each; the one without a record not.
  int records = 0;
  for (const auto& [key, n] : s.reads) records += key == "node" ? 0 : n;
  EXPECT_EQ(records, 3);
  rev::Ids64 gone = idx::hnsw::ids64::empty();
  idx::hnsw::ids64::insert(gone, 3);
  idx::hnsw::ids64::insert(gone, 42);
  c.expire_ids(gone);
  EXPECT_EQ(c.cached(), 3u);
  const idx::planner::KnnDocs result{{1, 0.5}, {2, 1.0}, {3, 1.5}, {0, 2.0}};
  std::vector<idx::planner::KnnResult> taken = c.take_results(result);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].rid->to_string(), "doc:1");
  EXPECT_EQ(taken[0].distance, 0.5);
  EXPECT_EQ(c.cached(), 0u);
}

}  // namespace engine::ds::knn_checker_test
